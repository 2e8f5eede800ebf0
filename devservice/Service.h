// The service itself: sessions, push-channel bindings, rooms with their members and seats, and the
// API operations. Every operation runs under one lock, so the state, the database and the order of
// pushed events always agree; only password hashing, slow by design, runs outside it.
#pragma once

#include <jsoncpp/json/json.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Api.h"
#include "PushServer.h"
#include "Store.h"

namespace lhdev {

// Seconds since the epoch, as times are stored in the database.
// Highest price a catalog entry may have: price x count x receivers stays far inside 64 bits.
constexpr int64_t kMaxGiftPrice = 1000000000;

// The largest picture one upload may store.
constexpr size_t kMaxUploadBytes = 10 * 1024 * 1024;

inline int64_t UnixNow() { return static_cast<int64_t>(std::time(nullptr)); }

struct ServiceConfig {
    std::string version = "1.0.0";   // newest client version announced in the greeting
    std::string publicBase;          // "http://127.0.0.1:8080": prefix of every address handed out
    int graceSeconds = 30;           // a user whose push channel dropped stays in his rooms this long
    int64_t largeGiftValue = 10000;  // gifts worth this much are announced service-wide
    int64_t roomHornPrice = 100;
    int64_t systemHornPrice = 1000;
    int smsIntervalSeconds = 10;             // minimum time between two codes for one number
    int uploadQuotaMb = 50;                  // what one user may upload in all: every upload is kept
    int64_t sessionIdleSeconds = 72 * 3600;  // a login session unused this long is over
};

class Service {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kPongFrameKind = 1;  // frames of kind 0 are discarded by the client, so pongs use 1

    Service(Store& store, ServiceConfig config);
    void SetPush(PushServer* push) { push_ = push; }
    const ServiceConfig& config() const { return config_; }
    // Set once the HTTP port is known, before any request is served.
    void SetPublicBase(const std::string& base) { config_.publicBase = base; }

    // Push channel.
    void OnPushOpen(ConnId conn);
    void OnPushMessage(ConnId conn, const Json::Value& msg, const std::string& text);
    void OnPushClose(ConnId conn);

    // Periodic work: users whose grace ran out leave their rooms, expired codes are forgotten.
    void Tick();

    // Account.
    ApiResult Login(const ApiRequest& r);
    ApiResult SmsCode(const ApiRequest& r);
    ApiResult Reconnect(const ApiRequest& r);
    ApiResult ServiceConfig_(const ApiRequest& r);
    ApiResult Logout(const ApiRequest& r);
    ApiResult Destroy(const ApiRequest& r);
    ApiResult MemberProfile(const ApiRequest& r);
    ApiResult MemberUpdate(const ApiRequest& r);
    ApiResult MemberReset(const ApiRequest& r);
    ApiResult CertificateProgress(const ApiRequest& r);
    ApiResult CertificateApply(const ApiRequest& r);
    ApiResult BeAnchor(const ApiRequest& r);
    ApiResult Member(const ApiRequest& r);
    ApiResult MemberBatch(const ApiRequest& r);

    // Rooms.
    ApiResult RoomJoin(const ApiRequest& r);
    ApiResult RoomLeave(const ApiRequest& r);
    ApiResult RoomSummary(const ApiRequest& r);
    ApiResult RoomWelcome(const ApiRequest& r);
    ApiResult DeviceFind(const ApiRequest& r);
    ApiResult DeviceStatus(const ApiRequest& r);
    ApiResult RoomKickout(const ApiRequest& r);
    ApiResult RoomSay(const ApiRequest& r);
    ApiResult RoomBan(const ApiRequest& r, bool set);
    ApiResult RoomManagement(const ApiRequest& r, int op);  // 0 list, 1 set, -1 delete
    ApiResult RoomSeal(const ApiRequest& r);
    ApiResult RoomInfo(const ApiRequest& r);
    ApiResult RoomGreetings(const ApiRequest& r);
    ApiResult RoomNotice(const ApiRequest& r);
    ApiResult RoomBlacklist(const ApiRequest& r, int op);  // 0 list, 1 save, 2 delete

    // Seats.
    ApiResult TakeSeat(const ApiRequest& r);
    ApiResult LeaveSeat(const ApiRequest& r);
    ApiResult ForceSeat(const ApiRequest& r);
    ApiResult LinkMic(const ApiRequest& r);
    ApiResult SecretSeat(const ApiRequest& r);

