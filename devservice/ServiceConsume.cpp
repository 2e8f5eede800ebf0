// Everything that moves value: gifts (coins or backpack), red packets, horns; and dice and reports.
#include <algorithm>
#include <ctime>
#include <set>

#include "DevLog.h"
#include "Password.h"
#include "Service.h"

namespace lhdev {

namespace {

// "YYYY-MM-DD" to the start of that day (local time); false for anything else.
bool ParseDate(const std::string& text, int64_t* out) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The size check and the trailing %c together reject any extra character: sscanf must fill
    // exactly the three numbers, and tail stays empty.
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return false;
    if (m < 1 || m > 12 || d < 1 || d > 31 || y < 1970) return false;
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = m - 1;
    t.tm_mday = d;
    // A negative tm_isdst leaves daylight saving to mktime, so the result is local midnight of
    // that day.
    t.tm_isdst = -1;
    *out = static_cast<int64_t>(std::mktime(&t));
    return true;
}

// Splits a comma-separated list of positive account ids. Repeats are dropped and first-seen order
// is kept. Any part that fails to parse throws, and more than 50 distinct ids throws. Example:
// "5,7,5" gives [5,7]. Empty text gives an empty list.
std::vector<int64_t> ParseAccounts(const std::string& text) {
    std::vector<int64_t> out;
    size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        size_t comma = text.find(',', start);
        std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        int64_t id = 0;
        if (!ParseInt(part, &id) || id <= 0) throw ApiError{kBadRequest, "bad field accounts"};
        if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if (out.size() > 50) throw ApiError{kBadRequest, "bad field accounts"};
    return out;
}

}  // namespace

// Pushes the user's current coins, points and bean as event 30/2. An unknown user gets nothing.
void Service::PushBalances(int64_t user) {
    auto u = store_.UserById(user);
    if (!u) return;
    Json::Value ev = Event(30, 2);
    ev["coins"] = static_cast<Json::Int64>(u->coins);
    ev["points"] = static_cast<Json::Int64>(u->points);
    ev["bean"] = static_cast<Json::Int64>(u->bean);
    SendToUser(user, ev);
}

void Service::UpdateLevel(int64_t user) {
    auto u = store_.UserById(user);
    if (!u) return;
    // Finds the highest user-role level whose points threshold the user has reached, falling back
    // to the stored level when no row qualifies. The role used is always kRoleUser, whatever the
    // user's own role is.
    int64_t level = store_.db().ScalarInt(u->level, "SELECT MAX(level) FROM levels WHERE role=? AND points<=?",
                                          kRoleUser, u->points);
    // Levels only rise here; points below the current level's threshold never lower it.
    if (level <= u->level) return;
    store_.db().Run("UPDATE users SET level=? WHERE id=?", level, user);
    SendRank(user, u->role, level);
    Logf("account", "user %lld rose to level %lld", static_cast<long long>(user), static_cast<long long>(level));
}

void Service::SendRank(int64_t user, int role, int64_t level) {
    Json::Value ev = Event(30, 3);
    ev["account"] = std::to_string(user);
    ev["role"] = std::to_string(role);
    ev["level"] = std::to_string(level);
    SendToUser(user, ev);
}

