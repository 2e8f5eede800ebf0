#pragma once
// The main window after login: a tab strip whose first tab is the lobby and every further tab one joined
// room. The hall owns joining (debounce, password prompt, page creation), closing one room or all of them,
// the reaction to the push channel's state (reconnect, re-bind, re-join) and to a login elsewhere, the tray
// icon and the menus. Workers and other windows reach it through window messages.
//
// Reconnect contract: whatever mix of drops, refused connects and refused or unanswered re-binds and re-joins
// happens, once the service accepts again the channel is re-bound and every open room re-joined once per
// re-bind. A refused re-bind ends the session only when the service says the account logged in elsewhere; a
// session the service no longer knows is logged in again (with the remembered password, or through the login
// form over the hall) and its rooms re-joined; any other refusal is retried after a back-off.

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "dui/UIlib.h"
#include "hall/IRoomPage.h"
#include "http/RequestInfo.h"

class CWndLobby;
class CDialogRoommm;
class UITabButton;
namespace dui {
class ITrayIcon;
}

// Window timers of the hall.
inline constexpr int kTimerReconnect = 1002;
inline constexpr int kTimerSelectRoom = 1021;
inline constexpr int kTimerLayoutLobby = 1022;
inline constexpr int kTimerRebindWatch = 1031;  // an unanswered re-bind or re-join is resent
inline constexpr int kTimerRejoinRetry = 1036;  // rooms left out by a refused or unanswered re-join try again
// Private message: the remembered password looked up off the UI thread; wParam points at the text.
inline constexpr unsigned kMsgRememberedPassword = 5302;
inline constexpr std::int64_t kJoinDebounceMs = 1500;
// Result of the hall's modal run when the session ended elsewhere: the login window opens over the hall.
inline constexpr unsigned kHallResultRelogin = 2;
// The service forgot the session and no remembered password logged in again: the login form opens over the
// shown hall, whose rooms stay open and are re-joined after the login.
inline constexpr unsigned kHallResultSessionExpired = 3;
// Service errors that end a session: one the service no longer knows (idle too long, logged out, or gone with
// its data), and one replaced by a newer login of the same account.
inline constexpr int kErrorSessionExpired = 401;
inline constexpr int kErrorLoggedInElsewhere = 1002;
// What the hall says when the service forgot the session without giving its own words.
inline constexpr char kTextSessionExpired[] = "登录已失效，请重新登录";

// Delays the hall waits for; a test seam shortens them (never a setting of the product).
struct HallDelays {
    int reconnectAfterLostMs = 10000;
    int reconnectAfterFailMs = 20000;
    int answerTimeoutMs = 5000;
    int answerRetries = 3;
    // The clock of the join debounce in milliseconds; empty: the steady clock.
    std::function<std::int64_t()> joinClockMs;
};
HallDelays& GetHallDelays();

class CRoomHall : public dui::WindowImplBase {
  public:
    CRoomHall();
    ~CRoomHall() override;

