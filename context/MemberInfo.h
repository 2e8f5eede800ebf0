#pragma once
// One user as the service reported him: the record of the user directory and of a room's member set.

#include <cstdint>
#include <string>

#include "context/FixedText.h"

// platform values
constexpr std::int32_t kPlatformDesktop = 0;
constexpr std::int32_t kPlatformAndroid = 1;
constexpr std::int32_t kPlatformIos = 2;

// manager types (admin)
constexpr std::int32_t kAdminNone = -1;
constexpr std::int32_t kAdminOwner = 0;
constexpr std::int32_t kAdminDeputy = 1;
constexpr std::int32_t kAdminManager = 2;

// Manager types 0..2 (owner, deputy, manager); -1 and anything else is no manager.
inline bool IsManagerType(std::int32_t admin) { return admin >= kAdminOwner && admin <= kAdminManager; }

// The stealth rule, for every path that lists or counts members: a hidden user other than oneself is listed only
// for a user who manages the room.
inline bool ListedFor(bool stealth, std::int32_t userId, std::int32_t selfId, bool selfIsManager) {
    return !stealth || userId == selfId || selfIsManager;
}

struct MemberInfo {
    std::int32_t spare0 = 0;
    std::int32_t userId = 0;  // "account" as a decimal number
    std::int32_t spare1 = 0;
    std::int32_t role = 0;
    std::int32_t level = 0;
    std::int32_t status = 0;
    std::int32_t admin = kAdminNone;  // manager type in the room
    std::int32_t throne = 0;
    std::int32_t platform = kPlatformDesktop;
    bool robot = false;
    bool stealth = false;
    std::int8_t gender = 0;
    std::uint8_t spareByte = 0;
    FixedText<32> nickname;
    FixedText<128> avatar;  // local path of the avatar picture; empty when the service gave none
    FixedText<32> alias;
    FixedText<32> alias2;
    std::string seal;  // seal picture the user carries in this room; empty when none
};
