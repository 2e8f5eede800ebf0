// What an API handler receives and returns, independent of the HTTP library.
#pragma once

#include <jsoncpp/json/json.h>

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lhdev {

// Error codes of the answer envelope ("error" member).
enum ApiCode : int {
    kOk = 0,
    kBadRequest = 400,          // missing or malformed field
    kNotLoggedIn = 401,         // unknown or expired uuid (logged out or idle too long), or a push channel not bound
    kNoBalance = 402,           // not enough coins or backpack items
    kForbidden = 403,           // no right for this room action
    kNotFound = 404,            // room, user, gift or red packet unknown
    kConflict = 409,            // state does not allow it (seat taken, already grabbed, ...)
    kTooMany = 429,             // asked again too soon
    kWrongSecret = 1001,        // password, room password, SMS code or WeChat token wrong
    kLoggedInElsewhere = 1002,  // the uuid was replaced by a newer login of the same account
    kServerError = 500,
};

// Refusal texts of a session that is over; clients show them as they are.
inline constexpr char kTextSessionExpired[] = "登录已失效，请重新登录";
inline constexpr char kTextLoggedInElsewhere[] = "您的账号在其他地方登录";

struct ApiError {
    int code;
    std::string msg;
};

class Form {
  public:
    Form() = default;
    explicit Form(std::multimap<std::string, std::string> fields) : fields_(std::move(fields)) {}

    bool Has(const std::string& key) const { return fields_.count(key) > 0; }
    // Value of `key`, or `fallback` when it is absent.
    std::string Str(const std::string& key, const std::string& fallback = "") const;
    // Throws ApiError 400 when absent or empty.
    std::string RequireStr(const std::string& key, size_t maxLen = 256) const;
    // Throws ApiError 400 when absent or not a decimal integer in [low, high].
    int64_t RequireInt(const std::string& key, int64_t low = INT32_MIN, int64_t high = INT32_MAX) const;
    int64_t Int(const std::string& key, int64_t fallback, int64_t low = INT32_MIN, int64_t high = INT32_MAX) const;

  private:
    std::multimap<std::string, std::string> fields_;
};

struct ApiRequest {
    Form form;
    std::vector<std::string> pathArgs;  // the variable path segments, in order
};

struct ApiResult {
    Json::Value data = Json::Value(Json::objectValue);
    std::string msg = "success";
};

// Parses a whole decimal integer; false for empty text, other characters or overflow.
bool ParseInt(const std::string& text, int64_t* out);
// One-line JSON text, UTF-8 kept as it is.
std::string CompactJson(const Json::Value& v);
// Every number read from a peer's JSON goes through these two, so no value can make jsoncpp throw or be
// cut short on the way in.
// Integer member `key`, given as a number or as decimal text, in [low, high]; `fallback` when absent.
// Throws ApiError 400 naming the field for anything else (wrong type, fraction, out of range).
int64_t JsonInt(const Json::Value& msg, const char* key, int64_t fallback = 0, int64_t low = INT64_MIN,
                int64_t high = INT64_MAX);
// The same without throwing: false when absent or not such a number.
bool TryJsonInt(const Json::Value& msg, const char* key, int64_t low, int64_t high, int64_t* out);
// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF)
// without NUL bytes: what JSON decoders and browsers accept.
bool IsCleanUtf8(const std::string& text);

}  // namespace lhdev