void Service::SendGift(int64_t serial, int64_t giver, const std::vector<int64_t>& receivers, int64_t giftId,
                       int64_t count, bool anonymous, bool fromBackpack) {
    // Every check runs before any money moves: the giver is in the room, receivers exist, count is
    // within 1..9999, no receiver is the giver, every receiver is in the room, and the gift exists
    // and is enabled.
    RequireJoined(serial, giver);
    if (receivers.empty()) throw ApiError{kBadRequest, "请选择送礼对象"};
    if (count < 1 || count > 9999) throw ApiError{kBadRequest, "bad field count"};
    for (int64_t r : receivers) {
        if (r == giver) throw ApiError{kBadRequest, "不能给自己送礼"};
        if (!Joined(serial, r)) throw ApiError{kNotFound, "对方不在房间"};
    }
    auto gift = store_.GiftById(giftId);
    if (!gift || !gift->enable) throw ApiError{kNotFound, "礼物不存在"};
    int64_t each = 0, total = 0;
    // Backpack sends consume one piece per receiver per count. Example: count 3 to 2 receivers
    // takes 6 pieces.
    const int64_t pieces = count * static_cast<int64_t>(receivers.size());
    // each is price x count per receiver and total is each x receivers; both products are checked
    // for overflow. Example: price 10, count 3, 2 receivers gives each 30 and total 60.
    if (gift->price < 0 || gift->price > kMaxGiftPrice || __builtin_mul_overflow(gift->price, count, &each) ||
        __builtin_mul_overflow(each, static_cast<int64_t>(receivers.size()), &total)) {
        Logf("gift", "gift %lld has a price out of range (%lld): refused", static_cast<long long>(giftId),
             static_cast<long long>(gift->price));
        throw ApiError{kBadRequest, "礼物价格有误"};
    }
    User from = RequireUser(giver);
    {
        // The debit, the giver's points, the receivers' bean and the log rows are written in one
        // transaction; events go out only after Commit.
        Transaction tx(store_.db());
        if (fromBackpack) {
            if (store_.BackpackQuantity(giver, giftId) < pieces) throw ApiError{kNoBalance, "背包礼物数量不足"};
            store_.db().Run("UPDATE backpack SET quantity=quantity-? WHERE account=? AND gift=?", pieces, giver,
                            giftId);
        } else {
            if (from.coins < total) throw ApiError{kNoBalance, "余额不足"};
            store_.db().Run("UPDATE users SET coins=coins-? WHERE id=?", total, giver);
        }
        // The giver earns points equal to total even when the gift comes from the backpack and no
        // coins are spent.
        store_.db().Run("UPDATE users SET points=points+? WHERE id=?", total, giver);
        for (int64_t r : receivers) {
            store_.db().Run("UPDATE users SET bean=bean+? WHERE id=?", each, r);
            store_.db().Run(
                "INSERT INTO gift_log(room, sender, receiver, gift, quantity, value, source, created) "
                "VALUES(?,?,?,?,?,?,?,?)",
                serial, giver, r, giftId, count, each, fromBackpack ? "packet" : "coins", UnixNow());
        }
        tx.Commit();
    }
    Logf("gift", "room %lld: user %lld gave %lld x gift %lld to %zu user(s), value %lld%s",
         static_cast<long long>(serial), static_cast<long long>(giver), static_cast<long long>(count),
         static_cast<long long>(giftId), receivers.size(), static_cast<long long>(total),
         fromBackpack ? " from the backpack" : "");

    Json::Value ev = RoomEvent(8, 1, serial);
    ev["gift"] = static_cast<Json::Int64>(giftId);
    ev["tailored"] = 0;
    ev["count"] = std::to_string(count);
    ev["broadcast"] = gift->broadcast;
    ev["anonymous"] = anonymous ? "1" : "0";
    ev["total"] = std::to_string(total);
    ev["from"] = UserRef(from);
    ev["to"] = Json::arrayValue;
    std::vector<User> to;
    for (int64_t r : receivers) {
        // Receivers are loaded after the commit, so the profiles shown in the event reflect the
        // new balances; the list is reused below for the large-gift notice.
        to.push_back(RequireUser(r));
        ev["to"].append(UserRef(to.back()));
    }
    SendToRoom(serial, ev);

    PushBalances(giver);
    for (int64_t r : receivers) PushBalances(r);
    if (fromBackpack) {
        Json::Value pack = Event(30, 7);
        pack["list"] = Json::arrayValue;
        Json::Value item;
        item["id"] = static_cast<Json::Int64>(giftId);
        // Reports the giver's remaining quantity of this gift after the deduction.
        item["count"] = static_cast<Json::Int64>(store_.BackpackQuantity(giver, giftId));
        pack["list"].append(item);
        SendToUser(giver, pack);
    }
    // Runs after the points were added inside the transaction, so a level-up reflects this gift.
    UpdateLevel(giver);

    // The threshold is compared with the per-receiver value. Each receiver of a large gift
    // triggers its own service-wide notice.
    if (each >= config_.largeGiftValue) {
        for (const User& receiver : to) {
            Json::Value big = RoomEvent(10, 1, serial);
            big["gift"] = static_cast<Json::Int64>(giftId);
            big["count"] = static_cast<Json::Int64>(count);
            big["anonymous"] = anonymous ? 1 : 0;
            big["from"] = UserRef(from);
            big["to"] = UserRef(receiver);
            SendToAll(big);
        }
    }
}

