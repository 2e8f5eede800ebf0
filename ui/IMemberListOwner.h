#pragma once
// What the member list needs from the room that owns it: the room's user records and the reactions to clicks.

#include <cstdint>
#include <string>

#include "context/MemberInfo.h"
#include "dui/UIDefs.h"

class IMemberListOwner {
  public:
    virtual ~IMemberListOwner() = default;
    // The room's record of the user; false when he is not in the room.
    virtual bool FindMember(std::int32_t userId, MemberInfo* out) const = 0;
    // The logged-in user.
    virtual std::int32_t SelfUserId() const = 0;
    // Left click on a row: make the user the chat and gift target.
    virtual void SelectMember(std::int32_t userId) = 0;
    // Right click: the member menu at a screen position.
    virtual void ShowMemberRMeum(std::int32_t userId, dui::Point screen) = 0;
    // Double click: the user's private video, his id in decimal.
    virtual void OpenPrivateVideo(const std::string& userId) = 0;
    // The pointer rests on the name band of the row whose top is at top (list pixels).
    virtual void ShowMemberCard(std::int32_t userId, int top) = 0;
    virtual void HideMemberCard() = 0;

    // ---- row painting ----
    // The level icon of role 4 and 5 users; empty when there is none.
    virtual std::string LevelIcon(std::int32_t role, std::int32_t level) const {
        (void)role;
        (void)level;
        return {};
    }
    // The folder the avatar cache ("avatars/") lives in; empty draws the default avatar.
    virtual std::string AvatarRoot() const { return {}; }
    // The user's seat bits (1 public, 2 private, 4 secret, 8 phone, 16 charge, 32 link).
    virtual std::uint32_t SeatBits(const MemberInfo& user) const { return static_cast<std::uint32_t>(user.status); }
};
