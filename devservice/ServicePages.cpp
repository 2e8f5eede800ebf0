// Web pages of the service: the lobby with its room commands, the WeChat login page, simple account
// pages, and the image upload.
#include <cstdio>
#include <sstream>

#include "DevLog.h"
#include "Password.h"
#include "Service.h"

namespace lhdev {

namespace {

// Replaces the five HTML-special characters with entities, so user text can sit in element content
// or inside a single- or double-quoted attribute. Every other byte is copied unchanged, including
// multi-byte UTF-8. For example, a name a<b"c becomes a&lt;b&quot;c.
std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '&':
                out += "&amp;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Wraps a body into a complete UTF-8 page with the shared stylesheet, which defines the .room card
// and the a.btn and a.hide buttons used by the lobby. Only the title is escaped here. The body
// goes in as given, so every caller must escape its own dynamic parts.
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + Html(title) +
           "</title><style>body{font-family:sans-serif;margin:16px;background:#f4f6fa;color:#222}"
           ".room{display:inline-block;width:180px;margin:8px;padding:8px;background:#fff;border-radius:6px;"
           "box-shadow:0 1px 3px #0002;vertical-align:top}.room img{width:160px;height:100px}"
           "a.btn{display:inline-block;margin:4px 4px 0 0;padding:3px 8px;background:#268fe6;color:#fff;"
           "text-decoration:none;border-radius:3px}a.hide{background:#6c7a89}</style></head><body>" +
           body + "</body></html>";
}

// A drawn padlock: the emoji has no glyph in the fonts a bare machine carries and shows as a box.
constexpr char kLockIcon[] =
    " <svg class=\"lock\" width=\"12\" height=\"14\" viewBox=\"0 0 12 14\" role=\"img\" aria-label=\"locked\">"
    "<title>locked</title><path d=\"M3 6V4a3 3 0 0 1 6 0v2\" fill=\"none\" stroke=\"#6c7a89\" stroke-width=\"1.6\"/>"
    "<rect x=\"1\" y=\"6\" width=\"10\" height=\"8\" rx=\"1.5\" fill=\"#e0a526\"/>"
    "<circle cx=\"6\" cy=\"10\" r=\"1.2\" fill=\"#fff\"/></svg>";

// Accepts 1 to 32 ASCII letters, digits, '_' or '-'. Such a word can become part of a file name
// without bringing in a separator or a dot. For example, "avatar" passes, while "" and "../x"
// fail.
bool SafeWord(const std::string& s) {
    if (s.empty() || s.size() > 32) return false;
    for (char c : s)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

}  // namespace

// Builds the lobby from the rooms the store lists for 0, taking the online count from the
// in-memory room state. A room nobody is in has no entry in rooms_ and shows 0. The lock keeps
// rooms_ from changing while the page is built.
std::string Service::LobbyHtml() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    std::string body = "<h2>房间列表</h2>";
    for (const Room& room : store_.Rooms(0)) {
        auto it = rooms_.find(room.serial);
        // The count leaves out stealth members, the same way as the member-count event sent inside
        // rooms.
        int count = it == rooms_.end() ? 0 : VisibleCount(it->second);
        std::string serial = std::to_string(room.serial);
        body += "<div class=\"room\" id=\"room" + serial + "\"><img src=\"" + Html(FileUrl(room.thumb)) +
                "\"><div><b>" + Html(room.name) + "</b>" + (room.locked ? kLockIcon : "") + "</div><div>" + serial +
                " · " + std::to_string(count) + " 人在线</div><div>" + Html(room.intro) +
                "</div><a class=\"btn\" href=\"tryroom://" + serial +
                "\">进入</a><a class=\"btn hide\" href=\"tryhide://" + serial + "\">隐身进入</a></div>";
    }
    return Page("大厅", body);
}

