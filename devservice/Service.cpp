/*
 * Connects the push server to the service's state. It maps each push connection to a random client
 * token and, once logged in, to a user, and delivers events to a connection, a user, a room or
 * everybody. It handles incoming client messages, keeps login sessions in memory with a sessions
 * table behind them, and answers the control interface. The public entry points take the recursive
 * mu_, so handlers running on the push dispatch thread and other callers are serialized. Nested
 * calls within the same thread may take mu_ again.
 */
#include "Service.h"

#include "DevLog.h"
#include "Password.h"

namespace lhdev {

// Sessions are loaded while the service is constructed, so Auth can accept sessions from the last
// run from the first request on.
Service::Service(Store& store, ServiceConfig config) : store_(store), config_(std::move(config)) { LoadSessions(); }

// An empty path yields an empty URL rather than the bare files prefix.
std::string Service::FileUrl(const std::string& relative) const {
    if (relative.empty()) return "";
    return config_.publicBase + "/files/" + relative;
}

// ---- event delivery -------------------------------------------------------------------------------

struct Service::Outgoing {
    // subType starts at -1 so the delivery logs can show an event that carries no subType.
    int64_t msgType = 0, subType = -1;
    int kind = 0;
    std::string body;
};

// Serializes the event once. A negative frameKind means the frame kind is the event's msgType, so
// Event(105, 0) becomes a frame of kind 105.
Service::Outgoing Service::Serialize(const Json::Value& event, int frameKind) {
    Outgoing out;
    TryJsonInt(event, "msgType", INT32_MIN, INT32_MAX, &out.msgType);
    TryJsonInt(event, "subType", INT32_MIN, INT32_MAX, &out.subType);
    out.kind = frameKind >= 0 ? frameKind : static_cast<int>(out.msgType);
    out.body = CompactJson(event);
    return out;
}

bool Service::SendSerialized(ConnId conn, const Outgoing& out, bool logDelivery) {
    bool ok = push_->Send(conn, out.kind, out.body);
    // Successful sends are logged only when the caller asks; failures are always logged, with user
    // 0 when the connection is no longer known.
    if (ok && !logDelivery) return true;
    auto it = conns_.find(conn);
    int64_t user = it == conns_.end() ? 0 : it->second.user;
    Logf("event", "%s conn %llu user %lld msgType %lld/%lld kind %d %zu bytes", ok ? "->" : "!! undelivered",
         static_cast<unsigned long long>(conn), static_cast<long long>(user), static_cast<long long>(out.msgType),
         static_cast<long long>(out.subType), out.kind, out.body.size());
    return ok;
}

void Service::SendToConn(ConnId conn, const Json::Value& event, int frameKind) {
    if (push_) SendSerialized(conn, Serialize(event, frameKind), true);
}

// Users without a push channel are logged one by one, while successful sends count toward a single
// summary line.
void Service::SendToMany(const std::vector<int64_t>& users, const Json::Value& event, const std::string& whom) {
    if (!push_) return;
    // One text and one log line for all: a busy room gets thousands of these a second.
    Outgoing out = Serialize(event, -1);
    int sent = 0;
    for (int64_t user : users) {
        auto it = userConn_.find(user);
        if (it == userConn_.end()) {
            Logf("event", "user %lld has no push channel: msgType %lld not delivered", static_cast<long long>(user),
                 static_cast<long long>(out.msgType));
        } else if (SendSerialized(it->second, out, false)) {
            ++sent;
        }
    }
    Logf("event", "-> %s: %d connection(s) msgType %lld/%lld kind %d %zu bytes", whom.c_str(), sent,
         static_cast<long long>(out.msgType), static_cast<long long>(out.subType), out.kind, out.body.size());
}

void Service::SendToUser(int64_t user, const Json::Value& event) {
    auto it = userConn_.find(user);
    if (it == userConn_.end()) {
        Logf("event", "user %lld has no push channel: msgType %d not delivered", static_cast<long long>(user),
             event.get("msgType", 0).asInt());
        return;
    }
    SendToConn(it->second, event);
}

// With hiddenUser zero, every member receives the event. Otherwise only hiddenUser and members
// whose manager type is 0 to 2 do. Example: hiddenUser 7 in a room of users 7, 8 and 9, where only
// 9 has manager type 1, reaches 7 and 9.
void Service::SendToRoom(int64_t serial, const Json::Value& event, int64_t hiddenUser) {
    auto it = rooms_.find(serial);
    if (it == rooms_.end()) return;
    std::vector<int64_t> members;
    members.reserve(it->second.members.size());
    for (const auto& [user, presence] : it->second.members)
        if (!hiddenUser || user == hiddenUser || SeesHidden(serial, user)) members.push_back(user);
    SendToMany(members, event, "room " + std::to_string(serial));
}

bool Service::SeesHidden(int64_t serial, int64_t user) {
    // Only types 0, 1 and 2 let a member see the event; any other value, negative ones included,
    // does not.
    int type = store_.ManagerType(serial, user);
    return type >= 0 && type <= 2;
}

void Service::SendToAll(const Json::Value& event) {
    std::vector<int64_t> users;
    users.reserve(userConn_.size());
    for (const auto& [user, conn] : userConn_) users.push_back(user);
    SendToMany(users, event, "everybody");
}

Json::Value Service::Event(int msgType, int subType) {
    Json::Value ev;
    ev["msgType"] = msgType;
    ev["subType"] = subType;
    return ev;
}

Json::Value Service::RoomEvent(int msgType, int subType, int64_t serial) {
    Json::Value ev = Event(msgType, subType);
    // The serial is cast to Json::Int64 so that serials beyond the int range keep their full
    // value.
    ev["serial"] = static_cast<Json::Int64>(serial);
    return ev;
}

void Service::Notice(int64_t serial, int64_t user, const std::string& text) {
    // msgType 105 with subType 0 carries a text notice for one user in the context of the room
    // given by serial.
    Json::Value ev = RoomEvent(105, 0, serial);
    ev["msg"] = text;
    SendToUser(user, ev);
}

Json::Value Service::UserRef(const User& u) {
    Json::Value v;
    // The account id goes out as a string, as in the other events that name an account.
    v["account"] = std::to_string(u.id);
    v["nickname"] = u.nickname;
    v["alias"] = u.alias;
    v["gender"] = u.gender;
    v["role"] = u.role;
    v["level"] = u.level;
    return v;
}

// ---- push channel ---------------------------------------------------------------------------------

void Service::OnPushOpen(ConnId conn) {
    // Each new connection gets a 32-character hex client token, the random 16 bytes as hex.
    // OpenSession and BindConnection later look the connection up by this token. The greeting also
    // carries the current version and its download URL.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    PushConn pc;
    pc.id = conn;
    pc.client = RandomHex(16);
    conns_[conn] = pc;
    clients_[pc.client] = conn;
    Json::Value ev = Event(1, 0);
    ev["client"] = pc.client;
    ev["version"]["pc"]["version"] = config_.version;
    ev["version"]["pc"]["url"] = FileUrl("update/lanternhall-" + config_.version + ".zip");
    Logf("push", "conn %llu greeted with client %s", static_cast<unsigned long long>(conn),
         MaskSecret(pc.client).c_str());
    SendToConn(conn, ev);
}

void Service::OnPushClose(ConnId conn) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    try {
        ForgetConnection(conn);
    } catch (const std::exception& e) {
        Logf("push", "conn %llu: cleanup failed: %s", static_cast<unsigned long long>(conn), e.what());
    }
}

