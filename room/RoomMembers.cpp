/*
 * Keeps the users present in a room and turns member-menu picks into requests. User objects come
 * from a process-wide, mutex-guarded pool. RoomUsers holds at most one object per id in a map and
 * hands each object back to the pool on leave, reset or destruction. A joining record is filled
 * into a pooled object by Make; AddUserObject then either inserts it or merges it into the user
 * already present. The menu side needs no window: one table says which items are enabled, and
 * BuildMemberCommand turns an item and the target's id text into a request, a hint, a clipboard
 * copy or a picker to open.
 */
#include "room/RoomMembers.h"

#include <cstdlib>

#include "context/Messages.h"
#include "platform/fs.h"
#include "platform/text.h"

// ---- RoomUser -------------------------------------------------------------------------------------------------

void RoomUser::Init() { *this = RoomUser(); }

void RoomUser::Fill(const MemberInfo& record) {
    // Reset first so no field keeps a value from the previous user who held this pooled object.
    Init();
    userId = record.userId;
    level = record.level;
    seal = record.seal;
    // The record's spare byte is where a seat index would travel; the seat handlers set the real one.
    seatIndex = record.spareByte ? record.spareByte : -1;
    gender = record.gender;
    status = record.status;
    // A member record carries seat bits in its status, as the member list reads them.
    micState = static_cast<std::uint32_t>(record.status) & kMicBits;
    role = record.role;
    admin = record.admin;
    throne = record.throne;
    robot = record.robot;
    stealth = record.stealth;
    platform = record.platform;
    avatar = record.avatar.str();
    // A record with no alias gets the decimal id instead, e.g. user 1234 gets alias "1234".
    alias.Set(record.alias.empty() ? std::to_string(record.userId) : record.alias.str());
    nickname.Set(record.nickname.str());
    // Converted from the stored nickname, not from the record, so the wide copy matches what
    // nickname holds.
    nicknameW = platform::Utf8ToUtf16(nickname.str());
}

MemberInfo RoomUser::ToMemberInfo() const {
    MemberInfo m;
    m.userId = userId;
    m.role = role;
    m.level = level;
    // Only the seat bits travel in status, e.g. micState 69 (64|4|1) becomes status 5.
    m.status = static_cast<std::int32_t>(micState & kMicBits);
    m.admin = admin;
    m.throne = throne;
    m.platform = platform;
    m.robot = robot;
    m.stealth = stealth;
    m.gender = static_cast<std::int8_t>(gender);
    m.nickname = nickname;
    // An empty avatar leaves the record's own avatar untouched instead of setting an empty one.
    if (!avatar.empty()) m.avatar.Set(avatar);
    m.alias = alias;
    m.alias2 = alias;
    m.seal = seal;
    return m;
}

// ---- pool -------------------------------------------------------------------------------------------------------

std::unique_ptr<RoomUser> RoomUserPool::Take() {
    // The lock covers only the pop; a new object is built outside it when the free list is empty.
    std::unique_ptr<RoomUser> user;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!free_.empty()) {
            user = std::move(free_.back());
            free_.pop_back();
        }
    }
    if (!user) user = std::make_unique<RoomUser>();
    // Recycled and new objects alike come back in the initial state.
    user->Init();
    return user;
}

void RoomUserPool::Give(std::unique_ptr<RoomUser> user) {
    if (!user) return;
    std::lock_guard<std::mutex> lock(lock_);
    free_.push_back(std::move(user));
}

std::size_t RoomUserPool::FreeCount() const {
    std::lock_guard<std::mutex> lock(lock_);
    return free_.size();
}

RoomUserPool& GetRoomUserPool() {
    static RoomUserPool pool;
    return pool;
}

// ---- RoomUsers ----------------------------------------------------------------------------------------------

std::unique_ptr<RoomUser> RoomUsers::Make(const MemberInfo& record) {
    // Fill calls Init itself, so the object's earlier state cannot leak into the new user.
    std::unique_ptr<RoomUser> user = pool_.Take();
    user->Fill(record);
    return user;
}

RoomUser* RoomUsers::AddUserObject(std::unique_ptr<RoomUser> user) {
    // A null or non-positive id is refused; the object still goes back to the pool, so the caller
    // loses it either way.
    if (!user || user->userId <= 0) {
        pool_.Give(std::move(user));
        return nullptr;
    }
    auto it = users_.find(user->userId);
    if (it == users_.end()) return users_.emplace(user->userId, std::move(user)).first->second.get();
    // A repeated join refreshes what the join tells, clears the seat bits, and keeps the manager type, throne,
    // alias and state the room learnt meanwhile.
    RoomUser& present = *it->second;
    present.level = user->level;
    present.role = user->role;
    present.seatIndex = user->seatIndex;
    present.micState = user->micState;
    present.gender = user->gender;
    present.platform = user->platform;
    present.nickname = user->nickname;
    present.nicknameW = user->nicknameW;
    present.avatar = user->avatar;
    present.seal = user->seal;
    // The caller's object is consumed even when the present one is kept, so callers must use the
    // returned pointer.
    pool_.Give(std::move(user));
    return &present;
}

