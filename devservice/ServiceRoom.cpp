// Entering and leaving rooms, the summary, chat, and the room administration requests.
#include "DevLog.h"
#include "Service.h"

namespace lhdev {

namespace {

// Seal names are picture file names of the client's seal folder.
bool ValidSealName(const std::string& s) {
    // Rejects empty names, names over 64 bytes and names containing "..". The loop below also
    // rejects slashes, backslashes and control bytes, so the name can only point at a file
    // directly inside the seal folder.
    if (s.empty() || s.size() > 64 || s.find("..") != std::string::npos) return false;
    for (char c : s)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

// Builds the member record clients show. Profile fields come from the stored user, while stealth
// and seal come from the live presence in this room. With serial 0, admin is -1; otherwise it is
// the store's manager type for the room. platform and robot are always "pc" and false.
Json::Value Service::MemberJson(const User& u, int64_t serial, const Presence& p) {
    Json::Value m;
    m["account"] = std::to_string(u.id);
    m["alias"] = u.alias;
    m["nickname"] = u.nickname;
    m["avatar"] = FileUrl(u.avatar);
    m["platform"] = "pc";
    m["admin"] = serial ? store_.ManagerType(serial, u.id) : -1;
    m["role"] = u.role;
    m["level"] = u.level;
    m["gender"] = u.gender;
    m["robot"] = false;
    m["throne"] = u.throne;
    m["stealth"] = p.stealth;
    m["certified"] = u.certified != 0;
    m["vip"] = u.vip != 0;
    m["seal"] = p.seal;
    m["garage"] = u.garage;
    return m;
}

// The "public" array holds occupied pub seats as indexes 0 to 2 and link seats as 3 to 5, so
// link[1] appears as index 4. Private and secret seats are listed with index -1. A zero user id
// marks an empty seat and is skipped.
Json::Value Service::SeatsJson(const RoomState& room) {
    Json::Value seats;
    seats["public"] = Json::arrayValue;
    seats["private"] = Json::arrayValue;
    seats["secret"] = Json::arrayValue;
    auto seat = [&](int64_t user, int index) {
        Json::Value s;
        s["account"] = std::to_string(user);
        s["index"] = index;
        auto p = room.members.find(user);
        // Camera and mic are read from the holder's presence, or 0 if that user is no longer a
        // member.
        s["camera"] = p == room.members.end() ? 0 : p->second.camera;
        s["mic"] = p == room.members.end() ? 0 : p->second.mic;
        return s;
    };
    for (int i = 0; i < 3; ++i) {
        if (room.pub[i]) seats["public"].append(seat(room.pub[i], i));
        if (room.link[i]) seats["public"].append(seat(room.link[i], 3 + i));
    }
    for (int64_t u : room.priv) seats["private"].append(seat(u, -1));
    for (int64_t u : room.secret) seats["secret"].append(seat(u, -1));
    return seats;
}

// Counts the members who are not in stealth; the lobby and the member-count event both use this
// number.
int Service::VisibleCount(const RoomState& room) {
    int n = 0;
    for (const auto& [user, p] : room.members)
        if (!p.stealth) ++n;
    return n;
}

// Returns the room's live state only if the user is one of its members, otherwise nullptr. The
// pointer refers into rooms_ and must not be used after that room's entry is erased.
Service::RoomState* Service::Joined(int64_t serial, int64_t user) {
    auto it = rooms_.find(serial);
    if (it == rooms_.end() || !it->second.members.count(user)) return nullptr;
    return &it->second;
}

Service::RoomState& Service::RequireJoined(int64_t serial, int64_t user) {
    RoomState* room = Joined(serial, user);
    if (!room) throw ApiError{kForbidden, "您不在该房间"};
    return *room;
}

Room Service::RequireRoom(int64_t serial) {
    auto room = store_.RoomBySerial(serial);
    if (!room) throw ApiError{kNotFound, "房间不存在"};
    return *room;
}

// Rights are compared by order, and the right actually held is returned. Callers then require a
// target's right to be strictly below their own.
RoomRight Service::RequireRight(int64_t serial, int64_t user, RoomRight right) {
    RoomRight held = store_.RightIn(serial, user);
    if (held < right) throw ApiError{kForbidden, "没有权限"};
    return held;
}

// A ban counts only while its until time is later than now. With no row the query yields 0, which
// never counts as banned.
bool Service::Banned(int64_t serial, int64_t user) {
    return store_.db().ScalarInt(0, "SELECT until FROM room_bans WHERE serial=? AND account=?", serial, user) >
           UnixNow();
}

// The checks run in a fixed order: room exists, push channel bound to this user, blacklist,
// password, stealth permission, then the room limit. Only then is the member added and announced.
// Any failure throws before the user is added.
ApiResult Service::RoomJoin(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    std::string client = r.form.RequireStr("client", 64);
    std::string password = r.form.Str("passwd");
    bool stealth = r.form.Str("stealth") == "true";
    Room room = RequireRoom(serial);
    auto cit = clients_.find(client);
    auto uc = userConn_.find(user);
    // The client id in the form must be the connection bound to this user, so room events reach
    // the user who is joining.
    if (cit == clients_.end() || uc == userConn_.end() || uc->second != cit->second)
        throw ApiError{kNotLoggedIn, "推送通道未绑定"};
    User u = RequireUser(user);
    RoomRight right = store_.RightIn(serial, user);
    if (store_.db().ScalarInt(0, "SELECT COUNT(*) FROM room_blacklist WHERE serial=? AND account=?", serial, user))
        throw ApiError{kForbidden, "您已被该房间拉黑"};
    // A right of at least kManager skips the password. Others need a non-empty password that
    // matches the stored hash.
    if (room.locked && right < RoomRight::kManager) {
        auto hash = store_.RoomPassword(serial);
        if (password.empty() || !hash || !VerifyPassword(password, *hash)) throw ApiError{kWrongSecret, "房间密码错误"};
    }
    if (stealth && !u.vip && right < RoomRight::kManager) throw ApiError{kForbidden, "没有隐身进入的权限"};
    // operator[] creates the room state. If the limit check then fails and nobody else is inside,
    // the new entry is erased so no empty state is left behind.
    RoomState& state = rooms_[serial];
    // Entering a room the user is already in only updates stealth. It sends no announcement and
    // skips the limit check.
    if (state.members.count(user)) {
        state.members[user].stealth = stealth;
    } else {
        int joined = 0;
        // For example, a level whose room_limit is 3, or one with no levels row (which gives 3),
        // refuses a fourth room while the user is already in three.
        for (const auto& [s, rs] : rooms_)
            if (rs.members.count(user)) ++joined;
        int64_t limit =
            store_.db().ScalarInt(3, "SELECT room_limit FROM levels WHERE role=? AND level=?", kRoleUser, u.level);
        if (joined >= limit) {
            if (state.members.empty()) rooms_.erase(serial);
            throw ApiError{kForbidden, "同时进入的房间数已达上限"};
        }
        Presence p;
        p.stealth = stealth;
        state.members[user] = p;
        Json::Value ev = MemberJson(u, serial, p);
        ev["msgType"] = 100;
        ev["subType"] = 0;
        ev["serial"] = static_cast<Json::Int64>(serial);
        ev["stealth"] = stealth ? "true" : "false";
        SendToRoom(serial, ev, stealth ? user : 0);
        SendMemberCount(serial, state);
    }
    // The seat snapshot goes only to the joining user, on first and repeated entries alike.
    Json::Value snapshot = SeatsJson(state);
    snapshot["msgType"] = 103;
    snapshot["subType"] = 0;
    snapshot["serial"] = static_cast<Json::Int64>(serial);
    SendToUser(user, snapshot);
    ++joins_[serial][user];
    Logf("room", "user %lld joined room %lld%s", static_cast<long long>(user), static_cast<long long>(serial),
         stealth ? " (stealth)" : "");
    ApiResult res;
    res.data["serial"] = static_cast<Json::Int64>(serial);
    res.data["name"] = room.name;
    res.data["stealth"] = stealth;
    res.msg = "进入房间成功";
    return res;
}

// Frees the user's seat and drops any link invites or secret requests that involve the user. It
// then announces the exit: 108 with actor and target for a kick, 107 for leaving. Finally it
// removes the member and drops the room state once it is empty. Stealth is read before the erase
// because the presence is gone afterwards.
void Service::RemoveFromRoom(int64_t serial, int64_t user, const char* why, int64_t kickedBy) {
    auto it = rooms_.find(serial);
    if (it == rooms_.end() || !it->second.members.count(user)) return;
    RoomState& room = it->second;
    // For a plain leave, the user is passed as the one who released the seat.
    ReleaseSeat(serial, room, user, kickedBy ? kickedBy : user);
    for (auto inv = room.linkInvites.begin(); inv != room.linkInvites.end();)
        inv = (inv->second.first == user || inv->second.second == user) ? room.linkInvites.erase(inv) : std::next(inv);
    for (auto ask = room.secretAsks.begin(); ask != room.secretAsks.end();)
        ask = (ask->first == user || ask->second == user) ? room.secretAsks.erase(ask) : std::next(ask);
    bool stealth = room.members[user].stealth;
    if (kickedBy) {
        auto actor = store_.UserById(kickedBy);
        auto target = store_.UserById(user);
        Json::Value ev = RoomEvent(108, 0, serial);
        ev["from"]["account"] = std::to_string(kickedBy);
        ev["from"]["nickname"] = actor ? actor->nickname : "";
        ev["to"]["account"] = std::to_string(user);
        ev["to"]["nickname"] = target ? target->nickname : "";
        SendToRoom(serial, ev, stealth ? user : 0);
    } else {
        Json::Value ev = RoomEvent(107, 0, serial);
        ev["account"] = std::to_string(user);
        SendToRoom(serial, ev, stealth ? user : 0);
    }
    room.members.erase(user);
    Logf("room", "user %lld left room %lld (%s)", static_cast<long long>(user), static_cast<long long>(serial), why);
    if (room.members.empty()) {
        // Erasing the entry invalidates room, so the function must return here.
        rooms_.erase(it);
        return;
    }
    SendMemberCount(serial, room);
}

void Service::SendMemberCount(int64_t serial, const RoomState& room) {
    Json::Value count = RoomEvent(11, 1, serial);
    count["count"] = VisibleCount(room);
    SendToRoom(serial, count);
}

// The serials are collected first because RemoveFromRoom can erase rooms_ entries, which would
// break a loop running over rooms_.
void Service::LeaveAllRooms(int64_t user, const char* why) {
    std::vector<int64_t> serials;
    for (const auto& [serial, room] : rooms_)
        if (room.members.count(user)) serials.push_back(serial);
    for (int64_t serial : serials) RemoveFromRoom(serial, user, why);
}

ApiResult Service::RoomLeave(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    RequireJoined(serial, user);
    RemoveFromRoom(serial, user, "left");
    return {};
}

ApiResult Service::RoomSummary(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The path is <serial>/<uuid>, and only a member of the room gets its summary.
    if (r.pathArgs.size() < 2) throw ApiError{kBadRequest, "bad path"};
    int64_t user = Auth(r.pathArgs[1]);
    int64_t serial = 0;
    if (!ParseInt(r.pathArgs[0], &serial)) throw ApiError{kBadRequest, "bad serial"};
    RoomState& state = RequireJoined(serial, user);
    Room room = RequireRoom(serial);
    ApiResult res;
    Json::Value& d = res.data;
    d["serial"] = static_cast<Json::Int64>(serial);
    d["name"] = room.name;
    d["greetings"] = room.greetings;
    d["intro"] = room.intro;
    d["notice"] = room.notice;
    d["thumb"] = FileUrl(room.thumb);
    d["settings"] = room.settings;
    d["media"] = room.media;
    d["lock"] = room.locked;
    d["owner"] = std::to_string(room.owner);
    d["blacklist"] = Json::arrayValue;
    {
        Stmt s(store_.db().Handle(), "SELECT account FROM room_blacklist WHERE serial=? ORDER BY account");
        s.Bind(1, serial);
        while (s.Step()) d["blacklist"].append(std::to_string(s.Int(0)));
    }
    d["admin"] = Json::arrayValue;
    // The owner is always listed first with role 0, followed by the stored managers with their
    // roles.
    Json::Value owner;
    owner["account"] = std::to_string(room.owner);
    owner["role"] = 0;
    d["admin"].append(owner);
    for (const auto& [account, role] : store_.Managers(serial)) {
        Json::Value m;
        m["account"] = std::to_string(account);
        m["role"] = role;
        d["admin"].append(m);
    }
    d["member"] = Json::arrayValue;
    bool seesHidden = SeesHidden(serial, user);
    for (const auto& [member, p] : state.members) {
        // Stealth members are left out unless the member is the caller or the caller sees hidden
        // users.
        if (p.stealth && member != user && !seesHidden) continue;
        if (auto u = store_.UserById(member)) d["member"].append(MemberJson(*u, serial, p));
    }
    d["seats"] = SeatsJson(state);
    return res;
}

ApiResult Service::RoomWelcome(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    // Both the sender and the addressee must be in the room; the welcome event goes to the whole
    // room.
    int64_t account = r.form.RequireInt("account", 1, INT64_MAX);
    RequireJoined(serial, user);
    if (!Joined(serial, account)) throw ApiError{kNotFound, "对方不在房间"};
    Json::Value ev = RoomEvent(102, 2, serial);
    ev["from"] = std::to_string(user);
    ev["to"] = std::to_string(account);
    SendToRoom(serial, ev);
    return {};
}

ApiResult Service::DeviceFind(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t status = r.form.RequireInt("status", -1, 1000);
    RoomState& room = RequireJoined(serial, user);
    // Any status above 0 counts as camera on; -1 and 0 count as off.
    room.members[user].camera = status > 0 ? 1 : 0;
    return {};
}

ApiResult Service::DeviceStatus(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t category = r.form.RequireInt("category", 1, 2);
    int64_t status = r.form.Int("status", 0, -1, 1000);
    RoomState& room = RequireJoined(serial, user);
    (category == 1 ? room.members[user].mic : room.members[user].camera) = status > 0 ? 1 : 0;
    return {};
}

ApiResult Service::RoomKickout(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    RequireJoined(serial, user);
    RoomRight mine = RequireRight(serial, user, RoomRight::kManager);
    if (target == user) throw ApiError{kBadRequest, "不能踢出自己"};
    if (!Joined(serial, target)) throw ApiError{kNotFound, "对方不在房间"};
    // The target's right must be strictly below the caller's, so a manager cannot kick another
    // manager or the owner.
    if (store_.RightIn(serial, target) >= mine) throw ApiError{kForbidden, "不能踢出该用户"};
    RemoveFromRoom(serial, target, "kicked", user);
    return {};
}

// Checks in this order: sender in room, content of 1 to 4096 bytes of valid UTF-8, sender not
// banned, not talking to himself, addressee present. An addressee of 0 means everyone.
void Service::SendChat(int64_t serial, int64_t from, int64_t to, bool whisper, int subType, int intent,
                       const std::string& content) {
    // RequireJoined throws if the sender is not in the room, so the presence is always read from
    // an actual member.
    const bool hidden = RequireJoined(serial, from).members[from].stealth;
    if (content.empty() || content.size() > 4096) throw ApiError{kBadRequest, "bad content"};
    if (!IsCleanUtf8(content)) throw ApiError{kBadRequest, "bad content: not valid UTF-8"};
    if (Banned(serial, from)) throw ApiError{kForbidden, "您已被禁言"};
    if (to == from) throw ApiError{kBadRequest, "不能自己对自己说话"};
    if (to && !Joined(serial, to)) throw ApiError{kNotFound, "对方不在房间"};
    // A member who does not see hidden users knows nothing of a hidden sender and could not show his line: a
    // hidden user whispers only to those who see him (the room's managers) and speaks publicly once he shows
    // himself. Colour words name nobody's profile and stay open to him.
    if (subType == 0 && hidden) {
        if (!whisper || !to) throw ApiError{kForbidden, "隐身状态下不能公开发言"};
        if (!SeesHidden(serial, to)) throw ApiError{kForbidden, "隐身状态下只能与房间管理私聊"};
    }
    User sender = RequireUser(from);
    Json::Value ev = RoomEvent(106, subType, serial);
    ev["from"] = UserRef(sender);
    if (to) {
        ev["to"] = UserRef(RequireUser(to));
    } else {
        ev["to"]["account"] = "0";
        ev["to"]["nickname"] = "大家";
    }
    // A whisper needs an addressee; whisper with addressee 0 goes out as a public line.
    whisper = whisper && to;
    ev["whisper"] = whisper ? "1" : "0";
    ev["intent"] = intent;
    ev["type"] = 1;
    ev["at"] = 0;
    ev["content"] = content;
    Logf("chat", "room %lld: %lld -> %lld%s, %zu bytes", static_cast<long long>(serial), static_cast<long long>(from),
         static_cast<long long>(to), whisper ? " (whisper)" : "", content.size());
    if (whisper) {
        // A whisper reaches its addressee, and its sender sees his own line come back.
        SendToUser(to, ev);
        SendToUser(from, ev);
    } else {
        SendToRoom(serial, ev);
    }
}

void Service::ChatFromPush(int64_t user, const Json::Value& msg) {
    if (!msg["content"].isString()) throw ApiError{kBadRequest, "bad field content"};
    // content must be a JSON string. The numeric fields are read with range limits, and sender
    // membership is checked inside SendChat.
    SendChat(JsonInt(msg, "serial", 0, 0, INT64_MAX), user, JsonInt(msg, "account", 0, 0, INT64_MAX),
             JsonInt(msg, "whisper", 0, INT32_MIN, INT32_MAX) != 0,
             static_cast<int>(JsonInt(msg, "subType", 0, INT32_MIN, INT32_MAX)),
             static_cast<int>(JsonInt(msg, "intent", 0, INT32_MIN, INT32_MAX)), msg["content"].asString());
}

ApiResult Service::RoomSay(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    // "type" 2 is a colour word: it goes out as chat subType 2, every other line as subType 0.
    int subType = r.form.Int("type", 1, INT32_MIN, INT32_MAX) == 2 ? 2 : 0;
    // whisper is accepted only as 0 or 1, and content is limited to 4096 bytes, matching
    // SendChat's own limit.
    SendChat(r.form.RequireInt("serial", 1), user, r.form.Int("account", 0, 0, INT64_MAX),
             r.form.Int("whisper", 0, 0, 1) != 0, subType, static_cast<int>(r.form.Int("intent", 0)),
             r.form.RequireStr("content", 4096));
    return {};
}

ApiResult Service::RoomBan(const ApiRequest& r, bool set) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    // expire is in minutes, from -1 up to 30 days. Values of 0 and -1 become 5 minutes. For
    // example, expire 10 stores until = now + 600.
    int64_t minutes = r.form.Int("expire", 0, -1, 60 * 24 * 30);
    RoomRight mine = RequireRight(serial, user, RoomRight::kManager);
    if (target == user) throw ApiError{kBadRequest, "不能禁言自己"};
    if (!store_.UserById(target)) throw ApiError{kNotFound, "用户不存在"};
    if (set) {
        if (store_.RightIn(serial, target) >= mine) throw ApiError{kForbidden, "不能禁言该用户"};
        if (minutes <= 0) minutes = 5;
        // Banning someone already banned replaces the old end time instead of adding a second row.
        store_.db().Run(
            "INSERT INTO room_bans(serial, account, until) VALUES(?,?,?) "
            "ON CONFLICT(serial, account) DO UPDATE SET until=excluded.until",
            serial, target, UnixNow() + minutes * 60);
    } else {
        store_.db().Run("DELETE FROM room_bans WHERE serial=? AND account=?", serial, target);
    }
    Logf("room", "room %lld: user %lld %s user %lld", static_cast<long long>(serial), static_cast<long long>(user),
         set ? "banned" : "unbanned", static_cast<long long>(target));
    ApiResult res;
    res.data["account"] = std::to_string(target);
    // An unban reports expire 0.
    res.data["expire"] = static_cast<Json::Int64>(set ? minutes : 0);
    return res;
}

// op 0 lists the managers, for room members or managers only. op > 0 sets a target's role to 1 or
// 2. op < 0 removes the target and reports role -1. Only the owner may change roles, and the owner
// entry, manager type 0, cannot be changed.
ApiResult Service::RoomManagement(const ApiRequest& r, int op) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    RequireRoom(serial);
    ApiResult res;
    if (op == 0) {
        if (!Joined(serial, user)) RequireRight(serial, user, RoomRight::kManager);
        res.data = Json::arrayValue;
        for (const auto& [account, role] : store_.Managers(serial)) {
            Json::Value m;
            m["account"] = std::to_string(account);
            m["role"] = role;
            if (auto u = store_.UserById(account)) m["nickname"] = u->nickname;
            res.data.append(m);
        }
        return res;
    }
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    int64_t role = op > 0 ? r.form.RequireInt("role", 1, 2) : -1;
    RequireRight(serial, user, RoomRight::kOwner);
    if (!store_.UserById(target)) throw ApiError{kNotFound, "用户不存在"};
    if (store_.ManagerType(serial, target) == 0) throw ApiError{kForbidden, "不能修改房主"};
    if (op > 0) {
        store_.db().Run(
            "INSERT INTO room_managers(serial, account, role) VALUES(?,?,?) "
            "ON CONFLICT(serial, account) DO UPDATE SET role=excluded.role",
            serial, target, role);
    } else {
        store_.db().Run("DELETE FROM room_managers WHERE serial=? AND account=?", serial, target);
    }
    Json::Value ev = RoomEvent(101, 4, serial);
    ev["account"] = std::to_string(target);
    ev["role"] = std::to_string(role);
    SendToRoom(serial, ev);
    res.data["account"] = std::to_string(target);
    res.data["role"] = static_cast<Json::Int64>(role);
    return res;
}

ApiResult Service::RoomSeal(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    int64_t action = r.form.RequireInt("action", 0, 1);
    std::string seal = r.form.Str("content");
    RequireJoined(serial, user);
    RequireRight(serial, user, RoomRight::kManager);
    RoomState* room = Joined(serial, target);
    if (!room) throw ApiError{kNotFound, "对方不在房间"};
    // action 1 puts a seal on the target (event subType 1); action 0 clears it (subType 2).
    Json::Value ev = RoomEvent(113, action == 1 ? 1 : 2, serial);
    if (action == 1) {
        if (!ValidSealName(seal)) throw ApiError{kBadRequest, "bad field content"};
        room->members[target].seal = seal;
        ev["from"]["account"] = std::to_string(user);
        ev["to"]["account"] = std::to_string(target);
        ev["seal"] = seal;
    } else {
        room->members[target].seal.clear();
        ev["account"] = std::to_string(target);
    }
    SendToRoom(serial, ev);
    return {};
}

ApiResult Service::RoomInfo(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    std::string name = r.form.RequireStr("name", 32);
    std::string password = r.form.Str("passwd");
    std::string settings = r.form.Str("settings");
    if (password.size() > 32 || !IsCleanUtf8(password)) throw ApiError{kBadRequest, "bad field passwd"};
    for (char c : settings)
        if (c < '1' || c > '5' || settings.size() > 5) throw ApiError{kBadRequest, "bad field settings"};
    RequireRoom(serial);
    RequireRight(serial, user, RoomRight::kOwner);
    store_.SetRoomInfo(serial, name, password, settings);
    Json::Value ev = RoomEvent(101, 5, serial);
    ev["name"] = name;
    // The lock flag sent to the room follows whether a non-empty password was given.
    ev["lock"] = !password.empty();
    SendToRoom(serial, ev);
    return {};
}

ApiResult Service::RoomGreetings(const ApiRequest& r) { return SetRoomText(r, "greetings", 1024, 6); }

ApiResult Service::RoomNotice(const ApiRequest& r) { return SetRoomText(r, "notice", 2048, 7); }

// Greetings allow 1024 bytes and go out as event subType 6; notices allow 2048 bytes and use
// subType 7. Empty content is accepted. Only managers and above may set them.
ApiResult Service::SetRoomText(const ApiRequest& r, const char* column, size_t maxLen, int subType) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    std::string content = r.form.Str("content");
    if (content.size() > maxLen || !IsCleanUtf8(content)) throw ApiError{kBadRequest, "bad field content"};
    RequireRoom(serial);
    RequireRight(serial, user, RoomRight::kManager);
    store_.SetRoomText(serial, column, content);
    Json::Value ev = RoomEvent(101, subType, serial);
    ev["content"] = content;
    SendToRoom(serial, ev);
    return {};
}