// Removes the connection and its token. If the connection was still its user's current channel,
// the grace period starts, and TickLocked removes the user from his rooms once it ends without a
// new channel. A channel already replaced by BindConnection has user 0 here, so closing it leaves
// the newer channel untouched.
void Service::ForgetConnection(ConnId conn) {
    auto it = conns_.find(conn);
    if (it == conns_.end()) return;
    int64_t user = it->second.user;
    clients_.erase(it->second.client);
    conns_.erase(it);
    if (user) {
        auto uc = userConn_.find(user);
        if (uc != userConn_.end() && uc->second == conn) {
            userConn_.erase(uc);
            lostAt_[user] = Clock::now();
            Logf("push", "user %lld lost his push channel; stays in his rooms for %d s", static_cast<long long>(user),
                 config_.graceSeconds);
        }
    }
}

void Service::OnPushMessage(ConnId conn, const Json::Value& msg, const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = conns_.find(conn);
    // A message can arrive for a connection that OnPushClose has already removed; it is ignored.
    if (it == conns_.end()) return;
    const Json::Value& typeValue = msg["msgType"];
    if (!typeValue.isInt()) {
        Logf("push", "conn %llu: message without integer msgType dropped: %s", static_cast<unsigned long long>(conn),
             OneLine(text, 200).c_str());
        return;
    }
    int msgType = typeValue.asInt();
    // A missing or non-integer subType is read as 0.
    int subType = msg["subType"].isInt() ? msg["subType"].asInt() : 0;
    int64_t user = it->second.user;
    // Anything a bound channel sends, its heartbeat included, is use of the session: a user sitting in a room
    // keeps his login however long he stays quiet.
    if (user) {
        auto session = userSession_.find(user);
        if (session != userSession_.end()) TouchSession(session->second);
    }
    // Heartbeats are answered before the binding check, so even a connection with no user gets its
    // pong.
    if (msgType == 0) {
        Json::Value pong;
        pong["msgType"] = 0;
        pong["pong"] = 0;  // the client hands "pong" to its hall as a command number; 0 means none
        SendToConn(conn, pong, kPongFrameKind);
        return;
    }
    Logf("push", "conn %llu user %lld sent msgType %d/%d", static_cast<unsigned long long>(conn),
         static_cast<long long>(user), msgType, subType);
    // Apart from heartbeats, only a connection bound to a user may send messages.
    if (!user) {
        Logf("push", "conn %llu: not bound to a user, message dropped", static_cast<unsigned long long>(conn));
        return;
    }
    try {
        // Chat is 106. Gifts are 8 with subType 1 or 2. Horns are 101 or 2 with subType 2, and
        // msgType 2 sets HornFromPush's last argument. Everything else is dropped.
        if (msgType == 106) {
            ChatFromPush(user, msg);
        } else if (msgType == 8 && (subType == 1 || subType == 2)) {
            GiftFromPush(user, msg);
        } else if ((msgType == 101 || msgType == 2) && subType == 2) {
            // Horns name the push channel's client id as their token.
            if (!msg["uuid"].isString() || msg["uuid"].asString() != it->second.client) {
                Logf("push", "user %lld: horn with a wrong client token dropped", static_cast<long long>(user));
                return;
            }
            HornFromPush(user, msg, msgType == 2);
        } else {
            Logf("push", "conn %llu: msgType %d/%d is not a client message; dropped",
                 static_cast<unsigned long long>(conn), msgType, subType);
        }
    } catch (const ApiError& e) {
        Logf("push", "user %lld: msgType %d refused: %d %s", static_cast<long long>(user), msgType, e.code,
             e.msg.c_str());
        // The notice goes to the room named in the message. serial stays 0 when the message
        // carries no usable one.
        int64_t serial = 0;
        TryJsonInt(msg, "serial", 0, INT64_MAX, &serial);
        // Bad requests are only logged; other refusals are shown to the user as a notice.
        if (e.code != kBadRequest) Notice(serial, user, e.msg);
    } catch (const std::exception& e) {
        Logf("push", "user %lld: msgType %d failed: %s", static_cast<long long>(user), msgType, e.what());
    }
}