bool RoomUsers::RemoveUser(std::int32_t userId) {
    auto it = users_.find(userId);
    if (it == users_.end()) return false;
    // The object is moved into the pool before the erase, while the iterator is still valid.
    pool_.Give(std::move(it->second));
    users_.erase(it);
    return true;
}

void RoomUsers::ReleaseAll() {
    // Each object is moved out before clear, so the map's destruction frees nothing; the pool
    // keeps them all.
    for (auto& entry : users_) pool_.Give(std::move(entry.second));
    users_.clear();
}

RoomUser* RoomUsers::Find(std::int32_t userId) {
    auto it = users_.find(userId);
    return it == users_.end() ? nullptr : it->second.get();
}

const RoomUser* RoomUsers::Find(std::int32_t userId) const {
    auto it = users_.find(userId);
    return it == users_.end() ? nullptr : it->second.get();
}

std::vector<std::int32_t> RoomUsers::Ids() const {
    std::vector<std::int32_t> ids;
    ids.reserve(users_.size());
    for (const auto& entry : users_) ids.push_back(entry.first);
    return ids;
}

MemberCounters CountListedMembers(const RoomUsers& users, std::int32_t selfId) {
    const RoomUser* self = users.Find(selfId);
    // When the viewer is not in the room yet he counts as no manager, which decides what the
    // stealth rule lets him see.
    const std::int32_t selfAdmin = self ? self->admin : kAdminNone;
    MemberCounters counters;
    for (const auto& entry : users.All()) {
        const RoomUser& user = *entry.second;
        if (!ListedFor(user.stealth, user.userId, selfId, IsManagerType(selfAdmin))) continue;
        ++counters.members;
        // A user is counted as a manager only once the stealth rule has already listed him.
        if (user.admin >= 0) ++counters.managers;
    }
    return counters;
}

// ---- member menu --------------------------------------------------------------------------------------------

const std::vector<std::string>& MemberMenuItems() {
    static const std::vector<std::string> items = {
        "member_copy",          "member_checkpublic1",  "member_checkpublic2", "member_checkpublic3",
        "member_checkprivate",  "member_upsecretmic",   "member_openvideo",    "member_checkdownmic",
        "member_inviterlink",   "member_kickoutroom",   "member_setbanned5",   "member_cancelbinned",
        "member_setmanagement", "member_delmanagement", "member_setseal",      "member_delseal",
    };
    return items;
}

std::map<std::string, bool> MemberMenuEnabling(const RoomUser& target, const RoomUser* self, std::int32_t selfId) {
    const std::uint32_t state = target.micState & kMicBits;
    const std::uint32_t selfState = self ? (self->micState & kMicBits) : 0;
    // onSeat needs exactly one of the three seat bits alone; e.g. state 9 (public plus phone) is
    // not onSeat, so the seat-taking items stay enabled.
    const bool onSeat = state == kMicPublic || state == kMicPrivate || state == kMicSecret;
    const bool isSelf = target.userId == selfId;
    std::map<std::string, bool> enabled;
    for (const char* item : {"member_checkpublic1", "member_checkpublic2", "member_checkpublic3", "member_checkprivate",
                             "member_upsecretmic"})
        enabled[item] = !onSeat;
    enabled["member_copy"] = true;
    // Any private or secret bit is enough, e.g. state 6 enables it.
    enabled["member_openvideo"] = (state & (kMicPrivate | kMicSecret)) != 0;
    enabled["member_checkdownmic"] = true;
    // Inviting needs the viewer to hold exactly a public seat and the target to have no seat bits
    // at all.
    enabled["member_inviterlink"] = !isSelf && selfState == kMicPublic && state == 0;
    for (const char* item : {"member_kickoutroom", "member_setbanned5", "member_cancelbinned", "member_setmanagement",
                             "member_delmanagement", "member_setseal"})
        enabled[item] = !isSelf;
    // Every item of MemberMenuItems gets an entry; removing a seal needs the target to have one.
    enabled["member_delseal"] = !target.seal.empty();
    return enabled;
}

namespace {

// A strictly decimal, positive user id; 0 for anything else.
std::int32_t ParseUserId(const std::string& text) {
    // More than ten characters cannot fit an int32, and the digit loop refuses signs and spaces,
    // so atoll only sees plain digits.
    if (text.empty() || text.size() > 10) return 0;
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    long long value = std::atoll(text.c_str());
    // e.g. "2147483648" and "0" both give 0, while "007" gives 7.
    return value > 0 && value <= 0x7fffffff ? static_cast<std::int32_t>(value) : 0;
}

MemberCommand Request(int type, std::int32_t roomId) {
    MemberCommand command;
    command.kind = MemberCommand::kRequest;
    command.type = type;
    // Every request carries the room id in decimal as its serial.
    command.data.szSerial.Set(std::to_string(roomId));
    return command;
}

MemberCommand Force(std::int32_t roomId, const std::string& target, int seatIndex, int micType) {
    MemberCommand command = Request(REQ_ROOM_FORCE, roomId);
    command.data.szAccount.Set(target);
    command.data.nValue1 = seatIndex;
    command.data.nValue2 = micType;
    return command;
}

MemberCommand Hint(const std::string& text) {
    MemberCommand command;
    command.kind = MemberCommand::kHint;
    command.text = text;
    return command;
}

}  // namespace

