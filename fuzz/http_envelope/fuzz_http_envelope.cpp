// Feeds arbitrary bytes as an API answer: classification, the error reading and the payload reading the
// request handlers do never crash, and an answer classified as success always has a readable "error".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "http/HttpEnvelope.h"
#include "http/JsonRead.h"

namespace {

void ReadPayload(const Json::Value& v, int depth) {
    if (depth > 4) return;
    for (const char* key : {"account", "uuid", "version", "gifts", "list", "member", "seats", "public", "name", "id",
                            "price", "avatar", "theme", "images", "button", "coins", "certified", "luck_high_light "}) {
        const Json::Value& m = jsonread::Member(v, key);
        (void)jsonread::ToInt(m);
        (void)jsonread::ToInt64(m);
        (void)jsonread::ToText(m);
        (void)jsonread::ToBool(m);
        for (Json::ArrayIndex i = 0; i < jsonread::Size(m) && i < 8; ++i)
            ReadPayload(jsonread::Element(m, i), depth + 1);
        if (m.isObject()) ReadPayload(m, depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    Json::Value root;
    int outcome = ClassifyEnvelope(text, root);
    if (outcome < -4 || outcome > 0) std::abort();
    if (outcome == kEnvelopeOk) {
        int code = 0;
        bool integer = ReadEnvelopeError(root, &code);
        if (!integer && code != kErrorNotInteger) std::abort();
        (void)EnvelopeErrorText(root);
        ReadPayload(jsonread::Member(root, "data"), 0);
    }
    (void)MaskJsonSecrets(text);
    (void)MaskFormSecrets(text);
    return 0;
}