    // Consumption.
    ApiResult Backpack(const ApiRequest& r);
    ApiResult SendFromBackpack(const ApiRequest& r);
    ApiResult Giving(const ApiRequest& r);
    ApiResult BatchGiving(const ApiRequest& r);
    ApiResult RedPacket(const ApiRequest& r);
    ApiResult Horn(const ApiRequest& r, bool serviceWide);
    ApiResult Dice(const ApiRequest& r);
    ApiResult Reports(const ApiRequest& r, bool giving);

    // Catalogs.
    ApiResult RoomCatalog(const ApiRequest& r);
    ApiResult GiftCategories(const ApiRequest& r);
    ApiResult GiftList(const ApiRequest& r);      // version in the path
    ApiResult GiftResource(const ApiRequest& r);  // version in the form
    ApiResult GiftListByCategory(const ApiRequest& r);
    ApiResult Levels(const ApiRequest& r);
    ApiResult Cars(const ApiRequest& r);
    ApiResult Themes(const ApiRequest& r);

    // Pages and the control interface.
    std::string LobbyHtml();
    std::string AccountPageHtml(const std::string& page, const std::vector<std::string>& rest);
    std::string WechatPageHtml(const std::string& step, const std::string& user);
    // Answers the WeChat page's final address; empty when the code is unknown.
    std::string WechatCallback(const std::string& code);
    std::string UploadImage(const std::string& uuid, const std::string& folder, const std::string& name,
                            const std::string& content, std::string* error);

    Json::Value ControlState();
    Json::Value ControlUser(int64_t account);
    int ControlPush(const Json::Value& request, std::string* error);
    int ControlDrop(const Json::Value& request, std::string* error);
    std::string ControlSmsCode(const std::string& mobile);
    int ControlTouchCatalog(const Json::Value& request, std::string* error);
    void SetAccepting(bool on);

    std::string FileUrl(const std::string& relative) const;

  private:
    struct PushConn {
        ConnId id = 0;
        std::string client;
        int64_t user = 0;
    };
    struct Presence {
        bool stealth = false;
        std::string seal;
        int camera = 0, mic = 0;
    };
    enum SeatKind { kSeatNone = 0, kSeatPublic = 1, kSeatPrivate = 2, kSeatSecret = 3, kSeatLink = 6 };
    struct RoomState {
        std::map<int64_t, Presence> members;
        int64_t pub[3] = {0, 0, 0};
        int64_t link[3] = {0, 0, 0};  // link seat i (index 3 + i) hangs on public seat i
        std::vector<int64_t> priv, secret;
        std::map<std::string, std::pair<int64_t, int64_t>> linkInvites;  // token → (inviter, invitee)
        std::set<std::pair<int64_t, int64_t>> secretAsks;                // (asker, seat holder)
    };
    // Accepted joins per room and account since start; kept when the room empties (tests count re-joins).
    std::map<int64_t, std::map<int64_t, int>> joins_;
    struct SmsEntry {
        std::string code;
        Clock::time_point expires;
        int attempts = 0;
    };
    struct WechatCode {
        int64_t user = 0;
        std::string token;
        Clock::time_point expires;
    };

    void TickLocked();
    void ForgetConnection(ConnId conn);

    // Sessions and users.
    int64_t Auth(const std::string& uuid);  // throws 401
    int64_t AuthForm(const ApiRequest& r) { return Auth(r.form.Str("uuid")); }
    // The caller and the room a room request names: 401 first, then 400 for a bad serial.
    struct RoomCall {
        int64_t user, serial;
    };
    RoomCall AuthRoom(const ApiRequest& r) {
        int64_t user = AuthForm(r);
        return {user, r.form.RequireInt("serial", 1)};
    }
    // The user of a live session, or 0; for pages and uploads, which answer without an error code.
    int64_t SessionUser(const std::string& uuid);
    User RequireUser(int64_t id);
    // Sessions live in the database, so they outlive a restart of the service; room memberships do not.
    void LoadSessions();
    void TouchSession(const std::string& uuid);
    void ExpireSessions();
    std::string OpenSession(int64_t user, const std::string& client);
    void CloseSession(int64_t user, bool elsewhere);
    Json::Value LoginData(const User& u, const std::string& uuid);
    void BindConnection(int64_t user, const std::string& client);