// Errors are caught here, so one failing pass is logged and the next Tick still runs.
void Service::Tick() {
    try {
        TickLocked();
    } catch (const std::exception& e) {
        Logf("service", "periodic work failed: %s", e.what());
    }
}

void Service::TickLocked() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto now = Clock::now();
    for (auto it = lostAt_.begin(); it != lostAt_.end();) {
        // Example: with graceSeconds 30, a user whose channel dropped 31 s ago is removed from his
        // rooms on this pass, unless he has a channel again.
        if (now - it->second >= std::chrono::seconds(config_.graceSeconds)) {
            int64_t user = it->first;
            it = lostAt_.erase(it);
            if (!userConn_.count(user)) LeaveAllRooms(user, "push channel lost");
        } else {
            ++it;
        }
    }
    for (auto it = sms_.begin(); it != sms_.end();) it = now > it->second.expires ? sms_.erase(it) : std::next(it);
    for (auto it = smsSent_.begin(); it != smsSent_.end();)
        it = now - it->second > std::chrono::minutes(10) ? smsSent_.erase(it) : std::next(it);
    for (auto it = wechatCodes_.begin(); it != wechatCodes_.end();)
        it = now > it->second.expires ? wechatCodes_.erase(it) : std::next(it);
    for (auto it = wechatTokens_.begin(); it != wechatTokens_.end();)
        it = now > it->second.second ? wechatTokens_.erase(it) : std::next(it);
    // ExpireSessions limits itself to one sweep every 60 s.
    ExpireSessions();
}

