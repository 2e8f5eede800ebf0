// Login in its three modes, SMS codes, re-binding the push channel, and the profile requests.
#include <cstdio>
#include <utility>

#include "DevLog.h"
#include "Password.h"
#include "Service.h"

namespace lhdev {

namespace {

// Accepts exactly eleven characters, all digits, starting with '1'. The size test comes first, so
// m[0] is never read on an empty string. For example, "13800001111" passes, while "1380000111a"
// fails inside the loop.
bool ValidMobile(const std::string& m) {
    if (m.size() != 11 || m[0] != '1') return false;
    for (char c : m)
        if (c < '0' || c > '9') return false;
    return true;
}

// Keeps the first three and the last four digits, so "13812345678" is logged as "138****5678". Any
// other length prints "?" and reveals nothing.
std::string MaskMobile(const std::string& m) { return m.size() == 11 ? m.substr(0, 3) + "****" + m.substr(7) : "?"; }

}  // namespace

// Builds the login answer from the user row plus the new session uuid. The account goes out as a
// string, balances as 64-bit JSON integers, and the avatar as a full address through FileUrl.
Json::Value Service::LoginData(const User& u, const std::string& uuid) {
    Json::Value d;
    d["account"] = std::to_string(u.id);
    d["mobile"] = u.mobile;
    d["alias"] = u.alias;
    d["nickname"] = u.nickname;
    d["certified"] = u.certified != 0;
    d["role"] = u.role;
    d["level"] = u.level;
    d["gender"] = u.gender;
    d["birthday"] = u.birthday;
    d["city"] = u.city;
    d["coins"] = static_cast<Json::Int64>(u.coins);
    d["points"] = static_cast<Json::Int64>(u.points);
    d["bean"] = static_cast<Json::Int64>(u.bean);
    d["vip"] = u.vip != 0;
    d["avatar"] = FileUrl(u.avatar);
    d["uuid"] = uuid;
    return d;
}

ApiResult Service::Login(const ApiRequest& r) {
    std::unique_lock<std::recursive_mutex> lock(mu_);
    const Form& f = r.form;
    std::string action = f.RequireStr("action", 16);
    std::string client = f.RequireStr("client", 64);
    // Checked before any secret is consumed, so a login over an unknown channel changes nothing.
    if (!clients_.count(client)) throw ApiError{kNotLoggedIn, "推送通道未连接"};
    std::optional<User> user;
    if (action == "passwd") {
        std::string name = f.RequireStr("username", 64);
        std::string password = f.RequireStr("passwd", 128);
        // The username field may hold either a user name or a mobile number; the name is tried
        // first.
        user = store_.UserByName(name);
        if (!user) user = store_.UserByMobile(name);
        // An unknown user has no hash, so verified stays false. Unknown names and wrong passwords
        // then get the same refusal.
        auto hash = user ? store_.UserPassword(user->id) : std::nullopt;
        // Hashing takes milliseconds by design: other requests go on meanwhile. OpenSession checks the
        // channel again, as it may have closed in between.
        lock.unlock();
        bool verified = hash && VerifyPassword(password, *hash);
        // After relocking, any state read before the unlock may be stale. Only the user id is
        // carried across the gap.
        lock.lock();
        if (!verified) {
            Logf("account", "password login refused for \"%s\"", OneLine(name, 64).c_str());
            throw ApiError{kWrongSecret, "用户名或密码错误"};
        }
        user = store_.UserById(user->id);  // balances may have moved meanwhile
    } else if (action == "sms") {
        std::string mobile = f.RequireStr("mobile", 16);
        std::string code = f.RequireStr("code", 16);
        auto it = sms_.find(mobile);
        // A missing entry and an expired one give the same answer, and the expired entry is left
        // for Tick to forget.
        if (it == sms_.end() || Clock::now() > it->second.expires)
            throw ApiError{kWrongSecret, "验证码已过期，请重新获取"};
        if (it->second.code != code) {
            // Wrong guesses are counted per code. On the fifth wrong guess the entry is dropped,
            // so a new code must be requested.
            if (++it->second.attempts >= 5) sms_.erase(it);
            throw ApiError{kWrongSecret, "验证码错误"};
        }
        // A matching code is used up at once, so it cannot log in twice.
        sms_.erase(it);
        user = store_.UserByMobile(mobile);
        // An SMS login for a number with no account registers a new account, then reads it back by
        // its id.
        if (!user) {
            int64_t id = store_.CreateMobileUser(mobile);
            Logf("account", "new account %lld registered by SMS for %s", static_cast<long long>(id),
                 MaskMobile(mobile).c_str());
            user = store_.UserById(id);
        }
    } else if (action == "wechat") {
        std::string token = f.RequireStr("token", 128);
        // The login page's answer may reach the client whole ("wx:<token>") or as the part after the colon.
        auto colon = token.find(':');
        // Only the part after the first colon is kept, so "wx:abc" and "abc" find the same token.
        if (colon != std::string::npos) token = token.substr(colon + 1);
        auto it = wechatTokens_.find(token);
        if (it == wechatTokens_.end() || Clock::now() > it->second.second) {
            throw ApiError{kWrongSecret, "微信授权已失效，请重新扫码"};
        }
        user = store_.UserById(it->second.first);
        // A token works once: it is erased as soon as it is accepted.
        wechatTokens_.erase(it);
    } else {
        throw ApiError{kBadRequest, "bad field action"};
    }
    // This covers a password or WeChat login whose account row is no longer found, or a newly
    // created row that could not be read.
    if (!user) throw ApiError{kNotFound, "用户不存在"};
    std::string uuid = OpenSession(user->id, client);
    Logf("account", "user %lld logged in (%s), session %s", static_cast<long long>(user->id), action.c_str(),
         MaskSecret(uuid).c_str());
    ApiResult res;
    res.data = LoginData(*user, uuid);
    return res;
}

ApiResult Service::SmsCode(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The purpose comes from the first path argument. Only "login", "reset" and "destroy" are
    // accepted, but all three produce the same kind of code.
    std::string purpose = r.pathArgs.empty() ? "" : r.pathArgs[0];
    if (purpose != "login" && purpose != "reset" && purpose != "destroy") throw ApiError{kBadRequest, "bad purpose"};
    std::string mobile = r.form.RequireStr("mobile", 16);
    if (!ValidMobile(mobile)) throw ApiError{kBadRequest, "手机号码格式不正确"};
    auto now = Clock::now();
    auto last = smsSent_.find(mobile);
    // The limit is per number. With smsIntervalSeconds = 10, a second request 9 seconds after the
    // first is refused, and one at 10 seconds goes through.
    if (last != smsSent_.end() && now - last->second < std::chrono::seconds(config_.smsIntervalSeconds))
        throw ApiError{kTooMany, "验证码发送太频繁，请稍后再试"};
    // The send time is recorded before the code is made and is kept apart from sms_. Using or
    // dropping a code therefore leaves the limit running.
    smsSent_[mobile] = now;
    char code[8];
    // The code is zero-padded to six digits: a draw of 42 gives "000042". Eight bytes hold the six
    // digits and the terminator.
    std::snprintf(code, sizeof code, "%06d", RandomInt(0, 999999));
    // A new code replaces any earlier one for the number. It also resets the attempt count and
    // gives a fresh five-minute lifetime.
    SmsEntry& entry = sms_[mobile];
    entry.code = code;
    entry.expires = now + std::chrono::minutes(5);
    entry.attempts = 0;
    // The local service has no SMS gateway: the code goes to this log (and the control interface).
    Logf("sms", "code for %s (%s): %s", MaskMobile(mobile).c_str(), purpose.c_str(), code);
    ApiResult res;
    res.msg = "验证码已发送";
    return res;
}

ApiResult Service::Reconnect(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The session is authenticated before the client id is read, so a bad uuid is answered 401
    // even when the client field is missing.
    int64_t user = AuthForm(r);
    BindConnection(user, r.form.RequireStr("client", 64));
    return {};
}

ApiResult Service::ServiceConfig_(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // A valid session is required, but the answer is the same for every user.
    AuthForm(r);
    ApiResult res;
    res.data["room_horn_price"] = static_cast<Json::Int64>(config_.roomHornPrice);
    res.data["sys_horn_price"] = static_cast<Json::Int64>(config_.systemHornPrice);
    res.data["room_notice_interval"] = 300;  // the notice comes round without crowding out the chat
    res.data["sys_notice_interval"] = 60;    // short enough that a demo sees the warning come round
    res.data["luck_high_light "] = 100;
    res.data["sys_warning"] = "系统提示：本服务为本地测试服务，请勿输入真实个人信息，谨防以充值、中奖为名的诈骗。";
    res.data["room_marquee"] = "欢迎来到灯语！文明聊天，快乐交友，<b>每晚八点</b>热门房间精彩不断。";
    Json::Value welcomes(Json::arrayValue);
    const std::pair<int, const char*> kWelcomes[] = {
        {1, "灯笼高挂，贵宾驾到，全场欢迎！"},
        {2, "烟花绽放，星光璀璨，欢迎守护者闪亮登场！"},
    };
    for (const auto& [id, text] : kWelcomes) {
        Json::Value w;
        w["id"] = id;
        w["text"] = text;
        welcomes.append(w);
    }
    res.data["welcomes"] = welcomes;
    return res;
}

ApiResult Service::Logout(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t user = AuthForm(r);
    // The false flag marks a logout the user asked for himself.
    CloseSession(user, false);
    return {};
}

ApiResult Service::Destroy(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The session and the presence of a code are checked first, so malformed requests still get
    // their own errors. Every well-formed request is then refused with 403.
    AuthForm(r);
    r.form.RequireStr("code", 16);
    throw ApiError{kForbidden, "本地服务不提供注销账号"};
}

ApiResult Service::MemberProfile(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    AuthForm(r);
    int64_t id = 0;
    // The account comes from the first path argument and must parse as an integer.
    if (r.pathArgs.empty() || !ParseInt(r.pathArgs[0], &id)) throw ApiError{kBadRequest, "bad account"};
    User u = RequireUser(id);
    ApiResult res;
    res.data["account"] = std::to_string(u.id);
    res.data["extra"]["nickname"] = u.nickname;
    res.data["extra"]["gender"] = u.gender;
    res.data["extra"]["city"] = u.city;
    res.data["extra"]["birthday"] = u.birthday;
    res.data["extra"]["level"] = u.level;
    res.data["extra"]["avatar"] = FileUrl(u.avatar);
    return res;
}

ApiResult Service::MemberUpdate(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t id = AuthForm(r);
    std::string nickname = r.form.RequireStr("nickname", 48);
    // Gender is read as an integer with bounds 0 to 2. Birthday and city are optional and checked
    // by hand on the next line.
    int64_t gender = r.form.Int("gender", 0, 0, 2);
    std::string birthday = r.form.Str("birthday");
    std::string city = r.form.Str("city");
    if (birthday.size() > 16 || city.size() > 48 || !IsCleanUtf8(birthday) || !IsCleanUtf8(city))
        throw ApiError{kBadRequest, "bad field birthday or city"};
    store_.db().Run("UPDATE users SET nickname=?, gender=?, birthday=?, city=? WHERE id=?", nickname, gender, birthday,
                    city, id);
    // The row is read back so the event carries what the database now stores.
    User u = RequireUser(id);
    Json::Value ev = Event(30, 1);
    ev["account"] = std::to_string(id);
    ev["nickname"] = u.nickname;
    ev["gender"] = u.gender;
    ev["avatar"] = FileUrl(u.avatar);
    // The told set sends the event once to each user. A member who shares two rooms with the
    // updater still receives it a single time, and the updater is never told twice.
    std::set<int64_t> told{id};
    SendToUser(id, ev);
    for (auto& [serial, room] : rooms_)
        if (room.members.count(id))
            for (auto& [other, p] : room.members)
                if (told.insert(other).second) SendToUser(other, ev);
    return {};
}

ApiResult Service::MemberReset(const ApiRequest& r) {
    std::unique_lock<std::recursive_mutex> lock(mu_);
    int64_t id = AuthForm(r);
    std::string password = r.form.RequireStr("passwd", 128);
    std::string code = r.form.RequireStr("code", 16);
    // The length counts bytes, so six ASCII characters are enough.
    if (password.size() < 6) throw ApiError{kBadRequest, "密码至少6位"};
    User u = RequireUser(id);
    // The code must match the one sent to this account's own mobile number. It is erased before
    // the lock is released, so it cannot be used by a second request during hashing.
    auto it = sms_.find(u.mobile);
    if (it == sms_.end() || it->second.code != code) throw ApiError{kWrongSecret, "验证码错误"};
    sms_.erase(it);
    lock.unlock();  // hashing takes milliseconds by design
    PasswordHash hash = HashPassword(password);
    lock.lock();
    store_.SetUserPassword(id, hash);
    Logf("account", "user %lld changed his password", static_cast<long long>(id));
    return {};
}

ApiResult Service::CertificateProgress(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t id = AuthForm(r);
    // A certified account reads as approved whatever its application says.
    int64_t status =
        store_.db().ScalarInt(0, "SELECT CASE WHEN certified<>0 THEN 2 ELSE cert_status END FROM users WHERE id=?", id);
    ApiResult res;
    res.data["status"] = static_cast<Json::Int64>(status);
    res.msg = status == 2 ? "已认证" : status == 1 ? "审核中" : "未认证";
    return res;
}

ApiResult Service::CertificateApply(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t id = AuthForm(r);
    std::string name = r.form.RequireStr("name", 48);
    std::string serial = r.form.RequireStr("serial", 32);
    // Both image fields must be present, but neither is stored.
    r.form.RequireStr("front", 512);
    r.form.RequireStr("back", 512);
    // Only the last digits of the identity number are kept.
    std::string kept = serial.size() > 4 ? "****" + serial.substr(serial.size() - 4) : "****";
    // Setting cert_status to 1 makes CertificateProgress report the application as under review
    // until the account is certified.
    store_.db().Run("UPDATE users SET cert_name=?, cert_serial=?, cert_status=1 WHERE id=?", name, kept, id);
    ApiResult res;
    res.msg = "已提交，等待审核";
    return res;
}

ApiResult Service::BeAnchor(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    int64_t id = AuthForm(r);
    User u = RequireUser(id);
    if (!u.certified) throw ApiError{kForbidden, "请先完成实名认证"};
    // Anchors and service administrators keep their role. An administrator is therefore never
    // demoted, and a repeated request sends no second rank event.
    if (u.role != kRoleAnchor && u.role != kRoleServiceAdmin) {
        store_.db().Run("UPDATE users SET role=? WHERE id=?", kRoleAnchor, id);
        SendRank(id, kRoleAnchor, u.level);
    }
    return {};
}

ApiResult Service::Member(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // No session is checked here. Serial 0 and an empty Presence give the profile outside any
    // room.
    int64_t id = 0;
    if (r.pathArgs.empty() || !ParseInt(r.pathArgs[0], &id)) throw ApiError{kBadRequest, "bad account"};
    User u = RequireUser(id);
    ApiResult res;
    res.data = MemberJson(u, 0, Presence{});
    return res;
}

ApiResult Service::MemberBatch(const ApiRequest& r) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    ApiResult res;
    res.data = Json::arrayValue;
    std::string list = r.pathArgs.empty() ? "" : r.pathArgs[0];
    size_t start = 0;
    int count = 0;
    // Ids are separated by commas. Parts that do not parse and ids with no user are skipped
    // without counting, so "5,,x,7" yields at most users 5 and 7. The loop stops once 200 users
    // have been found or the list runs out; a trailing comma ends it, because start then reaches
    // the end of the list.
    while (start < list.size() && count < 200) {
        size_t comma = list.find(',', start);
        std::string part = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? list.size() : comma + 1;
        int64_t id = 0;
        if (!ParseInt(part, &id)) continue;
        if (auto u = store_.UserById(id)) {
            res.data.append(MemberJson(*u, 0, Presence{}));
            ++count;
        }
    }
    return res;
}

}  // namespace lhdev
