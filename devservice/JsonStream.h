// Splits the client's push-channel byte stream into JSON object texts. The client writes bare JSON
// objects back to back with no length prefix, so one read may hold part of a message or several.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace lhdev {

class JsonStream {
  public:
    explicit JsonStream(size_t maxMessage = 64 * 1024) : maxMessage_(maxMessage) {}

    struct Result {
        std::vector<std::string> messages;  // complete top-level object texts, in order
        size_t skippedBytes = 0;            // bytes outside any object that were not white space
        bool overflow = false;              // one object grew past the limit: the stream is unusable
    };

    // Feeds the next bytes; returns what they completed.
    Result Feed(const char* data, size_t size);

    // Bytes of an object that is still incomplete.
    size_t Pending() const { return current_.size(); }

  private:
    size_t maxMessage_;
    std::string current_;
    int depth_ = 0;
    bool inString_ = false;
    bool escape_ = false;
    bool broken_ = false;
};

}  // namespace lhdev