    std::string GetSkinFile() override { return "room_hall.xml"; }
    std::string GetWindowClassName() const override { return "LANTERNHALL"; }
    dui::CControlUI* CreateControl(const std::string& className) override;
    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) override;
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override;
    void OnSize(int cx, int cy) override;

    // ---- operations other windows use ----
    void RequestJoinRoom(int roomId, int stealth);
    void SelectRoom(int roomId);
    // Ctrl+Tab / Ctrl+Shift+Tab: the next (previous) tab of the strip, round; Ctrl+W: asks to close the room
    // of the current tab (the lobby tab stays). Work wherever the keyboard is in the hall, pages included.
    void SwitchRoomTab(bool forward);
    void CloseCurrentRoomTab();
    void CloseRoom(int roomId);
    void CloseAllRooms(int mode);
    void ApplyHallTheme();
    // -1 = the current room; nullptr when the room has no page.
    IRoomPage* FindRoomPage(int roomId) const;
    // After a new login: re-enabled, connected again, shown; after a login over an expired session the channel
    // is re-bound and the open rooms re-joined.
    void ResumeSession();
    // The login form over the hall was put away: the hall shows again as it was, its session still ended.
    void ShowWithoutSession();
    // Account and reason the login form shows over the hall after kHallResultSessionExpired; empty otherwise.
    std::string ReloginAccount() const { return awaitingLogin_ ? reloginAccount_ : std::string(); }
    std::string ReloginNotice() const { return awaitingLogin_ ? reloginNotice_ : std::string(); }

    // ---- state, for the runner and tests ----
    int CurrentRoomId() const { return currentRoomId_; }
    int PendingJoin() const { return pendingJoin_; }
    bool HallReady() const { return hallReady_; }
    std::vector<int> OpenRooms() const;
    CWndLobby* Lobby() const { return lobby_.get(); }
    UITabButton* TabBar() const { return tabBar_; }
    CDialogRoommm* PasswordDialog() const { return passwordDialog_.get(); }
    int RecycledPages() const { return static_cast<int>(recycled_.size()); }
    // Every join request sent, in order (room id, kind); for tests of the debounce and the re-joins.
    struct SentJoin {
        int roomId;
        int kind;
        bool stealth;
    };
    const std::vector<SentJoin>& SentJoins() const { return sentJoins_; }
    int Rebinds() const { return rebindsSent_; }
    // Rooms whose page is out after a refused or unanswered re-join, waiting for the retry.
    const std::set<int>& OutOfRoom() const { return outOfRoom_; }
    // Delay of the last reconnect the hall armed (ms); for tests of the back-off.
    int ReconnectDelay() const { return reconnectDelay_; }
    // Logins the hall sent by itself for a session the service forgot.
    int AutoLogins() const { return autoLogins_; }
    // Closes for good; true once the session ended (msgType 4, or a re-bind refused as logged in elsewhere).
    bool SessionEnded() const { return sessionEnded_; }
    // Why the hall closed: 1 exit, kHallResultRelogin logged in elsewhere, kHallResultSessionExpired the login
    // form is wanted over the hall; 0 while open.
    unsigned EndResult() const { return endResult_; }
    // Ends the hall's run with a result (the runner waits for IsClosed).
    void EndHall(unsigned result);
    // Replaces the step that queues a join or re-bind request (tests without a service).
    using RequestSink = std::function<void(int type, const tagRequestData& data)>;
    void SetRequestSink(RequestSink sink) { sink_ = std::move(sink); }
    // Replaces the box that asks the user (tests); returns 1 for yes.
    using AskFunction = std::function<int(const std::string& title, const std::string& text, int mode)>;
    void SetAskFunction(AskFunction ask) { ask_ = std::move(ask); }
    // Replaces the look-up of the remembered password of an account (runs off the UI thread; empty: none).
    using PasswordLookup = std::function<std::string(const std::string& account)>;
    void SetPasswordLookup(PasswordLookup lookup) { passwordLookup_ = std::move(lookup); }

  private:
    void InstallTabKeys();
    bool tabKeysInstalled_ = false;
    struct RoomJoinInfo {
        std::string password;  // in memory only, reused by re-joins
        bool stealth = false;
    };

    void OnWindowInit();
    void OnHallCommand(int subCode, dui::LPARAM value);
    void OnHttpResult(int kind, int slot, dui::WPARAM wParam);
    void OnJoinRoom(const tagRequestInfo& result, dui::WPARAM wParam);
    // A pushed record for the hall (CRoomHall_Push.cpp): room id, -1 the current room, 0 the hall or every room.
    void OnPushEvent(int roomWord, int slot);
    void SendLeave(int roomId);
    void FirstJoinRoom(int roomId, const tagRequestInfo& result);
    void OnRebindResult(const tagRequestInfo& result);
    void BackOffReconnect();
    // The service no longer knows the session: log in again by itself once, or ask through the login form.
    void OnSessionExpired(const std::string& notice);
    void OnRememberedPassword(const std::string& password);
    void OnAutoLoginResult(const tagRequestInfo& result, dui::WPARAM wParam);
    void AskForLogin();
    void OnErrorText(const tagRequestInfo& result, dui::WPARAM wParam);
    void OnNetWorkStatus(int status);
    void OnRecvSystemExit(int slot);
    void OnSelfKickout(int roomId);
    void OnMenuCommand(const std::string& item);
    // Web pages and small windows (CRoomHall_Web.cpp); false when the item or sub-code is not one of them.
    bool OnWebMenuCommand(const std::string& item);
    bool OnWebHallCommand(int subCode, dui::LPARAM value);
    void RenameRoomTab(int slot);
    void StoreLayoutRect();
    void OnTimer(int id);
    void CreateRoomPage(int roomId, const tagRequestInfo& result);
    void DestroyRoomPages(int roomId);
    void FinishCloseRoom(int roomId);
    void FinishCloseAll(int mode);
    void ExitSystem();
    void LayoutPages();
    void LayoutLobbyPanel();
    void ToggleVisible();
    void ShowMenu(const std::string& section, int x, int y);
    void AskCloseRoom(int roomId);
    int Ask(const std::string& title, const std::string& text, int mode);
    void SendJoin(int roomId, int kind, const std::string& password, bool stealth);
    void SendRebind();
    void Queue(int type, const tagRequestData& data);
    void WatchAnswers();
    // A re-join was refused or never answered: the page says it is out, and the room tries again later.
    void MarkOutOfRoom(int roomId, const std::string& reason);
    void RetryOutOfRoom();
    void EndSession();
    bool RoomInCatalog(int roomId, std::string* name, bool* locked) const;
    dui::Rect BodyRect() const;

    std::unique_ptr<CWndLobby> lobby_;
    std::unique_ptr<CDialogRoommm> passwordDialog_;
    std::unique_ptr<dui::ITrayIcon> tray_;
    UITabButton* tabBar_ = nullptr;
    bool initialised_ = false;
    int currentRoomId_ = 0;
    int pendingJoin_ = 0;
    bool pendingStealth_ = false;
    bool hallReady_ = true;
    bool sessionEnded_ = false;
    unsigned endResult_ = 0;
    std::map<int, std::unique_ptr<IRoomPage>> pages_;
    std::list<std::unique_ptr<IRoomPage>> recycled_;
    std::map<int, RoomJoinInfo> joinInfo_;
    // Rooms whose first join was sent and not yet answered; closing every room or ending the session forgets
    // them, so a late acceptance opens no page.
    std::set<int> firstJoins_;
    std::mutex stampLock_;
    std::map<int, std::int64_t> joinStamps_;
    std::mutex tabLock_;

    // Reconnect bookkeeping (UI thread).
    std::string rebindClient_;  // client id the outstanding re-bind names; empty when none is outstanding
    std::int64_t rebindSentAt_ = 0;
    int rebindTries_ = 0;
    int refusedRebinds_ = 0;
    int rebindsSent_ = 0;
    int reconnectDelay_ = 0;
    // Re-login of a session the service forgot (UI thread).
    bool autoLoginTried_ = false;  // once per expiry: a refused automatic login goes to the form
    bool autoLoginInFlight_ = false;
    bool awaitingLogin_ = false;  // the login form is (to be) shown over the hall
    int autoLogins_ = 0;
    std::string reloginAccount_;
    std::string reloginNotice_;
    PasswordLookup passwordLookup_;
    struct Rejoin {
        std::int64_t sentAt = 0;
        int tries = 0;
    };
    std::map<int, Rejoin> rejoins_;  // re-joins waiting for their answer
    std::set<int> outOfRoom_;        // rooms whose re-join was refused or never answered
    bool channelDown_ = false;       // lost or failed since the last accepted re-bind

    std::vector<SentJoin> sentJoins_;
    RequestSink sink_;
    AskFunction ask_;
};