// ---- sessions -------------------------------------------------------------------------------------

int64_t Service::Auth(const std::string& uuid) {
    // An empty uuid is treated as unknown without a lookup.
    auto it = uuid.empty() ? sessions_.end() : sessions_.find(uuid);
    if (it == sessions_.end()) {
        // A replaced session says so: its client tells "logged in elsewhere" apart from a session that is gone.
        if (!uuid.empty() && replaced_.count(uuid)) throw ApiError{kLoggedInElsewhere, kTextLoggedInElsewhere};
        throw ApiError{kNotLoggedIn, kTextSessionExpired};
    }
    // The idle check uses lastUse in memory, which can be up to a minute ahead of the stored
    // value.
    if (UnixNow() - it->second.lastUse > config_.sessionIdleSeconds) {
        Logf("account", "session %s of user %lld expired after %lld s idle", MaskSecret(uuid).c_str(),
             static_cast<long long>(it->second.user), static_cast<long long>(UnixNow() - it->second.lastUse));
        // An expired session is deleted from the table and from both maps before the refusal.
        store_.db().Run("DELETE FROM sessions WHERE uuid=?", uuid);
        userSession_.erase(it->second.user);
        sessions_.erase(it);
        throw ApiError{kNotLoggedIn, kTextSessionExpired};
    }
    int64_t user = it->second.user;
    TouchSession(uuid);
    return user;
}

// Turns every refusal, whether expired, replaced or unknown, into user 0 instead of an exception.
int64_t Service::SessionUser(const std::string& uuid) {
    try {
        return Auth(uuid);
    } catch (const ApiError&) {
        return 0;
    }
}

// Updates lastUse in memory on every use but writes it to the table at most once a minute.
// Example: with lastStored 1000, a use at 1030 stays in memory only, and a use at 1060 is written
// to the table.
void Service::TouchSession(const std::string& uuid) {
    auto it = sessions_.find(uuid);
    if (it == sessions_.end()) return;
    int64_t now = UnixNow();
    it->second.lastUse = now;
    // The stored time may lag by a minute: an idle limit counts in hours.
    if (now - it->second.lastStored >= 60) {
        store_.db().Run("UPDATE sessions SET last_use=? WHERE uuid=?", now, uuid);
        it->second.lastStored = now;
    }
}

