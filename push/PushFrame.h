#pragma once
// Framing of the push channel, server to client: a 10-byte header of six decimal digits (body length) and four
// decimal digits (message kind), then the body. The reader knows bytes and sizes only; the session above it
// decides what a failed read means for the connection.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

constexpr std::size_t kPushHeaderSize = 10;
constexpr int kPushMaxBody = 1000000;

struct PushFrame {
    int length = 0;
    int kind = 0;
    std::string body;  // ends at the first zero byte, as the body is text
};

enum class PushReadStatus {
    kFrame,       // a whole frame was read
    kHeaderLost,  // a header read returned 0 or less
    kBadHeader,   // length or kind are not six and four decimal digits
    kTooLarge,    // the length is above kPushMaxBody
    kBodyLost,    // a body read returned 0 or less
};

// Parses "LLLLLLKKKK"; false when a field holds anything but decimal digits.
bool ParsePushHeader(const char* header, int* length, int* kind);

class PushFrameReader {
  public:
    // One read of at most size bytes: > 0 bytes read, 0 closed, < 0 error.
    using ReadFn = std::function<long(char* buffer, std::size_t size)>;
    explicit PushFrameReader(ReadFn read) : read_(std::move(read)) {}

    // Reads the next frame, waiting for every missing byte. Framing traces are written here.
    PushReadStatus Next(PushFrame* frame);
    // The value of the read that ended the last failed call.
    long LastRead() const { return lastRead_; }

  private:
    ReadFn read_;
    long lastRead_ = 0;
};

// The room a body belongs to: its top-level "serial" (a number or a decimal string), 0 when there is none.
// A light scan, not a parse: it only picks the worker lane, so that events of one room stay in order.
std::uint32_t PushBodySerial(const std::string& body);

// The body with the values of its "client" and "uuid" keys masked, for traces.
std::string MaskPushBody(const std::string& body);