std::string Service::WechatPageHtml(const std::string& step, const std::string& username) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (step == "scan") {
        auto u = store_.UserByName(username);
        if (!u) return Page("微信登录", "<p>没有这个用户。</p><a href=\"../../\">返回</a>");
        // Scanning issues a one-time token; the confirm link's answer carries it.
        std::string code = RandomHex(8), token = RandomHex(16);
        // The code and its token both expire five minutes after the scan. The callback later turns
        // the code into this token.
        wechatCodes_[code] = WechatCode{u->id, token, Clock::now() + std::chrono::minutes(5)};
        wechatTokens_[token] = {u->id, Clock::now() + std::chrono::minutes(5)};
        // Only a masked form of the code is written to the log.
        Logf("wechat", "user %lld scanned; code %s", static_cast<long long>(u->id), MaskSecret(code).c_str());
        return Page("微信登录", "<p>以 <b>" + Html(u->nickname) +
                                    "</b> 的微信登录？</p><a class=\"btn\" id=\"confirm\" " + "href=\"" +
                                    config_.publicBase + "/home/wnd/wxlogin/callback/?code=" + code +
                                    "&amp;state=STATE\">确认登录</a>");
    }
    // Without the "scan" step, the page lists every stored user who has a username, each linking
    // to that user's scan page.
    std::string body = "<h3>微信扫码登录（本地模拟）</h3><p>选择一个账号:</p>";
    for (const User& u : store_.AllUsers()) {
        // Users without a username are left out, because the scan link is built from the name and
        // looked up by it.
        if (u.username.empty()) continue;
        body += "<a class=\"btn\" id=\"user_" + Html(u.username) + "\" href=\"" + config_.publicBase +
                "/home/wnd/wxlogin/scan/" + Html(u.username) + "/\">" + Html(u.nickname) + "</a> ";
    }
    return Page("微信登录", body);
}

// Returns "wx:" followed by the token stored for the code. It returns an empty string when the
// code is empty, unknown or past its five-minute expiry. The entry stays in place, so the same
// code gives the same token until it expires.
std::string Service::WechatCallback(const std::string& code) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    auto it = wechatCodes_.find(code);
    if (code.empty() || it == wechatCodes_.end() || Clock::now() > it->second.expires) return "";
    return "wx:" + it->second.token;
}

// Finds the viewer in the trailing path parts. The first part that is a live session uuid wins and
// is kept as key. A part naming a push client whose connection is logged in sets the user but
// leaves key empty. Because of this, recharging and the recharge buttons need the session form of
// the link.
std::string Service::AccountPageHtml(const std::string& page, const std::vector<std::string>& rest) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Pages are opened with the session uuid or the push client id after their address.
    std::optional<User> user;
    std::string key;
    for (const std::string& part : rest) {
        if (int64_t id = SessionUser(part)) {
            user = store_.UserById(id);
            key = part;
            break;
        }
        auto c = clients_.find(part);
        if (c != clients_.end() && conns_[c->second].user) {
            user = store_.UserById(conns_[c->second].user);
            break;
        }
    }
    std::string body = "<h3>" + Html(page) + "</h3>";
    // A recharge address ends in <uuid>/recharge/<amount>, where the amount is a whole number from
    // 1 to 100000. For example, rest {uuid, "recharge", "1000"} adds 1000 coins.
    if (page == "pay" && user && !key.empty() && rest.size() >= 3 && rest[rest.size() - 2] == "recharge") {
        int64_t amount = 0;
        if (ParseInt(rest.back(), &amount) && amount > 0 && amount <= 100000) {
            store_.db().Run("UPDATE users SET coins=coins+? WHERE id=?", amount, user->id);
            Logf("account", "user %lld recharged %lld coins", static_cast<long long>(user->id),
                 static_cast<long long>(amount));
            PushBalances(user->id);
            // The user is read again so the balance shown below includes the coins just added.
            user = store_.UserById(user->id);
            body += "<p>充值成功: +" + std::to_string(amount) + "</p>";
        }
    }
    if (user) {
        body += "<p>用户: <b>" + Html(user->nickname) + "</b> (" + std::to_string(user->id) +
                ")</p><p>币: " + std::to_string(user->coins) + " · 积分: " + std::to_string(user->points) +
                " · 豆: " + std::to_string(user->bean) + " · 等级: " + std::to_string(user->level) + "</p>";
        if (page == "pay" && !key.empty()) {
            // Offers three fixed amounts, each as a link back to this page with the session key
            // and the recharge path.
            for (int amount : {100, 1000, 10000})
                body += "<a class=\"btn\" href=\"" + config_.publicBase + "/home/wnd/pay/" + key + "/recharge/" +
                        std::to_string(amount) + "\">充值 " + std::to_string(amount) + "</a>";
        }
    } else {
        body += "<p>本地服务的页面。</p>";
    }
    return Page(page, body);
}