// Restores the sessions table into memory. Rows marked replaced go into replaced_ with their
// last_use time. Live rows become sessions, and userSession_ points each account at its session.
void Service::LoadSessions() {
    // Sessions unused for longer than the idle limit are dropped here, so a long-stopped service starts clean.
    const int64_t oldest = UnixNow() - config_.sessionIdleSeconds;
    store_.db().Run("DELETE FROM sessions WHERE last_use < ?", oldest);
    // Rows come in order of issue, so a later login of the same account overwrites userSession_
    // and erases the earlier session from sessions_.
    Stmt q(store_.db().Handle(), "SELECT uuid, account, last_use, replaced FROM sessions ORDER BY issued");
    int live = 0;
    while (q.Step()) {
        std::string uuid = q.Text(0);
        if (q.Int(3) != 0) {
            replaced_[uuid] = q.Int(2);
            continue;
        }
        SessionState& s = sessions_[uuid];
        s.user = q.Int(1);
        s.lastUse = s.lastStored = q.Int(2);
        // Only the newest login of an account is live; an older row would be a leftover of an interrupted write.
        auto old = userSession_.find(s.user);
        if (old != userSession_.end()) sessions_.erase(old->second);
        userSession_[s.user] = uuid;
        ++live;
    }
    Logf("account", "%d session(s) kept from the last run, %zu replaced ones remembered", live, replaced_.size());
}

void Service::ExpireSessions() {
    const int64_t now = UnixNow();
    // Runs at most once every 60 s, however often TickLocked calls it.
    if (now - sessionsSweptAt_ < 60) return;
    sessionsSweptAt_ = now;
    const int64_t oldest = now - config_.sessionIdleSeconds;
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        if (it->second.lastUse < oldest) {
            Logf("account", "session %s of user %lld expired", MaskSecret(it->first).c_str(),
                 static_cast<long long>(it->second.user));
            userSession_.erase(it->second.user);
            it = sessions_.erase(it);
        } else {
            ++it;
        }
    }
    // Replaced sessions are kept only as long as an idle session would live.
    for (auto it = replaced_.begin(); it != replaced_.end();)
        it = it->second < oldest ? replaced_.erase(it) : std::next(it);
    // The table is cleaned with the same limit. Replaced rows got a fresh last_use from
    // CloseSession, so they live that long too.
    store_.db().Run("DELETE FROM sessions WHERE last_use < ?", oldest);
}

User Service::RequireUser(int64_t id) {
    auto u = store_.UserById(id);
    if (!u) throw ApiError{kNotFound, "用户不存在"};
    return *u;
}

// Binds the connection that carries the client token to the user. It refuses when the token is
// unknown or the connection belongs to another user. A previous channel of the same user is
// unbound and closed after its queue is written. Binding cancels a pending grace period.
void Service::BindConnection(int64_t user, const std::string& client) {
    auto cit = clients_.find(client);
    if (client.empty() || cit == clients_.end()) throw ApiError{kNotLoggedIn, "推送通道未连接"};
    PushConn& pc = conns_[cit->second];
    if (pc.user && pc.user != user) throw ApiError{kConflict, "推送通道已被其他用户使用"};
    auto old = userConn_.find(user);
    if (old != userConn_.end() && old->second != pc.id) {
        // An older channel of the same login is superseded by the new one.
        conns_[old->second].user = 0;
        if (push_) push_->CloseAfterFlush(old->second);
    }
    pc.user = user;
    userConn_[user] = pc.id;
    lostAt_.erase(user);
    Logf("push", "conn %llu bound to user %lld", static_cast<unsigned long long>(pc.id), static_cast<long long>(user));
}

