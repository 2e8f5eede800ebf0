#pragma once
// Lenient reads of pushed events: a key that is missing, or holds another type than expected, reads as 0 or the
// empty string, and no read ever throws.

#include <jsoncpp/json/json.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace pushjson {

inline const Json::Value& Member(const Json::Value& v, const char* key) {
    static const Json::Value kNull;
    if (!v.isObject()) return kNull;
    const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : kNull;
}

inline std::int64_t ToInt64(const Json::Value& v) {
    if (v.isInt64()) return v.asInt64();
    if (v.isUInt64()) return static_cast<std::int64_t>(v.asUInt64() & 0x7FFFFFFFFFFFFFFFull);
    if (v.isDouble()) {
        double d = v.asDouble();
        if (!(d == d)) return 0;
        if (d >= 9.2e18) return INT64_MAX;
        if (d <= -9.2e18) return INT64_MIN;
        return static_cast<std::int64_t>(d);
    }
    if (v.isBool()) return v.asBool() ? 1 : 0;
    if (v.isString()) return std::strtoll(v.asCString(), nullptr, 10);
    return 0;
}

// Numbers read from decimal strings follow the C library's rules (atoi): digits up to the first other character.
inline std::int32_t ToInt(const Json::Value& v) {
    std::int64_t n = ToInt64(v);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n)));
}

inline std::string ToText(const Json::Value& v) {
    if (v.isString()) return v.asString();
    if (v.isInt64()) return std::to_string(v.asInt64());
    if (v.isUInt64()) return std::to_string(v.asUInt64());
    if (v.isDouble()) return std::to_string(ToInt64(v));
    if (v.isBool()) return v.asBool() ? "true" : "false";
    return {};
}

inline std::int32_t Int(const Json::Value& v, const char* key) { return ToInt(Member(v, key)); }
inline std::int64_t Int64(const Json::Value& v, const char* key) { return ToInt64(Member(v, key)); }
inline std::string Text(const Json::Value& v, const char* key) { return ToText(Member(v, key)); }
inline bool Has(const Json::Value& v, const char* key) { return !Member(v, key).isNull(); }
inline bool Truthy(const Json::Value& v, const char* key) {
    const Json::Value& m = Member(v, key);
    if (m.isBool()) return m.asBool();
    if (m.isString()) return m.asString() == "true" || ToInt(m) != 0;
    return ToInt64(m) != 0;
}

}  // namespace pushjson

#include <cstdarg>
#include <cstdio>

namespace pushjson {

// printf into a std::string of any length.
inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(&out[0], out.size(), format, args);
        out.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    return out;
}

// A free text placed inside a ":" or ";" joined record field: those separators become their full-width forms,
// so a nickname such as "a:b" cannot shift the fields that follow it.
inline std::string Field(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == ':') {
            out += "\xEF\xBC\x9A";  // U+FF1A
        } else if (c == ';') {
            out += "\xEF\xBC\x9B";  // U+FF1B
        } else {
            out += c;
        }
    }
    return out;
}

inline std::string TextField(const Json::Value& v, const char* key) { return Field(Text(v, key)); }

// "android" -> 1, "ios" -> 2, anything else the desktop value.
inline std::int32_t PlatformValue(const std::string& platform) {
    if (platform == "android") return 1;
    if (platform == "ios") return 2;
    return 0;
}

// "%d:%d" (rate, count) for the first element of "multiple", ";%d:%d" for each further one.
inline std::string Multiples(const Json::Value& event) {
    const Json::Value& list = Member(event, "multiple");
    std::string out;
    if (!list.isArray()) return out;
    for (Json::ArrayIndex i = 0; i < list.size(); ++i)
        out += Format(i == 0 ? "%d:%d" : ";%d:%d", Int(list[i], "rate"), Int(list[i], "count"));
    return out;
}

}  // namespace pushjson
