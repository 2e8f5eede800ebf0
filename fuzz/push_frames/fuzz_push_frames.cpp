// Feeds arbitrary bytes to the push framing reader, delivered in pieces whose sizes the input chooses: no crash,
// every frame's body within its announced length, and reading ends when the bytes run out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/Log.h"
#include "push/PushFrame.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetTraceOutput([](const std::string&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the largest piece a read may return (1..256), so split headers and bodies are common.
    std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    std::size_t at = 0;
    PushFrameReader reader([&](char* out, std::size_t want) -> long {
        if (at >= left) return 0;
        std::size_t n = want;
        if (n > piece) n = piece;
        if (n > left - at) n = left - at;
        std::memcpy(out, bytes + at, n);
        at += n;
        return static_cast<long>(n);
    });
    PushFrame frame;
    while (reader.Next(&frame) == PushReadStatus::kFrame) {
        if (frame.length < 0 || frame.length > kPushMaxBody) std::abort();
        if (frame.body.size() > static_cast<std::size_t>(frame.length)) std::abort();
        if (frame.body.find('\0') != std::string::npos) std::abort();
        (void)PushBodySerial(frame.body);
        (void)MaskPushBody(frame.body);
    }
    return 0;
}
