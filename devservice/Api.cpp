/*
 * Checks what peers send before handlers use it. ParseInt is the one decimal parser: the JSON
 * readers and the Form accessors both run text through it and turn a bad value into an ApiError
 * with code 400. IsCleanUtf8 screens required string fields, and CompactJson writes answers on one
 * line.
 */
#include "Api.h"

#include <cerrno>
#include <cstdlib>

namespace lhdev {

bool ParseInt(const std::string& text, int64_t* out) {
    // Twenty characters fit a sign and the 19 digits of any int64; longer text, leading zeros
    // included, is refused before strtoll.
    if (text.empty() || text.size() > 20) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
    // strtoll sets errno only on failure, so it is cleared first; "9223372036854775808" then
    // reports ERANGE and is refused.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

std::string CompactJson(const Json::Value& v) {
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    w["emitUTF8"] = true;
    return Json::writeString(w, v);
}

namespace {

enum class JsonNumber { kAbsent, kOk, kBad };

JsonNumber ReadJsonInt(const Json::Value& v, int64_t low, int64_t high, int64_t* out) {
    // A missing key read through the const operator[] yields null, so an explicit null and an
    // absent member both count as absent.
    if (v.isNull()) return JsonNumber::kAbsent;
    int64_t n = 0;
    // isInt64() holds only for values asInt64() converts without throwing (not 2^64 - 1, not 1e19).
    if (v.isInt64())
        n = v.asInt64();
    else if (!v.isString() || !ParseInt(v.asString(), &n))
        return JsonNumber::kBad;
    if (n < low || n > high) return JsonNumber::kBad;
    *out = n;
    return JsonNumber::kOk;
}

}  // namespace

int64_t JsonInt(const Json::Value& msg, const char* key, int64_t fallback, int64_t low, int64_t high) {
    // jsoncpp throws when a non-object, non-null Value is indexed by name, so the type is checked
    // before msg[key].
    if (!msg.isObject()) throw ApiError{kBadRequest, "message is not an object"};
    int64_t out = 0;
    switch (ReadJsonInt(msg[key], low, high, &out)) {
        case JsonNumber::kOk:
            return out;
        case JsonNumber::kAbsent:
            return fallback;
        case JsonNumber::kBad:
            break;
    }
    // Reached only for kBad; e.g. key "seat" with range [0, 8] yields "bad field seat: an integer
    // in [0, 8] is needed".
    throw ApiError{kBadRequest, std::string("bad field ") + key + ": an integer in [" + std::to_string(low) + ", " +
                                    std::to_string(high) + "] is needed"};
}

bool TryJsonInt(const Json::Value& msg, const char* key, int64_t low, int64_t high, int64_t* out) {
    return msg.isObject() && ReadJsonInt(msg[key], low, high, out) == JsonNumber::kOk;
}

bool IsCleanUtf8(const std::string& text) {
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // The lead byte fixes the length and the allowed range of the second byte, which is what rules
        // out overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and F4 90+ / F5+.
        int extra = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // The sequence needs bytes up to index i + extra; a lone E4 at the end (size 1, i 0, extra
        // 2) is refused here.
        if (i + extra >= size) return false;  // cut short
        unsigned char second = static_cast<unsigned char>(text[i + 1]);
        // E0 80 80 fails here because E0 raised lo to A0; C3 A9 passes with extra 1.
        if (second < lo || second > hi) return false;
        for (int k = 2; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += 1 + extra;
    }
    return true;
}

std::string Form::Str(const std::string& key, const std::string& fallback) const {
    auto it = fields_.find(key);
    return it == fields_.end() ? fallback : it->second;
}

std::string Form::RequireStr(const std::string& key, size_t maxLen) const {
    auto it = fields_.find(key);
    if (it == fields_.end() || it->second.empty()) throw ApiError{kBadRequest, "missing field " + key};
    if (it->second.size() > maxLen) throw ApiError{kBadRequest, "bad field " + key + ": too long"};
    if (!IsCleanUtf8(it->second)) throw ApiError{kBadRequest, "bad field " + key + ": not valid UTF-8"};
    return it->second;
}

int64_t Form::RequireInt(const std::string& key, int64_t low, int64_t high) const {
    auto it = fields_.find(key);
    if (it == fields_.end() || it->second.empty()) throw ApiError{kBadRequest, "missing field " + key};
    int64_t v = 0;
    if (!ParseInt(it->second, &v) || v < low || v > high) throw ApiError{kBadRequest, "bad field " + key};
    return v;
}

int64_t Form::Int(const std::string& key, int64_t fallback, int64_t low, int64_t high) const {
    auto it = fields_.find(key);
    // An empty value counts as absent here, but text that is present and bad still throws rather
    // than falling back.
    if (it == fields_.end() || it->second.empty()) return fallback;
    int64_t v = 0;
    if (!ParseInt(it->second, &v) || v < low || v > high) throw ApiError{kBadRequest, "bad field " + key};
    return v;
}

}  // namespace lhdev
