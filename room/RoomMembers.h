#pragma once
// Who is in a room, without any window: the room's user objects and their pool, the rule that hides stealth
// users, the member tab counters, the member menu's enabling table and the request each menu command sends, and
// the check on seal picture names. CWndRoom_Members.cpp drives the window side with these.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "context/FixedText.h"
#include "context/MemberInfo.h"
#include "http/RequestInfo.h"

// Seat bits of a user's micState (low six bits).
inline constexpr std::uint32_t kMicPublic = 1;
inline constexpr std::uint32_t kMicPrivate = 2;
inline constexpr std::uint32_t kMicSecret = 4;
inline constexpr std::uint32_t kMicPhone = 8;
inline constexpr std::uint32_t kMicCharge = 16;
inline constexpr std::uint32_t kMicLink = 32;
inline constexpr std::uint32_t kMicBits = 63;

// The room's object for one present user.
struct RoomUser {
    std::int32_t userId = 0;
    std::int32_t status = 0;
    std::int32_t role = -1;
    std::int32_t level = 0;
    std::int32_t admin = kAdminNone;
    std::int32_t seatIndex = -1;
    std::uint32_t micState = 0;
    std::int32_t gender = 0;
    std::int32_t throne = 0;
    std::int32_t platform = kPlatformDesktop;
    bool robot = false;
    bool stealth = false;
    FixedText<32> nickname;  // UTF-8
    FixedText<32> alias;     // the decimal id when the record had none
    std::u16string nicknameW;
    std::string avatar;
    std::string seal;

    // Back to the state every fill starts from.
    void Init();
    // Fills the object from a service record (the object is initialised first).
    void Fill(const MemberInfo& record);
    // The record the member list reads: seat bits travel in `status`.
    MemberInfo ToMemberInfo() const;
};

// User objects are reused rather than allocated per join: a room takes one when a user joins and gives it back
// when he leaves or the room is reset. Shared by every room of the process.
class RoomUserPool {
  public:
    std::unique_ptr<RoomUser> Take();
    // An object is kept once; giving back null does nothing.
    void Give(std::unique_ptr<RoomUser> user);
    std::size_t FreeCount() const;

  private:
    mutable std::mutex lock_;
    std::vector<std::unique_ptr<RoomUser>> free_;
};
RoomUserPool& GetRoomUserPool();

// The room's users by id. At most one object per user; the objects come from and go back to the pool.
class RoomUsers {
  public:
    explicit RoomUsers(RoomUserPool& pool = GetRoomUserPool()) : pool_(pool) {}
    ~RoomUsers() { ReleaseAll(); }
    RoomUsers(const RoomUsers&) = delete;
    RoomUsers& operator=(const RoomUsers&) = delete;

    // Takes a pool object filled from the record.
    std::unique_ptr<RoomUser> Make(const MemberInfo& record);
    // Inserts the object, or refreshes the present one from it when the user is already in the room (then the
    // new object goes back to the pool). Returns the room's object for the user, or null for a bad id.
    RoomUser* AddUserObject(std::unique_ptr<RoomUser> user);
    // Erases the user and gives his object back; false when he was not in the room.
    bool RemoveUser(std::int32_t userId);
    // Gives every object back and empties the room.
    void ReleaseAll();

    RoomUser* Find(std::int32_t userId);
    const RoomUser* Find(std::int32_t userId) const;
    std::vector<std::int32_t> Ids() const;
    int Count() const { return static_cast<int>(users_.size()); }
    const std::map<std::int32_t, std::unique_ptr<RoomUser>>& All() const { return users_; }

  private:
    RoomUserPool& pool_;
    std::map<std::int32_t, std::unique_ptr<RoomUser>> users_;
};

// Counters of the member tabs: everyone listed, and the managers among them (manager type >= 0), both under the
// stealth rule; robots count as everyone else.
struct MemberCounters {
    int members = 0;
    int managers = 0;
};
MemberCounters CountListedMembers(const RoomUsers& users, std::int32_t selfId);

// ---- member menu ------------------------------------------------------------------------------------------------

// The items of the member menu in menu order ("member_upsecretmic" is handled but not in the menu resource).
const std::vector<std::string>& MemberMenuItems();

// Which items are enabled for a target; only seat states and whether the target is oneself count, so everyone
// is offered the same commands and the service decides. `self` may be null (not in the room yet).
std::map<std::string, bool> MemberMenuEnabling(const RoomUser& target, const RoomUser* self, std::int32_t selfId);

// What a menu command does.
struct MemberCommand {
    enum Kind {
        kNone,        // unknown item or bad user data
        kCopy,        // copy `text` to the clipboard
        kRequest,     // queue request `type` with `data`
        kHint,        // show `text` as a hint line
        kSealPicker,  // open the seal picker for the target; the picker sends the request
        kOpenVideo,   // open the target's private video
    };
    Kind kind = kNone;
    int type = 0;
    tagRequestData data;
    std::string text;
};

// The command for an item and its user data (the target's decimal id). `self` may be null.
MemberCommand BuildMemberCommand(const std::string& item, const std::string& userData, std::int32_t roomId,
                                 std::int32_t selfId, const RoomUser* self);

// Minutes a ban from the member menu lasts.
inline constexpr int kMenuBanMinutes = 5;

// ---- seals --------------------------------------------------------------------------------------------------------

// A seal name as the service sends it: a plain file name (no folder part, no "..", no control characters) of a
// file present in `sealFolder`. Anything else is refused, so a name cannot point outside the seal pictures.
bool IsSealFileName(const std::string& name, const std::string& sealFolder);