MemberCommand BuildMemberCommand(const std::string& item, const std::string& userData, std::int32_t roomId,
                                 std::int32_t selfId, const RoomUser* self) {
    MemberCommand none;
    const std::int32_t targetId = ParseUserId(userData);
    if (targetId == 0) return none;
    // The target is rebuilt from the parsed id, so "007" is sent as "7".
    const std::string target = std::to_string(targetId);
    const bool isSelf = targetId == selfId;

    if (item == "member_copy") {
        MemberCommand command;
        command.kind = MemberCommand::kCopy;
        command.text = target;
        return command;
    }
    // Public seats 1 to 3 are seat indices 0 to 2 with mic type 1; private is type 2 and secret
    // type 3, both at seat 0.
    if (item == "member_checkpublic1") return Force(roomId, target, 0, 1);
    if (item == "member_checkpublic2") return Force(roomId, target, 1, 1);
    if (item == "member_checkpublic3") return Force(roomId, target, 2, 1);
    if (item == "member_checkprivate") return Force(roomId, target, 0, 2);
    if (item == "member_upsecretmic") return Force(roomId, target, 0, 3);
    // Seat -1 with type 1 asks the service to take the target off his seat.
    if (item == "member_checkdownmic") return Force(roomId, target, -1, 1);
    if (item == "member_openvideo") {
        MemberCommand command;
        command.kind = MemberCommand::kOpenVideo;
        command.text = target;
        return command;
    }
    if (item == "member_kickoutroom") {
        if (isSelf) return Hint("不能自已踢自已");
        MemberCommand command = Request(REQ_ROOM_KICKOUT, roomId);
        command.data.szAccount.Set(target);
        // The target travels twice, as text in szAccount and as the number in nValue2.
        command.data.nValue2 = targetId;
        return command;
    }
    if (item == "member_inviterlink") {
        // Refused unless the viewer sits exactly on a public seat; the same hint also covers
        // inviting oneself.
        if (!self || (self->micState & kMicBits) != kMicPublic || isSelf) return Hint("请先上公麦。");
        MemberCommand command = Request(REQ_ROOM_LINK_MIC, roomId);
        command.data.szAccount.Set(target);
        // The viewer's own seat index tells the service which public seat the link joins.
        command.data.nValue1 = self->seatIndex;
        return command;
    }
    if (item == "member_setbanned5" || item == "member_cancelbinned") {
        const bool set = item == "member_setbanned5";
        // Banning oneself returns kNone with no hint, while lifting one's own ban is still sent.
        if (set && isSelf) return none;
        MemberCommand command = Request(REQ_ROOM_SET_BANNED, roomId);
        // nValue1 0 sets a ban for kMenuBanMinutes (5); 1 lifts it, with 0 minutes.
        command.data.nValue1 = set ? 0 : 1;
        command.data.nValue2 = set ? kMenuBanMinutes : 0;
        command.data.szText.Set(target);
        return command;
    }
    if (item == "member_setmanagement" || item == "member_delmanagement") {
        MemberCommand command = Request(REQ_ROOM_MANAGEMENT, roomId);
        // The same request sets or clears the manager type, picked by the item.
        command.data.nValue1 = item == "member_setmanagement" ? kAdminManager : kAdminNone;
        command.data.nValue2 = kAdminManager;  // the kind: room manager
        command.data.szText.Set(target);
        return command;
    }
    if (item == "member_setseal") {
        MemberCommand command;
        command.kind = MemberCommand::kSealPicker;
        command.text = target;
        return command;
    }
    if (item == "member_delseal") {
        MemberCommand command = Request(REQ_ROOM_SEAL, roomId);
        // nValue1 0 removes the seal; setting one goes through the picker, which sends 1 with the
        // seal's name.
        command.data.nValue1 = 0;
        command.data.szParam.Set(target);
        return command;
    }
    return none;
}

bool IsSealFileName(const std::string& name, const std::string& sealFolder) {
    // Cheap text checks run before the file lookup; a leading dot or any ".." is refused, e.g.
    // "..x.bmp".
    if (name.empty() || name.size() > 64 || name[0] == '.' || name.find("..") != std::string::npos) return false;
    // Bytes are read unsigned, so UTF-8 bytes above 0x7f pass and only the listed ASCII characters
    // are refused, e.g. "a/b.bmp" fails on '/'.
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == ':' || c == '"' || c == '<' || c == '>' || c == '\'')
            return false;
    return platform::FileExists(sealFolder + "/" + name);
}