void Service::GiftFromPush(int64_t user, const Json::Value& msg) {
    auto s = userSession_.find(user);
    // A push must carry the uuid stored for the user's session. A mismatch, or a user without a
    // session, is logged and dropped without an error.
    if (!msg["uuid"].isString() || s == userSession_.end() || msg["uuid"].asString() != s->second) {
        Logf("gift", "user %lld: gift with a wrong uuid dropped", static_cast<long long>(user));
        return;
    }
    std::vector<int64_t> receivers;
    // subType 2 names several receivers in a comma-separated "accounts" string; any other subType
    // names one receiver in "account".
    if (msg["subType"].asInt() == 2) {
        if (!msg["accounts"].isString()) throw ApiError{kBadRequest, "bad field accounts"};
        receivers = ParseAccounts(msg["accounts"].asString());
    } else {
        receivers.push_back(JsonInt(msg, "account", 0, 0, INT64_MAX));
    }
    // count defaults to 0 here, which SendGift rejects. Any nonzero anonymous value counts as
    // true, and pushed gifts are always paid in coins.
    SendGift(JsonInt(msg, "serial", 0, 0, INT64_MAX), user, receivers, JsonInt(msg, "gift", 0, 0, INT64_MAX),
             JsonInt(msg, "count", 0, 0, 9999), JsonInt(msg, "anonymous", 0, INT32_MIN, INT32_MAX) != 0, false);
}

void Service::GiftFromForm(const ApiRequest& r, int64_t user, const std::vector<int64_t>& receivers,
                           bool fromBackpack) {
    SendGift(r.form.RequireInt("serial", 1), user, receivers, r.form.RequireInt("gift", 1),
             r.form.RequireInt("count", 1, 9999), r.form.Int("anonymous", 0, 0, 1) != 0, fromBackpack);
}

ApiResult Service::Giving(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    GiftFromForm(r, user, {r.form.RequireInt("account", 1, INT64_MAX)}, false);
    return {};
}

// The accounts string is capped at 1024 characters before ParseAccounts applies its own limit of
// 50 ids.
ApiResult Service::BatchGiving(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    GiftFromForm(r, user, ParseAccounts(r.form.RequireStr("accounts", 1024)), false);
    return {};
}

ApiResult Service::Backpack(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    ApiResult res;
    res.data = Json::arrayValue;
    // Only pieces still held are listed; the JOIN leaves out backpack rows whose gift no longer
    // exists in gifts.
    Stmt s(store_.db().Handle(),
           "SELECT b.gift, b.quantity, g.name FROM backpack b JOIN gifts g ON g.id=b.gift "
           "WHERE b.account=? AND b.quantity>0 ORDER BY b.gift");
    s.Bind(1, user);
    while (s.Step()) {
        Json::Value item;
        item["id"] = static_cast<Json::Int64>(s.Int(0));
        item["quantity"] = static_cast<Json::Int64>(s.Int(1));
        item["name"] = s.Text(2);
        res.data.append(item);
    }
    return res;
}

ApiResult Service::SendFromBackpack(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    // Read before sending, so the answer can report the remaining quantity of the same gift.
    int64_t gift = r.form.RequireInt("gift", 1);
    GiftFromForm(r, user, {r.form.RequireInt("account", 1, INT64_MAX)}, true);
    ApiResult res;
    // The answer mimics the versioned gift catalog, but its list holds only the sent gift and its
    // quantity left.
    res.data["version"] = static_cast<Json::Int64>(store_.CatalogVersion("gifts"));
    res.data["gifts"] = Json::arrayValue;
    Json::Value item;
    item["id"] = static_cast<Json::Int64>(gift);
    item["quantity"] = static_cast<Json::Int64>(store_.BackpackQuantity(user, gift));
    res.data["gifts"].append(item);
    return res;
}