// Stores an image for a live session and returns its URL. On failure it returns an empty string
// and writes the reason through error, which must not be null.
std::string Service::UploadImage(const std::string& uuid, const std::string& folder, const std::string& name,
                                 const std::string& content, std::string* error) {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    const int64_t user = SessionUser(uuid);
    if (!user) {
        *error = kTextSessionExpired;
        return "";
    }
    // An empty folder defaults to "avatar". The folder becomes the prefix of the stored file name,
    // so it must pass SafeWord.
    std::string dir = folder.empty() ? "avatar" : folder;
    if (!SafeWord(dir)) {
        *error = "bad folder";
        return "";
    }
    // The type comes from the leading signature bytes of PNG, JPEG and GIF87a/GIF89a, never from
    // the client's name. Each check also requires the content to be longer than the signature
    // itself.
    const char* ext = nullptr;
    if (content.size() > 8 && content.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
        ext = "png";
    else if (content.size() > 3 && content.compare(0, 3, "\xff\xd8\xff") == 0)
        ext = "jpg";
    else if (content.size() > 6 && (content.compare(0, 6, "GIF87a") == 0 || content.compare(0, 6, "GIF89a") == 0))
        ext = "gif";
    // An unrecognised type and a file over kMaxUploadBytes get the same message.
    if (!ext || content.size() > kMaxUploadBytes) {
        *error = "只能上传不超过10MB的图片";
        return "";
    }
    // Every upload is kept, so one user could otherwise fill the disk.
    int64_t used = store_.db().ScalarInt(0, "SELECT IFNULL(SUM(bytes), 0) FROM uploads WHERE account=?", user);
    // Compares the stored total plus this file with the quota, computed in 64 bits. For example,
    // uploadQuotaMb 50 allows 52428800 bytes, so 52000000 stored plus a 500000-byte file is
    // refused.
    if (used + static_cast<int64_t>(content.size()) > int64_t{config_.uploadQuotaMb} * 1024 * 1024) {
        Logf("files", "upload of %zu bytes refused: user %lld has stored %lld bytes", content.size(),
             static_cast<long long>(user), static_cast<long long>(used));
        *error = "图片空间已满：每个用户最多上传" + std::to_string(config_.uploadQuotaMb) + "MB";
        return "";
    }
    // The stored name is the folder, an underscore, a random hex part and the detected extension.
    // The client's file name plays no part in it.
    std::string rel = "upload/" + dir + "_" + RandomHex(8) + "." + ext;
    std::string path = store_.filesDir() + "/" + rel;
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open or a short write closes the file and returns before any database row is
    // written.
    if (!f || std::fwrite(content.data(), 1, content.size(), f) != content.size()) {
        if (f) std::fclose(f);
        *error = "cannot store the file";
        return "";
    }
    std::fclose(f);
    // The uploads row is added only after the whole file is written, so the quota sum counts only
    // files that were stored.
    store_.db().Run("INSERT INTO uploads(path, account, bytes, created) VALUES(?,?,?,?)", rel, user,
                    static_cast<int64_t>(content.size()), UnixNow());
    // The client's file name appears only here, shortened to one line for the log.
    Logf("files", "stored upload %s (%zu bytes, from \"%s\")", rel.c_str(), content.size(), OneLine(name, 60).c_str());
    return FileUrl(rel);
}

}  // namespace lhdev