// op 0 lists the blacklist oldest first, with nickname '' for users no longer stored. op 1 adds
// the target, and any other op removes the target. Adding needs a right strictly above the
// target's.
ApiResult Service::RoomBlacklist(const ApiRequest& r, int op) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    RequireRoom(serial);
    RoomRight mine = RequireRight(serial, user, RoomRight::kManager);
    ApiResult res;
    if (op == 0) {
        res.data = Json::arrayValue;
        Stmt s(store_.db().Handle(),
               "SELECT b.account, IFNULL(u.nickname,''), b.created FROM room_blacklist b LEFT JOIN users u "
               "ON u.id=b.account WHERE b.serial=? ORDER BY b.created");
        s.Bind(1, serial);
        while (s.Step()) {
            Json::Value e;
            e["account"] = std::to_string(s.Int(0));
            e["nickname"] = s.Text(1);
            e["created"] = static_cast<Json::Int64>(s.Int(2));
            res.data.append(e);
        }
        return res;
    }
    int64_t target = r.form.RequireInt("account", 1, INT64_MAX);
    if (op == 1) {
        if (target == user) throw ApiError{kBadRequest, "不能拉黑自己"};
        if (!store_.UserById(target)) throw ApiError{kNotFound, "用户不存在"};
        if (store_.RightIn(serial, target) >= mine) throw ApiError{kForbidden, "不能拉黑该用户"};
        // INSERT OR IGNORE keeps the first created time when the target is already listed.
        store_.db().Run("INSERT OR IGNORE INTO room_blacklist(serial, account, created) VALUES(?,?,?)", serial, target,
                        UnixNow());
        // A blacklisted target who is in the room is removed as a kick by the caller, so the room
        // sees the 108 event.
        if (Joined(serial, target)) RemoveFromRoom(serial, target, "blacklisted", user);
    } else {
        store_.db().Run("DELETE FROM room_blacklist WHERE serial=? AND account=?", serial, target);
    }
    res.data["account"] = std::to_string(target);
    return res;
}

}  // namespace lhdev