ApiResult Service::RedPacket(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    std::string action = r.form.RequireStr("action", 8);
    ApiResult res;
    if (action == "send") {
        int64_t category = r.form.RequireInt("category", 1, 2);  // 1 the room, 2 the whole service
        int64_t patterns = r.form.Int("patterns", 1, 0, 1);      // 1 random shares, 0 equal shares
        int64_t count = r.form.RequireInt("count", 1, 100);
        int64_t amount = r.form.RequireInt("amount", 1, 10000000);
        int64_t serial = r.form.Int("serial", 0, 0);
        // Requiring amount >= count guarantees every share can hold at least one coin.
        if (amount < count) throw ApiError{kBadRequest, "每个红包至少1币"};
        if (serial) RequireJoined(serial, user);
        // A room packet needs a serial; a service-wide packet may name one, and if it does the
        // sender must be in that room.
        if (category == 1 && !serial) throw ApiError{kBadRequest, "missing field serial"};
        User u = RequireUser(user);
        if (u.coins < amount) throw ApiError{kNoBalance, "余额不足"};
        int64_t token = 0;
        {
            Transaction tx(store_.db());
            // Tokens continue from the highest issued one and never fall below 500001. MAX over an
            // empty table gives the fallback, so the first token is 500001.
            token = store_.db().ScalarInt(500000, "SELECT MAX(token) FROM red_packets") + 1;
            if (token <= 500000) token = 500001;
            store_.db().Run("UPDATE users SET coins=coins-? WHERE id=?", amount, user);
            store_.db().Run(
                "INSERT INTO red_packets(token, serial, sender, category, patterns, count, amount, left_count, "
                "left_amount, created) VALUES(?,?,?,?,?,?,?,?,?,?)",
                token, serial, user, category, patterns, count, amount, count, amount, UnixNow());
            tx.Commit();
        }
        Logf("redpacket", "user %lld sent red packet %lld: %lld coins in %lld shares", static_cast<long long>(user),
             static_cast<long long>(token), static_cast<long long>(amount), static_cast<long long>(count));
        Json::Value ev = RoomEvent(7, 1, serial);
        ev["token"] = std::to_string(token);
        ev["category"] = static_cast<Json::Int64>(category);
        ev["from"]["account"] = std::to_string(user);
        ev["from"]["nickname"] = u.nickname;
        if (category == 1)
            SendToRoom(serial, ev);
        else
            SendToAll(ev);
        PushBalances(user);
        res.data["token"] = std::to_string(token);
        return res;
    }
    if (action != "rob") throw ApiError{kBadRequest, "bad field action"};
    int64_t token = r.form.RequireInt("token", 1, INT64_MAX);
    Stmt s(store_.db().Handle(),
           "SELECT serial, category, patterns, left_count, left_amount FROM red_packets WHERE token=?");
    s.Bind(1, token);
    if (!s.Step()) throw ApiError{kNotFound, "红包不存在"};
    int64_t serial = s.Int(0), category = s.Int(1), patterns = s.Int(2), leftCount = s.Int(3), leftAmount = s.Int(4);
    if (category == 1 && !Joined(serial, user)) throw ApiError{kForbidden, "您不在该房间"};
    // Each account may grab a given packet only once.
    if (store_.db().ScalarInt(0, "SELECT COUNT(*) FROM red_packet_grabs WHERE token=? AND account=?", token, user))
        throw ApiError{kConflict, "您已经抢过这个红包了"};
    if (leftCount <= 0) throw ApiError{kConflict, "手慢了，红包已抢完"};
    // The last remaining share takes everything that is left.
    int64_t share = leftAmount;
    if (leftCount > 1) {
        int64_t fair = leftAmount / leftCount;
        // Random shares average out over the remaining ones; every remaining share keeps at least one coin.
        int64_t most = std::min<int64_t>(leftAmount - (leftCount - 1), std::max<int64_t>(1, 2 * fair - 1));
        share = patterns == 1 ? RandomInt(1, static_cast<int>(std::min<int64_t>(most, INT32_MAX))) : fair;
    }
    {
        Transaction tx(store_.db());
        store_.db().Run("INSERT INTO red_packet_grabs(token, account, amount, created) VALUES(?,?,?,?)", token, user,
                        share, UnixNow());
        store_.db().Run("UPDATE red_packets SET left_count=left_count-1, left_amount=left_amount-? WHERE token=?",
                        share, token);
        store_.db().Run("UPDATE users SET coins=coins+? WHERE id=?", share, user);
        tx.Commit();
    }
    Logf("redpacket", "user %lld grabbed %lld coins from red packet %lld", static_cast<long long>(user),
         static_cast<long long>(share), static_cast<long long>(token));
    Json::Value ev = RoomEvent(7, 2, serial);
    ev["token"] = std::to_string(token);
    ev["account"] = std::to_string(user);
    ev["amount"] = static_cast<Json::Int64>(share);
    // The grab is announced to the room only for a room packet whose grabber is in the room;
    // otherwise only the grabber is told.
    if (category == 1 && Joined(serial, user))
        SendToRoom(serial, ev);
    else
        SendToUser(user, ev);
    PushBalances(user);
    res.data["amount"] = static_cast<Json::Int64>(share);
    return res;
}

