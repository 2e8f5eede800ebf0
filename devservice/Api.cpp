#include "Api.h"

#include <cerrno>
#include <cstdlib>

namespace lhdev {

bool ParseInt(const std::string& text, int64_t* out) {
    if (text.empty() || text.size() > 20) return false;
    size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t j = i; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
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

int64_t JsonInt(const Json::Value& msg, const char* key, int64_t fallback) {
    const Json::Value& v = msg[key];
    if (v.isIntegral()) return v.asInt64();
    int64_t out = 0;
    if (v.isString() && ParseInt(v.asString(), &out)) return out;
    if (v.isNull()) return fallback;
    throw ApiError{kBadRequest, std::string("bad field ") + key};
}

bool IsCleanUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        int extra;
        if (c == 0) return false;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            extra = 1;
        else if ((c & 0xF0) == 0xE0)
            extra = 2;
        else if ((c & 0xF8) == 0xF0)
            extra = 3;
        else
            return false;
        for (int k = 1; k <= extra; ++k) {
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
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
    if (it->second.size() > maxLen || !IsCleanUtf8(it->second)) throw ApiError{kBadRequest, "bad field " + key};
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
    if (it == fields_.end() || it->second.empty()) return fallback;
    int64_t v = 0;
    if (!ParseInt(it->second, &v) || v < low || v > high) throw ApiError{kBadRequest, "bad field " + key};
    return v;
}

}  // namespace lhdev
