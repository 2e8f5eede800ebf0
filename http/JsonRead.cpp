/*
 * Provides lenient readers over jsoncpp values. Lookups return a shared static null instead of
 * throwing or inserting. Conversions turn numbers, texts and booleans into integers, text or
 * booleans, with a fallback for anything else. The inline accessors in the header combine Member
 * with these conversions.
 */
#include "http/JsonRead.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace jsonread {

namespace {
const Json::Value& Null() {
    // A single static null whose reference lives for the whole program, so Member and Element can
    // return by reference.
    static const Json::Value null;
    return null;
}
}  // namespace

const Json::Value& Member(const Json::Value& v, const char* key) {
    if (!v.isObject()) return Null();
    // find with an explicit end pointer never inserts a member, unlike non-const operator[].
    const Json::Value* found = v.find(key, key + std::char_traits<char>::length(key));
    return found ? *found : Null();
}

const Json::Value& Element(const Json::Value& v, Json::ArrayIndex i) {
    if (!v.isArray() || i >= v.size()) return Null();
    return v[i];
}

Json::ArrayIndex Size(const Json::Value& v) { return v.isArray() ? v.size() : 0; }

bool ParseDecimal(const std::string& text, std::int64_t* out) {
    if (text.empty()) return false;
    // One leading sign is allowed: "+5" gives 5, while "-" alone fails.
    std::size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (i == text.size()) return false;
    for (std::size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    // A digits-only text that is too large, such as "9223372036854775808", makes strtoll set
    // ERANGE.
    if (errno == ERANGE) return false;
    if (out) *out = value;
    return true;
}

std::int64_t ToInt64(const Json::Value& v, std::int64_t fallback) {
    switch (v.type()) {
        case Json::intValue:
            return v.asInt64();
        case Json::uintValue:
            return static_cast<std::int64_t>(v.asUInt64());
        case Json::realValue: {
            double d = v.asDouble();
            // The 9.2e18 limit stays below the int64 maximum, so the cast is defined. The fraction
            // is cut toward zero: -3.9 gives -3.
            if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return fallback;
            return static_cast<std::int64_t>(d);
        }
        case Json::booleanValue:
            return v.asBool() ? 1 : 0;
        case Json::stringValue: {
            // A leading decimal number, as a C conversion of the text would read it.
            std::string text = v.asString();
            errno = 0;
            char* end = nullptr;
            long long value = std::strtoll(text.c_str(), &end, 10);
            // Leading spaces and trailing junk are accepted: "42abc" gives 42. "abc" or an
            // out-of-range text gives the fallback.
            if (end == text.c_str() || errno == ERANGE) return fallback;
            return value;
        }
        default:
            return fallback;
    }
}

std::int32_t ToInt(const Json::Value& v, std::int32_t fallback) {
    if (v.isNull()) return fallback;
    // Only the low 32 bits are kept: 4294967297 gives 1, and 2147483648 gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(ToInt64(v, fallback))));
}

std::string ToText(const Json::Value& v) {
    switch (v.type()) {
        case Json::stringValue:
            return v.asString();
        case Json::intValue:
            return std::to_string(v.asInt64());
        case Json::uintValue:
            return std::to_string(v.asUInt64());
        case Json::realValue: {
            double d = v.asDouble();
            // Whole finite doubles print without a fraction, so 5.0 gives "5". Other doubles use
            // jsoncpp's own text form.
            if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18)
                return std::to_string(static_cast<long long>(d));
            return v.asString();
        }
        case Json::booleanValue:
            return v.asBool() ? "true" : "false";
        default:
            return {};
    }
}

bool ToBool(const Json::Value& v) {
    switch (v.type()) {
        case Json::booleanValue:
            return v.asBool();
        case Json::intValue:
        case Json::uintValue:
        case Json::realValue:
            // The fraction is cut first, so 0.5 gives false.
            return ToInt64(v) != 0;
        case Json::stringValue:
            return v.asString() == "true" || v.asString() == "1";
        default:
            return false;
    }
}

}  // namespace jsonread