void Service::SendHorn(int64_t serial, int64_t user, const std::string& content, bool serviceWide) {
    if (content.empty() || content.size() > 1024) throw ApiError{kBadRequest, "bad content"};
    if (!IsCleanUtf8(content)) throw ApiError{kBadRequest, "bad content: not valid UTF-8"};
    // A room horn always requires membership of its room. A service-wide horn requires it only
    // when it names a room.
    if (!serviceWide || serial) RequireJoined(serial, user);
    int64_t price = serviceWide ? config_.systemHornPrice : config_.roomHornPrice;
    User u = RequireUser(user);
    if (u.coins < price) throw ApiError{kNoBalance, "余额不足"};
    // The price is charged before the horn is sent, with no transaction around the check and the
    // debit.
    store_.db().Run("UPDATE users SET coins=coins-? WHERE id=?", price, user);
    Json::Value ev = serviceWide ? Event(2, 2) : RoomEvent(101, 2, serial);
    ev["account"] = std::to_string(user);
    ev["content"] = content;
    if (serviceWide) {
        ev["serial"] = std::to_string(serial);  // text in the service-wide horn
        ev["alias"] = u.alias;
        ev["nickname"] = u.nickname;
        SendToAll(ev);
    } else {
        SendToRoom(serial, ev);
    }
    PushBalances(user);
}

void Service::HornFromPush(int64_t user, const Json::Value& msg, bool serviceWide) {
    if (!msg["content"].isString()) throw ApiError{kBadRequest, "bad field content"};
    // serial defaults to 0, which suits a service-wide horn that names no room.
    SendHorn(JsonInt(msg, "serial", 0, 0, INT64_MAX), user, msg["content"].asString(), serviceWide);
}

ApiResult Service::Horn(const ApiRequest& r, bool serviceWide) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    SendHorn(r.form.Int("serial", 0, 0), user, r.form.RequireStr("content", 1024), serviceWide);
    return {};
}

ApiResult Service::Dice(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto [user, serial] = AuthRoom(r);
    RequireJoined(serial, user);
    Json::Value ev = RoomEvent(112, 0, serial);
    ev["account"] = std::to_string(user);
    // Two independent dice, each 1..6, go to the whole room in "dic".
    ev["dic"].append(RandomInt(1, 6));
    ev["dic"].append(RandomInt(1, 6));
    SendToRoom(serial, ev);
    return {};
}

ApiResult Service::Reports(const ApiRequest& r, bool giving) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    // Pages count from 1. Example: page 3 with limit 20 skips 40 rows.
    int64_t page = r.form.Int("page", 1, 1, 100000);
    int64_t limit = r.form.Int("limit", 20, 1, 100);
    // Without dates the range covers every timestamp; INT64_MAX / 2 leaves room for the one-day
    // addition below.
    int64_t from = 0, to = INT64_MAX / 2;
    std::string start = r.form.Str("start"), end = r.form.Str("end");
    if (!start.empty() && !ParseDate(start, &from)) throw ApiError{kBadRequest, "bad field start"};
    if (!end.empty()) {
        if (!ParseDate(end, &to)) throw ApiError{kBadRequest, "bad field end"};
        to += 24 * 3600;  // the end day is included
    }
    // giving selects the caller's sent gifts; otherwise it selects received gifts. The other
    // party's column supplies the nickname.
    const char* mine = giving ? "l.sender" : "l.receiver";
    const char* other = giving ? "l.receiver" : "l.sender";
    ApiResult res;
    // total counts every matching row under the same filters, not just the returned page.
    res.data["total"] = static_cast<Json::Int64>(store_.db().ScalarInt(
        0, std::string("SELECT COUNT(*) FROM gift_log l WHERE ") + mine + "=? AND l.created>=? AND l.created<?", user,
        from, to));
    res.data["list"] = Json::arrayValue;
    // The LEFT JOINs keep log rows whose gift or user is gone, showing an empty name instead.
    Stmt s(store_.db().Handle(), std::string("SELECT l.quantity, l.room, IFNULL(g.name,''), l.created, "
                                             "IFNULL(u.nickname,'') FROM gift_log l LEFT JOIN gifts g ON g.id=l.gift "
                                             "LEFT JOIN users u ON u.id=") +
                                     other + " WHERE " + mine +
                                     "=? AND l.created>=? AND l.created<? ORDER BY l.id DESC LIMIT ? OFFSET ?");
    s.BindAll(user, from, to, limit, (page - 1) * limit);
    while (s.Step()) {
        Json::Value e;
        e["quantity"] = static_cast<Json::Int64>(s.Int(0));
        e["room"] = static_cast<Json::Int64>(s.Int(1));
        e["name"] = s.Text(2);
        std::time_t t = static_cast<std::time_t>(s.Int(3));
        std::tm local{};
        // Stored Unix times are shown in the server's local time, matching how ParseDate reads the
        // range.
        localtime_r(&t, &local);
        char when[32];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        e["create_time"] = when;
        e[giving ? "receiver_nickname" : "sender_nickname"] = s.Text(4);
        res.data["list"].append(e);
    }
    return res;
}

}  // namespace lhdev
