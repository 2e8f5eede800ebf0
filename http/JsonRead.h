#pragma once
// Reading answers of the service without ever throwing: a member of something that is not an object is null,
// numbers may arrive as texts and texts as numbers, and nothing the service sends can stop a worker.

#include <jsoncpp/json/json.h>

#include <cstdint>
#include <string>

namespace jsonread {

// The member, or a null value when v is not an object or has no such member.
const Json::Value& Member(const Json::Value& v, const char* key);
// Element i of an array, or null.
const Json::Value& Element(const Json::Value& v, Json::ArrayIndex i);
// Elements of v when it is an array, else 0.
Json::ArrayIndex Size(const Json::Value& v);

// Integers from numbers (a fraction is cut), decimal texts and booleans; the 32-bit form keeps the low 32 bits.
std::int64_t ToInt64(const Json::Value& v, std::int64_t fallback = 0);
std::int32_t ToInt(const Json::Value& v, std::int32_t fallback = 0);
// Texts as they are, numbers and booleans in their text form, anything else empty.
std::string ToText(const Json::Value& v);
// Booleans, numbers (non-zero) and the texts "true"/"1".
bool ToBool(const Json::Value& v);

inline std::int32_t Int(const Json::Value& v, const char* key, std::int32_t fallback = 0) {
    return ToInt(Member(v, key), fallback);
}
inline std::int64_t Int64(const Json::Value& v, const char* key, std::int64_t fallback = 0) {
    return ToInt64(Member(v, key), fallback);
}
inline std::string Text(const Json::Value& v, const char* key) { return ToText(Member(v, key)); }
inline bool Bool(const Json::Value& v, const char* key) { return ToBool(Member(v, key)); }

// Parses a whole decimal integer text ("-12"); false for anything else (empty, "1x", "1.5", out of range).
bool ParseDecimal(const std::string& text, std::int64_t* out);

}  // namespace jsonread