    // Rooms.
    RoomState* Joined(int64_t serial, int64_t user);         // null when not in the room
    RoomState& RequireJoined(int64_t serial, int64_t user);  // throws 403
    Room RequireRoom(int64_t serial);                        // throws 404
    // Throws 403 below `right`; returns the right the user has.
    RoomRight RequireRight(int64_t serial, int64_t user, RoomRight right);
    // Greetings and notice: the same request for another column, length and event.
    ApiResult SetRoomText(const ApiRequest& r, const char* column, size_t maxLen, int subType);
    void RemoveFromRoom(int64_t serial, int64_t user, const char* why, int64_t kickedBy = 0);
    void LeaveAllRooms(int64_t user, const char* why);
    Json::Value MemberJson(const User& u, int64_t serial, const Presence& p);
    Json::Value SeatsJson(const RoomState& room);
    int VisibleCount(const RoomState& room);
    void SendMemberCount(int64_t serial, const RoomState& room);  // 11/1 to the room
    bool Banned(int64_t serial, int64_t user);

    // Seats.
    SeatKind SeatOf(const RoomState& room, int64_t user, int* index);
    void ReleaseSeat(int64_t serial, RoomState& room, int64_t user, int64_t actor);
    void PlaceSeat(int64_t serial, RoomState& room, int64_t user, SeatKind kind, int index, int64_t actor);
    void SendSeatEvent(int64_t serial, SeatKind kind, int index, int64_t user, int action, int64_t actor);

    // Consumption.
    void SendGift(int64_t serial, int64_t giver, const std::vector<int64_t>& receivers, int64_t giftId, int64_t count,
                  bool anonymous, bool fromBackpack);
    // The gift requests share their fields; they differ in how the receivers are named.
    void GiftFromForm(const ApiRequest& r, int64_t user, const std::vector<int64_t>& receivers, bool fromBackpack);
    void PushBalances(int64_t user);
    void UpdateLevel(int64_t user);
    void SendRank(int64_t user, int role, int64_t level);  // 30/3 to the user
    void HornFromPush(int64_t user, const Json::Value& msg, bool serviceWide);
    void ChatFromPush(int64_t user, const Json::Value& msg);
    void GiftFromPush(int64_t user, const Json::Value& msg);
    void SendChat(int64_t serial, int64_t from, int64_t to, bool whisper, int subType, int intent,
                  const std::string& content);
    void SendHorn(int64_t serial, int64_t user, const std::string& content, bool serviceWide);

    // Event delivery.
    static Json::Value Event(int msgType, int subType);
    static Json::Value RoomEvent(int msgType, int subType, int64_t serial);
    void SendToUser(int64_t user, const Json::Value& event);
    // With `hiddenUser`, the event is about a hidden user: it reaches only him and the room's managers.
    void SendToRoom(int64_t serial, const Json::Value& event, int64_t hiddenUser = 0);
    // Owner, deputy owner and managers of the room see its hidden users.
    bool SeesHidden(int64_t serial, int64_t user);
    void SendToAll(const Json::Value& event);
    void SendToConn(ConnId conn, const Json::Value& event, int frameKind = -1);
    void SendToMany(const std::vector<int64_t>& users, const Json::Value& event, const std::string& whom);
    struct Outgoing;  // an event serialized once for all its receivers
    static Outgoing Serialize(const Json::Value& event, int frameKind);
    // Logs each failure, and each delivery when `logDelivery`.
    bool SendSerialized(ConnId conn, const Outgoing& out, bool logDelivery);
    void Notice(int64_t serial, int64_t user, const std::string& text);  // 105 to one user

    Json::Value UserRef(const User& u);  // {"account", "nickname", "alias", "gender", "role", "level"}

    Store& store_;
    ServiceConfig config_;
    PushServer* push_ = nullptr;
    std::recursive_mutex mu_;

    std::map<ConnId, PushConn> conns_;
    std::map<std::string, ConnId> clients_;  // client id → connection
    std::map<int64_t, ConnId> userConn_;     // user → bound connection
    struct SessionState {
        int64_t user = 0;
        int64_t lastUse = 0;     // seconds since the epoch
        int64_t lastStored = 0;  // last use as the database has it; written at most once a minute
    };
    std::map<std::string, SessionState> sessions_;  // uuid → live session
    std::map<int64_t, std::string> userSession_;
    std::map<std::string, int64_t> replaced_;  // uuid → when a newer login of its account replaced it
    int64_t sessionsSweptAt_ = 0;
    std::map<int64_t, Clock::time_point> lostAt_;  // users whose push channel dropped
    std::map<int64_t, RoomState> rooms_;
    std::map<std::string, SmsEntry> sms_;
    std::map<std::string, Clock::time_point> smsSent_;  // outlives the code, so using it does not reset the limit
    std::map<std::string, WechatCode> wechatCodes_;     // code → token
    std::map<std::string, std::pair<int64_t, Clock::time_point>> wechatTokens_;
};

}  // namespace lhdev
