// Mic seats: three public seats with a link seat each, private and secret seats; the server decides
// every change and announces it to the room.
#include <algorithm>

#include "DevLog.h"
#include "Password.h"
#include "Service.h"

namespace lhdev {

namespace {
// Caps checked by TakeSeat and ForceSeat before PlaceSeat, which never checks a size itself.
constexpr size_t kMaxPrivateSeats = 8;
constexpr size_t kMaxSecretSeats = 4;
}  // namespace

// Public and link slots are reported with a flat index: public 0 to 2, link 3 to 5, so a user on
// link[1] gets 4; private, secret and no seat leave -1. The index is written on every path, so
// callers must pass a valid pointer.
Service::SeatKind Service::SeatOf(const RoomState& room, int64_t user, int* index) {
    for (int i = 0; i < 3; ++i) {
        if (room.pub[i] == user) {
            *index = i;
            return kSeatPublic;
        }
        if (room.link[i] == user) {
            *index = 3 + i;
            return kSeatLink;
        }
    }
    *index = -1;
    if (std::find(room.priv.begin(), room.priv.end(), user) != room.priv.end()) return kSeatPrivate;
    if (std::find(room.secret.begin(), room.secret.end(), user) != room.secret.end()) return kSeatSecret;
    return kSeatNone;
}

// Announces one change to the whole room and logs it: action 1 means taken, 0 left; account and
// actor go out as decimal strings.
void Service::SendSeatEvent(int64_t serial, SeatKind kind, int index, int64_t user, int action, int64_t actor) {
    Json::Value ev = RoomEvent(103, static_cast<int>(kind), serial);
    ev["account"] = std::to_string(user);
    ev["index"] = index;
    ev["action"] = action;
    ev["from"] = std::to_string(actor);
    SendToRoom(serial, ev);
    Logf("seat", "room %lld: user %lld %s seat kind %d index %d (by %lld)", static_cast<long long>(serial),
         static_cast<long long>(user), action ? "takes" : "leaves", static_cast<int>(kind), index,
         static_cast<long long>(actor));
}

// Clears whatever seat the user holds and announces it with actor as its cause; a user on no seat
// is ignored without any event.
void Service::ReleaseSeat(int64_t serial, RoomState& room, int64_t user, int64_t actor) {
    int index = -1;
    SeatKind kind = SeatOf(room, user, &index);
    switch (kind) {
        case kSeatNone:
            return;
        case kSeatPublic:
            room.pub[index] = 0;
            SendSeatEvent(serial, kind, index, user, 0, actor);
            // A link seat hangs on its public seat and goes with it.
            if (int64_t linked = room.link[index]) {
                room.link[index] = 0;
                SendSeatEvent(serial, kSeatLink, 3 + index, linked, 0, actor);
            }
            // The public leave was already announced above, so falling through would announce it
            // twice.
            return;
        case kSeatLink:
            // Link slots come from SeatOf as 3 to 5, so subtracting 3 reaches the array slot.
            room.link[index - 3] = 0;
            break;
        case kSeatPrivate:
            room.priv.erase(std::remove(room.priv.begin(), room.priv.end(), user), room.priv.end());
            break;
        case kSeatSecret:
            room.secret.erase(std::remove(room.secret.begin(), room.secret.end(), user), room.secret.end());
            // Asks aimed at this user, the second of each pair as SecretSeat stores them, are
            // dropped, so a late response to one is refused.
            for (auto ask = room.secretAsks.begin(); ask != room.secretAsks.end();)
                ask = ask->second == user ? room.secretAsks.erase(ask) : std::next(ask);
            break;
    }
    SendSeatEvent(serial, kind, index, user, 0, actor);
}

// Checks neither occupancy nor caps, so callers must do both and release any seat the user held
// first. Private and secret seats reset index to -1, so a position passed by ForceSeat never
// reaches the event; kSeatNone sends nothing.
void Service::PlaceSeat(int64_t serial, RoomState& room, int64_t user, SeatKind kind, int index, int64_t actor) {
    switch (kind) {
        case kSeatPublic:
            room.pub[index] = user;
            break;
        case kSeatLink:
            room.link[index - 3] = user;
            break;
        case kSeatPrivate:
            room.priv.push_back(user);
            index = -1;
            break;
        case kSeatSecret:
            room.secret.push_back(user);
            index = -1;
            break;
        case kSeatNone:
            return;
    }
    SendSeatEvent(serial, kind, index, user, 1, actor);
}

namespace {

// Chooses the public seat: the asked one when free, else the first free one, else -1.
int FreePublicSeat(const int64_t (&pub)[3], int64_t asked) {
    // The range check comes before indexing, so -1 or any other out-of-range ask falls to the
    // scan; e.g. pub {0, 7, 0} asked 1 gives 0.
    if (asked >= 0 && asked < 3 && pub[asked] == 0) return static_cast<int>(asked);
    for (int i = 0; i < 3; ++i)
        if (pub[i] == 0) return i;
    return -1;
}

}  // namespace

ApiResult Service::TakeSeat(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t category = r.form.RequireInt("category", 1, 3);
    int64_t position = r.form.Int("position", -1, -1, 5);
    RoomState& room = RequireJoined(serial, user);
    int held = -1;
    // One seat per user: moving needs LeaveSeat first or ForceSeat.
    if (SeatOf(room, user, &held) != kSeatNone) throw ApiError{kConflict, "已经在麦上"};
    if (category == 1) {
        int index = FreePublicSeat(room.pub, position);
        if (index < 0) throw ApiError{kConflict, "没有空闲的公麦"};
        // A taken seat 0 to 2 is refused even when another is free; positions -1 and 3 to 5 take
        // the first free seat.
        if (position >= 0 && position < 3 && index != position) throw ApiError{kConflict, "该麦位已有人"};
        PlaceSeat(serial, room, user, kSeatPublic, index, user);
    } else if (category == 2) {
        if (room.priv.size() >= kMaxPrivateSeats) throw ApiError{kConflict, "私麦已满"};
        PlaceSeat(serial, room, user, kSeatPrivate, -1, user);
    } else {
        if (room.secret.size() >= kMaxSecretSeats) throw ApiError{kConflict, "密麦已满"};
        PlaceSeat(serial, room, user, kSeatSecret, -1, user);
    }
    return {};
}

ApiResult Service::LeaveSeat(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    r.form.Int("category", 0, 0, 6);
    RoomState& room = RequireJoined(serial, user);
    int held = -1;
    if (SeatOf(room, user, &held) == kSeatNone) throw ApiError{kConflict, "没有在麦上"};
    ReleaseSeat(serial, room, user, user);
    return {};
}

// Action 0 removes the target, action 1 places it. Acting on another account needs a manager
// right; acting on oneself needs none. Every check runs before any change, so a refused request
// leaves the seats untouched.
ApiResult Service::ForceSeat(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    int64_t action = r.form.RequireInt("action", 0, 1);
    RoomState& room = RequireJoined(serial, user);
    if (target != user) RequireRight(serial, user, RoomRight::kManager);
    if (!Joined(serial, target)) throw ApiError{kNotFound, "对方不在房间"};
    int held = -1;
    SeatKind current = SeatOf(room, target, &held);
    if (action == 0) {
        if (current == kSeatNone) throw ApiError{kConflict, "对方没有在麦上"};
        ReleaseSeat(serial, room, target, user);
        return {};
    }
    int64_t category = r.form.RequireInt("category", 1, 3);
    int64_t position = r.form.Int("position", 0, 0, 2);
    if (category == 1 && room.pub[position] != 0 && room.pub[position] != target)
        throw ApiError{kConflict, "该麦位已有人"};
    // A target already of this kind does not count against the cap, since releasing it frees its
    // own slot; with all 8 private seats full, moving one of those 8 still passes.
    if (category == 2 && current != kSeatPrivate && room.priv.size() >= kMaxPrivateSeats)
        throw ApiError{kConflict, "私麦已满"};
    if (category == 3 && current != kSeatSecret && room.secret.size() >= kMaxSecretSeats)
        throw ApiError{kConflict, "密麦已满"};
    // Releasing before placing keeps one seat per user; a public target also loses its link
    // partner.
    if (current != kSeatNone) ReleaseSeat(serial, room, target, user);
    SeatKind kind = category == 1 ? kSeatPublic : category == 2 ? kSeatPrivate : kSeatSecret;
    PlaceSeat(serial, room, target, kind, static_cast<int>(position), user);
    return {};
}

// Link seats fill by handshake: a public-seat holder invites a seatless member, who answers with
// the token. The invite reserves nothing, so the checks rerun on the answer, and of several open
// invites for one link seat the first accepted wins.
ApiResult Service::LinkMic(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    std::string action = r.form.RequireStr("action", 16);
    RoomState& room = RequireJoined(serial, user);
    int index = -1;
    if (action == "invite") {
        int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
        if (SeatOf(room, user, &index) != kSeatPublic) throw ApiError{kConflict, "请先上公麦"};
        if (!Joined(serial, target) || target == user) throw ApiError{kNotFound, "对方不在房间"};
        int other = -1;
        if (SeatOf(room, target, &other) != kSeatNone) throw ApiError{kConflict, "对方已经在麦上"};
        if (room.link[index]) throw ApiError{kConflict, "连麦位已有人"};
        std::string token = RandomHex(8);
        room.linkInvites[token] = {user, target};
        Json::Value ev = RoomEvent(110, 0, serial);
        ev["inviter"] = static_cast<Json::Int64>(user);
        ev["token"] = token;
        SendToUser(target, ev);
        ApiResult res;
        res.data["token"] = token;
        return res;
    }
    if (action != "response") throw ApiError{kBadRequest, "bad field action"};
    std::string token = r.form.RequireStr("token", 64);
    int64_t feedback = r.form.RequireInt("feedback", 0, 2);
    auto it = room.linkInvites.find(token);
    if (it == room.linkInvites.end() || it->second.second != user) throw ApiError{kNotFound, "邀请已失效"};
    int64_t inviter = it->second.first;
    // Removed before the accept checks, so any answer, even one refused below, uses the invite up.
    room.linkInvites.erase(it);
    // Feedback 1 accepts; 0 and 2 both decline and are reported to the inviter as 2.
    bool accepted = feedback == 1;
    if (accepted) {
        if (SeatOf(room, inviter, &index) != kSeatPublic) throw ApiError{kConflict, "对方已下麦"};
        int mine = -1;
        if (SeatOf(room, user, &mine) != kSeatNone) throw ApiError{kConflict, "已经在麦上"};
        if (room.link[index]) throw ApiError{kConflict, "连麦位已有人"};
        // index is the inviter's public seat, so 3 + index names the link slot above it.
        PlaceSeat(serial, room, user, kSeatLink, 3 + index, inviter);
    }
    Json::Value ev = RoomEvent(111, 2, serial);
    ev["from"]["account"] = std::to_string(user);
    ev["to"]["account"] = std::to_string(inviter);
    ev["feedback"] = accepted ? 1 : 2;
    SendToUser(inviter, ev);
    return {};
}

// An ask from user to other is stored as the pair {user, other}; a response only goes through when
// that asker's pair is still stored.
ApiResult Service::SecretSeat(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t other = r.form.RequireInt("account", 1, INT64_MAX);
    std::string action = r.form.RequireStr("action", 16);
    RoomState& room = RequireJoined(serial, user);
    bool ask = action == "ask";
    if (!ask && action != "response") throw ApiError{kBadRequest, "bad field action"};
    Json::Value ev = RoomEvent(111, ask ? 1 : 2, serial);
    ev["from"]["account"] = std::to_string(user);
    ev["to"]["account"] = std::to_string(other);
    if (ask) {
        int index = -1;
        if (!Joined(serial, other) || SeatOf(room, other, &index) != kSeatSecret)
            throw ApiError{kNotFound, "对方不在密麦上"};
        room.secretAsks.insert({user, other});
        SendToUser(other, ev);
        return {};
    }
    int64_t feedback = r.form.RequireInt("feedback", 0, 2);
    // Here other is the asker, so the pair is {other, user}; an ask never stored or already
    // answered is refused.
    if (!room.secretAsks.erase({other, user})) throw ApiError{kNotFound, "请求已失效"};
    ev["feedback"] = feedback == 1 ? 1 : 2;
    SendToUser(other, ev);
    return {};
}

}  // namespace lhdev
