#pragma once
// A zero-terminated UTF-8 text in a fixed area of N bytes, as records and payloads carry them. A longer text is
// cut to N - 1 bytes where no character is split.

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/text.h"

template <std::size_t N>
class FixedText {
  public:
    static constexpr std::size_t kSize = N;

    FixedText() { std::memset(data_, 0, N); }
    explicit FixedText(const std::string& text) : FixedText() { Set(text); }

    void Set(const std::string& text) {
        std::string cut = platform::Utf8Truncate(text, N - 1);
        std::memset(data_, 0, N);
        std::memcpy(data_, cut.data(), cut.size());
    }
    void Clear() { std::memset(data_, 0, N); }
    std::string str() const { return std::string(data_, ::strnlen(data_, N)); }
    const char* c_str() const { return data_; }
    bool empty() const { return data_[0] == '\0'; }

    bool operator==(const FixedText& other) const { return std::memcmp(data_, other.data_, N) == 0; }
    bool operator!=(const FixedText& other) const { return !(*this == other); }

  private:
    char data_[N];
};
