#pragma once
// The payload of a pushed-event record, also the item layout of the seat, manager and blacklist lists and of the
// siege record: two 32-bit words and four zero-terminated UTF-8 areas A (192 bytes), B (128), C (64), D (32)
// that lie back to back, so a few events use them together as one 416-byte text.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/text.h"

class PushPayload {
  public:
    static constexpr std::size_t kSizeA = 192;
    static constexpr std::size_t kSizeB = 128;
    static constexpr std::size_t kSizeC = 64;
    static constexpr std::size_t kSizeD = 32;
    static constexpr std::size_t kAreasSize = kSizeA + kSizeB + kSizeC + kSizeD;  // 416

    std::int32_t word0 = 0;
    std::int32_t word1 = 0;

    PushPayload() { Clear(); }
    void Clear() {
        word0 = 0;
        word1 = 0;
        std::memset(areas_, 0, sizeof areas_);
    }

    void SetA(const std::string& text) { SetArea(0, kSizeA, text); }
    void SetB(const std::string& text) { SetArea(kSizeA, kSizeB, text); }
    void SetC(const std::string& text) { SetArea(kSizeA + kSizeB, kSizeC, text); }
    void SetD(const std::string& text) { SetArea(kSizeA + kSizeB + kSizeC, kSizeD, text); }
    // The four areas as one text (cut to 415 bytes at a character boundary).
    void SetWhole(const std::string& text) { SetArea(0, kAreasSize, text); }

    std::string A() const { return Area(0, kSizeA); }
    std::string B() const { return Area(kSizeA, kSizeB); }
    std::string C() const { return Area(kSizeA + kSizeB, kSizeC); }
    std::string D() const { return Area(kSizeA + kSizeB + kSizeC, kSizeD); }
    std::string Whole() const { return Area(0, kAreasSize); }

    bool operator==(const PushPayload& o) const {
        return word0 == o.word0 && word1 == o.word1 && std::memcmp(areas_, o.areas_, sizeof areas_) == 0;
    }

  private:
    void SetArea(std::size_t offset, std::size_t size, const std::string& text) {
        std::string cut = platform::Utf8Truncate(text, size - 1);
        std::memset(areas_ + offset, 0, size);
        std::memcpy(areas_ + offset, cut.data(), cut.size());
    }
    std::string Area(std::size_t offset, std::size_t size) const {
        return std::string(areas_ + offset, ::strnlen(areas_ + offset, size));
    }

    char areas_[kAreasSize];
};