// Opens a new login: it checks the token the same way BindConnection does, replaces any existing
// session of the user as "logged in elsewhere", stores the new session in the table and in memory,
// and binds the channel.
std::string Service::OpenSession(int64_t user, const std::string& client) {
    auto cit = clients_.find(client);
    if (client.empty() || cit == clients_.end()) throw ApiError{kNotLoggedIn, "推送通道未连接"};
    if (conns_[cit->second].user && conns_[cit->second].user != user)
        throw ApiError{kConflict, "推送通道已被其他用户使用"};
    if (userSession_.count(user)) CloseSession(user, true);
    std::string uuid = RandomHex(16);
    const int64_t now = UnixNow();
    // The row is written before memory is updated, so a failing insert leaves no session in
    // memory.
    store_.db().Run("INSERT INTO sessions(uuid, account, issued, last_use) VALUES(?, ?, ?, ?)", uuid, user, now, now);
    sessions_[uuid] = SessionState{user, now, now};
    userSession_[user] = uuid;
    BindConnection(user, client);
    return uuid;
}

// Ends the user's session and channel. With elsewhere set, the session is kept as replaced and the
// old channel is told before it is closed. Otherwise the session row is deleted. In both cases the
// user leaves all rooms and any grace period is cancelled.
void Service::CloseSession(int64_t user, bool elsewhere) {
    auto s = userSession_.find(user);
    if (s != userSession_.end()) {
        // A replaced session is remembered (as long as an idle one would live) so its refusal can say why;
        // a logged-out one is simply gone.
        if (elsewhere) {
            replaced_[s->second] = UnixNow();
            store_.db().Run("UPDATE sessions SET replaced=1, last_use=? WHERE uuid=?", UnixNow(), s->second);
        } else {
            store_.db().Run("DELETE FROM sessions WHERE uuid=?", s->second);
        }
        sessions_.erase(s->second);
        userSession_.erase(s);
    }
    auto c = userConn_.find(user);
    if (c != userConn_.end()) {
        ConnId conn = c->second;
        if (elsewhere) {
            Json::Value ev = Event(4, 0);
            ev["account"] = std::to_string(user);
            ev["msg"] = "您的账号在其他地方登录";
            SendToConn(conn, ev);
        }
        // The connection is unbound before it is closed, so its close does not start a grace
        // period for the user.
        conns_[conn].user = 0;
        userConn_.erase(c);
        if (push_) push_->CloseAfterFlush(conn);
    }
    LeaveAllRooms(user, elsewhere ? "logged in elsewhere" : "logged out");
    lostAt_.erase(user);
}

// ---- control interface ----------------------------------------------------------------------------

Json::Value Service::ControlState() {
    // Builds a snapshot of the accepting state, the bound users and their connections, the count
    // of connections, and each room's members, seats and stealth members.
    std::lock_guard<std::recursive_mutex> lock(mu_);
    Json::Value out;
    out["accepting"] = push_ ? push_->Accepting() : false;
    out["online"] = Json::arrayValue;
    for (const auto& [user, conn] : userConn_) {
        Json::Value u;
        u["account"] = static_cast<Json::Int64>(user);
        u["conn"] = static_cast<Json::UInt64>(conn);
        out["online"].append(u);
    }
    out["connections"] = static_cast<Json::UInt64>(conns_.size());
    out["rooms"] = Json::objectValue;
    for (const auto& [serial, room] : rooms_) {
        Json::Value r;
        r["members"] = Json::arrayValue;
        for (const auto& [user, p] : room.members) r["members"].append(static_cast<Json::Int64>(user));
        r["seats"] = SeatsJson(room);
        r["stealth"] = Json::arrayValue;
        for (const auto& [user, p] : room.members)
            if (p.stealth) r["stealth"].append(static_cast<Json::Int64>(user));
        out["rooms"][std::to_string(serial)] = r;
    }
    // A room that appears only in joins_ gets empty member and stealth arrays, so every room entry
    // has the same fields.
    for (const auto& [serial, accounts] : joins_) {
        Json::Value& r = out["rooms"][std::to_string(serial)];
        if (!r.isMember("members")) {
            r["members"] = Json::arrayValue;
            r["stealth"] = Json::arrayValue;
        }
        r["joins"] = Json::objectValue;
        for (const auto& [user, n] : accounts) r["joins"][std::to_string(user)] = n;
    }
    return out;
}

