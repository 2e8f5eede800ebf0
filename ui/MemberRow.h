#pragma once
// One member as the member list keeps him: what ordering, filtering and row painting need.

#include <cstdint>
#include <string>

struct MemberRow {
    std::int32_t userId = 0;
    std::int32_t role = 0;
    std::int32_t level = 0;
    std::int32_t spare = 0;
    std::int32_t admin = -1;  // manager type
    std::int32_t throne = 0;
    std::int32_t rank = 0;  // sort key, higher first
    bool selected = false;
    bool robot = false;
    bool stealth = false;        // hidden users are listed only for managers
    bool listed = false;         // has a row in the list now
    std::int64_t placement = 0;  // order among equal ranks while listed
    std::u16string nicknameW;
    std::string nickname;  // UTF-8, for the filter
};