Json::Value Service::ControlUser(int64_t account) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto u = store_.UserById(account);
    // An unknown account yields a null value instead of an error.
    if (!u) return Json::Value();
    Json::Value out;
    out["account"] = static_cast<Json::Int64>(u->id);
    out["coins"] = static_cast<Json::Int64>(u->coins);
    out["points"] = static_cast<Json::Int64>(u->points);
    out["bean"] = static_cast<Json::Int64>(u->bean);
    out["level"] = u->level;
    out["online"] = userConn_.count(account) > 0;
    out["backpack"] = Json::objectValue;
    Stmt s(store_.db().Handle(), "SELECT gift, quantity FROM backpack WHERE account=?");
    s.Bind(1, account);
    while (s.Step()) out["backpack"][std::to_string(s.Int(0))] = static_cast<Json::Int64>(s.Int(1));
    return out;
}

// Sends an event from a control request to one user, one room's members or every bound user. The
// frame kind comes from "kind" when given, otherwise from the event's msgType. Returns the number
// of users who had a channel, or 0 with a text in error.
int Service::ControlPush(const Json::Value& request, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    const Json::Value& event = request["event"];
    if (!event.isObject() || !event["msgType"].isInt()) {
        *error = "\"event\" must be an object with an integer msgType";
        return 0;
    }
    const Json::Value& kindValue = request.get("kind", event["msgType"]);
    if (!kindValue.isInt() || kindValue.asInt() < 0 || kindValue.asInt() > 9999) {
        *error = "\"kind\" must be an integer 0..9999";
        return 0;
    }
    int kind = kindValue.asInt();
    int sent = 0;
    auto deliver = [&](int64_t user) {
        auto it = userConn_.find(user);
        if (it == userConn_.end()) return;
        // sent counts users who had a channel; SendToConn reports no result, so a failed send
        // still counts.
        SendToConn(it->second, event, kind);
        ++sent;
    };
    int64_t target = 0;
    if (TryJsonInt(request, "user", 1, INT64_MAX, &target)) {
        deliver(target);
    } else if (TryJsonInt(request, "room", 1, INT64_MAX, &target)) {
        auto it = rooms_.find(target);
        if (it != rooms_.end())
            for (const auto& [user, p] : it->second.members) deliver(user);
    } else if (request["all"].isConvertibleTo(Json::booleanValue) && request["all"].asBool()) {
        // The loop iterates over a copy of the map of bound users, so it does not depend on the
        // live map while the sends run.
        for (const auto& [user, conn] : std::map<int64_t, ConnId>(userConn_)) deliver(user);
    } else {
        *error = "name \"user\", \"room\" or \"all\"";
        return 0;
    }
    Logf("control", "pushed msgType %d (kind %d) to %d connection(s)", event["msgType"].asInt(), kind, sent);
    return sent;
}

int Service::ControlDrop(const Json::Value& request, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = 0;
    if (!TryJsonInt(request, "user", 1, INT64_MAX, &user)) {
        *error = "name \"user\"";
        return 0;
    }
    auto it = userConn_.find(user);
    if (it == userConn_.end()) return 0;
    Logf("control", "dropping the push channel of user %lld", static_cast<long long>(it->first));
    // Drop shuts the connection down at once; the binding is removed later through the close
    // handler.
    if (push_) push_->Drop(it->second);
    return 1;
}

std::string Service::ControlSmsCode(const std::string& mobile) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = sms_.find(mobile);
    // An empty string means no code is waiting for this number.
    return it == sms_.end() ? "" : it->second.code;
}

void Service::SetAccepting(bool on) {
    // This call does not take mu_ and can block for up to 3 s while the I/O thread applies the
    // change.
    if (push_) push_->SetAccepting(on);
}

}  // namespace lhdev
