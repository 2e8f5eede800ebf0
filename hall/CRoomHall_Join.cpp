// The hall's messages: joining, join and re-bind results, the push channel's state, the session's end.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "catalog/LoginHistory.h"
#include "context/LoginIdentity.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "dui/UIRender.h"
#include "hall/CDialogRoommm.h"
#include "hall/CRoomHall.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIRightBottom.h"
#include "ui/UIMessageBox.h"
#include "ui/UITabButton.h"

namespace {

// Milliseconds of the steady clock, used for the answer deadlines of re-binds and re-joins; only
// differences between two readings matter, never the absolute value.
std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The debounce reads the test clock from GetHallDelays when one is set and the steady clock
// otherwise, so a test can step time without waiting.
std::int64_t JoinClockMs() {
    const HallDelays& delays = GetHallDelays();
    return delays.joinClockMs ? delays.joinClockMs() : NowMs();
}

// The remembered password of an account, from the login history and the keyring behind it.
std::string RememberedPassword(const std::string& account) {
    // Loads the whole login history and returns the password of the first entry whose account
    // matches exactly; no match gives an empty string, which the caller takes to mean no
    // remembered password.
    std::vector<HistoryEntry> entries;
    CLoginHistory history = DefaultLoginHistory();
    history.Load(&entries);
    for (const HistoryEntry& entry : entries)
        if (entry.account.str() == account) return entry.password;
    return {};
}

}  // namespace

// Every join, leave, re-bind and login request passes through here: an installed sink takes it
// instead of the HTTP worker, so tests see the same requests without a service.
void CRoomHall::Queue(int type, const tagRequestData& data) {
    if (sink_) {
        sink_(type, data);
        return;
    }
    CHttpWork::GetInstance()->PostTask(type, data);
}

// Field use of a join: nValue1 room id, nValue2 kind (0 first join, 1 re-join), szText the client
// token, szParam the password, szAccount "1" or "0" for stealth, and szSerial the room id as text,
// which OnJoinRoom and OnErrorText read back from the answer.
void CRoomHall::SendJoin(int roomId, int kind, const std::string& password, bool stealth) {
    tagRequestData data;
    data.nValue1 = roomId;
    data.nValue2 = kind;
    data.szText.Set(GetSessionContext()->ClientToken());
    data.szParam.Set(password);
    data.szAccount.Set(stealth ? "1" : "0");
    data.szSerial.Set(std::to_string(roomId));
    sentJoins_.push_back({roomId, kind, stealth});
    // Only a first join is remembered as outstanding; FirstJoinRoom erases it on acceptance and
    // treats an acceptance with no entry as a given-up join.
    if (kind == 0) firstJoins_.insert(roomId);
    Queue(REQ_ROOM_JOIN, data);
}

void CRoomHall::SendLeave(int roomId) {
    tagRequestData data;
    data.nValue1 = roomId;
    data.szSerial.Set(std::to_string(roomId));
    Queue(REQ_ROOM_LEAVE, data);
}

// Ids below 1 are dropped; then the debounce, the pending slot while a room closes, an already
// open tab, a page still being recycled and the catalog each may stop the request before a join is
// sent.
void CRoomHall::RequestJoinRoom(int roomId, int stealth) {
    if (roomId < 1) {
        LogPrint("%s ignored room id:%d", "CRoomHall::RequestJoinRoom", roomId);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(stampLock_);
        std::int64_t now = JoinClockMs();
        auto it = joinStamps_.find(roomId);
        // The window is inclusive: stamped at 1000 ms, a second request at 2500 ms is dropped
        // (1500 <= 1500) and one at 2501 ms passes and restamps; a dropped request leaves the old
        // stamp in place.
        if (it != joinStamps_.end() && now - it->second <= kJoinDebounceMs) return;
        joinStamps_[roomId] = now;
    }
    if (!hallReady_) {
        // Only the last room asked for while one is closing is kept, with its stealth choice.
        pendingJoin_ = roomId;
        pendingStealth_ = stealth == 1;
        std::lock_guard<std::mutex> lock(stampLock_);
        // The stamp is removed so the same room, replayed once the hall is ready, is not swallowed
        // by its own debounce.
        joinStamps_.erase(roomId);
        return;
    }
    pendingJoin_ = 0;
    LogPrint("start join room %d........", roomId);
    // A room with a tab is only brought forward; no second join is sent.
    if (tabBar_ && tabBar_->FindTab(std::to_string(roomId))) {
        LogPrint("room %d is exist, so select to", roomId);
        SelectRoom(roomId);
        return;
    }
    // A recycled page still carrying this room id is one whose room is still closing, so the
    // request is dropped rather than joining twice.
    for (const auto& page : recycled_) {
        if (page->RoomId() == roomId) {
            LogPrint("roomtm %d is exist", roomId);
            return;
        }
    }
    std::string name;
    bool locked = false;
    if (!RoomInCatalog(roomId, &name, &locked)) {
        LogPrint("Error not found room:%d", roomId);
        if (ask_)
            ask_("提示", "没有找到房间.", 0);
        else
            ShowErrorNotice("没有找到房间.");
        return;
    }
    if (locked) {
        // The password dialog is created once on first use and kept for later locked rooms.
        if (!passwordDialog_) {
            passwordDialog_ = std::make_unique<CDialogRoommm>();
            passwordDialog_->Create(0, "登录房间", dui::WS_POPUP | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN, 0);
        }
        // The join is sent from the dialog's callback, so a cancelled dialog sends nothing; the
        // password and stealth choice are kept in joinInfo_ for every later re-join.
        passwordDialog_->OpenRoomPassword(roomId, stealth == 1,
                                          [this](int id, const std::string& password, bool hidden) {
                                              joinInfo_[id] = {password, hidden};
                                              LogPrint("start request join room:%d", id);
                                              SendJoin(id, 0, password, hidden);
                                          });
    } else {
        LogPrint("start request join room:%d", roomId);
        // An open room still gets a joinInfo_ entry, with an empty password, so re-joins repeat
        // its stealth choice.
        joinInfo_[roomId] = {std::string(), stealth == 1};
        SendJoin(roomId, 0, std::string(), stealth == 1);
    }
    LogPrint("request join room:%d", roomId);
}

void CRoomHall::OnHttpResult(int /*unused*/, int slot, dui::WPARAM wParam) {
    tagRequestInfo result;
    // The slot's result is taken out once; a slot with no result ends here.
    if (!CHttpWork::GetInstance()->TakeResult(slot, &result)) return;
    switch (result.nType) {
        case REQ_ROOM_JOIN:
            OnJoinRoom(result, wParam);
            break;
        case REQ_RECONNECT:
            OnRebindResult(result);
            break;
        case REQ_USER_LOGIN:
            OnAutoLoginResult(result, wParam);
            break;
        case RESULT_TIP:
            OnErrorText(result, wParam);
            break;
        default:
            // Any other result type is passed on only when wParam marks a gift picture notice, and
            // then to every open page.
            if (wParam == static_cast<dui::WPARAM>(kGiftPictureNotice)) {
                for (auto& entry : pages_) platform::PostMessage(entry.second->GetHWND(), WM_HTTP_RESPONSE, wParam, 0);
            }
            break;
    }
}

void CRoomHall::OnJoinRoom(const tagRequestInfo& result, dui::WPARAM) {
    // The room comes from the serial the join carried, not from nValue1, which in the answer holds
    // the outcome.
    int roomId = std::atoi(result.data.szSerial.c_str());
    {
        std::lock_guard<std::mutex> lock(stampLock_);
        // The answer frees the debounce, so the user may ask for the same room again at once.
        joinStamps_.erase(roomId);
    }
    LogPrint("%s joine room %d response hp", "CRoomHall::OnJoinRoom", roomId);
    // A non-zero nValue1 is a refusal; only a refused first join is forgotten from firstJoins_,
    // and the user sees one box either way.
    if (result.data.nValue1 != 0) {
        if (result.data.nValue2 == 0) firstJoins_.erase(roomId);
        Ask("信息", "进入房间失败.", 0);
        return;
    }
    FirstJoinRoom(roomId, result);
}

void CRoomHall::FirstJoinRoom(int roomId, const tagRequestInfo& result) {
    int kind = result.data.nValue2;
    LogPrint("%s begin type:%d", "CRoomHall::firstJoinRoom", kind);
    // A non-zero kind is a re-join after a re-bind or retry: the existing page gets its window
    // registered again and resumes, and no page is created; room -1 stands for the current room.
    if (kind != 0) {
        if (roomId == -1) roomId = currentRoomId_;
        rejoins_.erase(roomId);
        outOfRoom_.erase(roomId);  // a late acceptance takes the page back in
        if (IRoomPage* page = FindRoomPage(roomId)) {
            LogPrint("re join room :%d", roomId);
            GetSessionContext()->SetRoomWindow(roomId, page->GetHWND());
            page->ResumeRoom();
        }
    } else if (firstJoins_.erase(roomId) == 0 || sessionEnded_) {
        // Accepted after every room was closed or the session ended: the user is not there, so the service
        // hears that he left instead of a page opening behind his back.
        LogPrint("%s room:%d answered after its join was given up, leaving", "CRoomHall::firstJoinRoom", roomId);
        GetSessionContext()->ResetRoom(roomId);
        SendLeave(roomId);
    } else if (pages_.count(roomId) == 0 && RoomInCatalog(roomId, nullptr, nullptr)) {
        // A page is made only for a first join still outstanding, with no page yet and a room
        // still in the catalog; a duplicate acceptance opens nothing.
        LogPrint("create room :%d", roomId);
        CreateRoomPage(roomId, result);
        if (tabBar_) tabBar_->Invalidate();
    }
    LogPrint("%s end", "CRoomHall::firstJoinRoom");
}

void CRoomHall::CreateRoomPage(int roomId, const tagRequestInfo& result) {
    LogPrint("join room response success create room:%d", roomId);
    std::unique_ptr<IRoomPage> page;
    bool created = false;
    // Pages left by closed rooms are reused first; only a new page gets InitRoomState, while a
    // reused page skips it and goes straight to InitRoom.
    if (!recycled_.empty()) {
        page = std::move(recycled_.front());
        recycled_.pop_front();
    } else {
        LogPrint("create new room:%d", roomId);
        page = CreateRoomPageObject();
        // A page that cannot be made or created under the hall's window ends the join silently,
        // with no tab and no entry in pages_.
        if (!page || !page->CreatePage(GetHWND())) {
            LogPrint("no room page for room:%d", roomId);
            return;
        }
        created = true;
    }
    page->SetRoomId(roomId);
    GetSessionContext()->SetRoomWindow(roomId, page->GetHWND());
    IRoomPage* raw = page.get();
    pages_[roomId] = std::move(page);
    std::string name;
    // When the room left the catalog between request and answer, the page is still kept in pages_
    // and selected, but gets no InitRoom call and no tab.
    if (RoomInCatalog(roomId, &name, nullptr)) {
        if (created) raw->InitRoomState();
        raw->InitRoom(result);
        char text[256];
        std::snprintf(text, sizeof text, "%s(%d)", name.c_str(), roomId);
        if (tabBar_) {
            std::lock_guard<std::mutex> lock(tabLock_);
            // The tab's width is the label measured in the tab font, for a label such as
            // "name(123)"; tabLock_ is held for the whole change of the strip.
            int width = dui::CRenderEngine::MeasureTextWidth(text, "微软雅黑", 16);
            tabBar_->AddTab(std::to_string(roomId), text, width, true);
            tabBar_->SelectTab(std::to_string(roomId));
        }
        currentRoomId_ = roomId;
        // The 200 ms select timer follows the immediate SelectRoom below, once the new tab has
        // been laid out.
        SetTimer(kTimerSelectRoom, 200);
    }
    // Opening a room takes the lobby out of the active state before the room is selected.
    if (lobby_) lobby_->ActivateLobby(false);
    SelectRoom(roomId);
}

void CRoomHall::OnErrorText(const tagRequestInfo& result, dui::WPARAM wParam) {
    std::string text = result.data.szText.str();
    // wParam chooses where the text goes: 1 a corner notice for two units of time, 3 a modal box,
    // any other value a room id.
    if (wParam == 1) {
        ShowCornerNotice(text, 2);
    } else if (wParam == 3) {
        Ask("确定", text, 0);
    } else {
        // No page for the id (a closed room, or a value that names no room) falls back to a modal
        // box.
        int roomId = static_cast<int>(wParam);
        IRoomPage* page = FindRoomPage(roomId);
        // A refused re-join names its room (in the serial, with kind 1): the page says it is out of the room and
        // why, and no box piles up per room. Other texts about the room only show.
        bool refusedRejoin = result.data.nValue2 == 1 && std::atoi(result.data.szSerial.c_str()) == roomId &&
                             rejoins_.count(roomId) != 0;
        if (refusedRejoin && page) {
            rejoins_.erase(roomId);
            MarkOutOfRoom(roomId, text);
        } else if (page) {
            page->ShowRoomText(text);
        } else {
            Ask("确定", text, 0);
        }
    }
}

// ---- push channel ------------------------------------------------------------------------------------------------

void CRoomHall::OnNetWorkStatus(int status) {
    LogPrint("%s status:%d", "CRoomHall::OnNetWorkStatus", status);
    // While the session is being logged in again, the login (automatic or the form's) owns the channel.
    if (sessionEnded_ || awaitingLogin_ || autoLoginInFlight_) return;
    // Lost and failed channels only arm the reconnect timer; with the default delays a lost
    // channel retries after 10000 ms and a failed one after 20000 ms, and the pages show -1 or -2
    // meanwhile.
    const HallDelays& delays = GetHallDelays();
    switch (status) {
        case NET_STATUS_LOST:
            channelDown_ = true;
            for (auto& entry : pages_) entry.second->SetNetState(-1);
            LogPrint("10 min reconnect loginsvr");
            reconnectDelay_ = delays.reconnectAfterLostMs;
            SetTimer(kTimerReconnect, reconnectDelay_);
            break;
        case NET_STATUS_CONNECT_FAILED:  // every server failed: the same as a failed reconnect
        case NET_STATUS_RECONNECT_FAILED:
            LogPrint("net work re connect fail......");
            channelDown_ = true;
            for (auto& entry : pages_) entry.second->SetNetState(-2);
            LogPrint("20 min reconnect loginsvr");
            reconnectDelay_ = delays.reconnectAfterFailMs;
            SetTimer(kTimerReconnect, reconnectDelay_);
            break;
        // Once the channel is bound again, a pending reconnect is cancelled and the session
        // re-bound; the rooms re-join only after the re-bind is accepted.
        case NET_STATUS_BOUND:
            LogPrint("net work re connect scuess re bin uuid.....");
            KillTimer(kTimerReconnect);
            SendRebind();
            break;
        default:
            break;
    }
}

void CRoomHall::SendRebind() {
    // The client token is kept to match the answer: OnRebindResult ignores any answer naming
    // another token, such as one for a connection replaced since.
    rebindClient_ = GetSessionContext()->ClientToken();
    rebindSentAt_ = NowMs();
    rebindTries_ = 1;
    ++rebindsSent_;
    // Re-joins from an earlier cycle are forgotten because the accepted re-bind sends a fresh
    // re-join for every page.
    rejoins_.clear();
    Queue(REQ_RECONNECT, CHttpWork::BuildReconnect(rebindClient_));
    // The watch timer ticks every 500 ms so a missing answer is noticed within half a second of
    // its deadline.
    SetTimer(kTimerRebindWatch, 500);
}

void CRoomHall::OnRebindResult(const tagRequestInfo& result) {
    // Only the answer to the outstanding re-bind counts; one naming an older connection is stale.
    if (rebindClient_.empty() || result.data.szText.str() != rebindClient_) {
        LogPrint("%s stale re-bind result ignored", "CRoomHall::OnRebindResult");
        return;
    }
    rebindClient_.clear();
    LogPrint("re join room result:%d", result.data.nValue1);
    // For a re-bind, nValue1 0 means refused, the reverse of a join answer; nValue2 then carries
    // the service's error and szParam its text.
    if (result.data.nValue1 == 0) {
        const int error = result.data.nValue2;
        const std::string msg = result.data.szParam.str();
        LogPrint("%s refused error:%d msg:%s", "CRoomHall::OnRebindResult", error, msg.c_str());
        if (error == kErrorLoggedInElsewhere) {
            EndSession();
        } else if (error == kErrorSessionExpired) {
            OnSessionExpired(msg.empty() ? kTextSessionExpired : msg);
        } else {
            BackOffReconnect();
        }
        return;
    }
    refusedRebinds_ = 0;
    channelDown_ = false;
    // Every page re-joins now, those left out by an earlier cycle too.
    outOfRoom_.clear();
    KillTimer(kTimerRejoinRetry);
    autoLoginTried_ = false;
    // joinInfo_ is read with operator[], so a page with no recorded join re-joins with an empty
    // password and without stealth; each page is stamped with one try.
    for (auto& entry : pages_) {
        entry.second->SetNetState(2);
        LogPrint("request join room:%d", entry.first);
        const RoomJoinInfo& info = joinInfo_[entry.first];
        rejoins_[entry.first] = {NowMs(), 1};
        SendJoin(entry.first, 1, info.password, info.stealth);
    }
}

// A refusal that does not end the session (no answer, a service error): the channel is of no use, so connect
// again after 10 s, then every 20 s while the refusals go on.
void CRoomHall::BackOffReconnect() {
    // refusedRebinds_ counts refusals since the last accepted re-bind: the first waits
    // reconnectAfterLostMs (10000 ms by default) and every later one reconnectAfterFailMs (20000
    // ms).
    const HallDelays& delays = GetHallDelays();
    ++refusedRebinds_;
    // The push channel is closed so the reconnect after the delay starts from a fresh connection
    // rather than the refused one.
    if (ClientHandler* push = GetSessionContext()->clientHandler.load()) push->closeServer();
    for (auto& entry : pages_) entry.second->SetNetState(-2);
    reconnectDelay_ = refusedRebinds_ == 1 ? delays.reconnectAfterLostMs : delays.reconnectAfterFailMs;
    LogPrint("%s refused re-bind %d: reconnect in %d ms", "CRoomHall::BackOffReconnect", refusedRebinds_,
             reconnectDelay_);
    SetTimer(kTimerReconnect, reconnectDelay_);
}

// ---- a session the service forgot ------------------------------------------------------------------------------

void CRoomHall::OnSessionExpired(const std::string& notice) {
    // The account and notice are stored first because both the automatic login and the login form
    // use them.
    const LoginIdentity& identity = CurrentLoginIdentity();
    reloginAccount_ = identity.account;
    reloginNotice_ = notice;
    KillTimer(kTimerReconnect);
    for (auto& entry : pages_) entry.second->SetNetState(-2);
    // Only a password login can be repeated without the user, and only once per expiry.
    if (autoLoginTried_ || identity.mode != 0 || reloginAccount_.empty()) {
        // The form is used when the automatic login was already tried this expiry, the login was
        // not a password login (mode other than 0), or no account is known.
        AskForLogin();
        return;
    }
    autoLoginTried_ = true;
    autoLoginInFlight_ = true;
    LogPrint("%s session expired, logging in again as %s", "CRoomHall::OnSessionExpired", reloginAccount_.c_str());
    // The keyring may take seconds to answer: asked off the UI thread, the answer comes back as a message.
    PasswordLookup lookup = passwordLookup_ ? passwordLookup_ : PasswordLookup(RememberedPassword);
    platform::WindowHandle hwnd = GetHWND();
    std::string account = reloginAccount_;
    // The thread copies the window handle, account and look-up and never touches the hall; the
    // password travels in a shared string handed to the post, with its address as wParam.
    std::thread([hwnd, account, lookup] {
        auto password = std::make_shared<std::string>(lookup(account));
        auto wParam = reinterpret_cast<platform::WPARAM>(password.get());
        platform::PostMessageOwned(hwnd, kMsgRememberedPassword, wParam, 0, std::move(password));
    }).detach();
}

void CRoomHall::OnRememberedPassword(const std::string& password) {
    // An answer arriving after the automatic login was given up is ignored.
    if (!autoLoginInFlight_) return;
    if (password.empty()) {
        LogPrint("%s no remembered password", "CRoomHall::OnRememberedPassword");
        autoLoginInFlight_ = false;
        AskForLogin();
        return;
    }
    ++autoLogins_;
    SessionContext* context = GetSessionContext();
    // The login's answer goes to the login window; with none open, the hall takes it.
    context->loginWindow = GetHWND();
    CHttpWork* http = CHttpWork::GetInstance();
    Queue(REQ_USER_LOGIN, http->BuildLogin(reloginAccount_, password, 0));
}

void CRoomHall::OnAutoLoginResult(const tagRequestInfo& result, dui::WPARAM wParam) {
    if (!autoLoginInFlight_) return;
    autoLoginInFlight_ = false;
    SessionContext* context = GetSessionContext();
    // loginWindow is cleared only when it still points at the hall, leaving a login window that
    // took it over untouched.
    if (context->loginWindow.load() == GetHWND()) context->loginWindow = 0;
    // wParam carries the outcome: 0 with nValue1 0 is a login, RESULT_TIP a refusal with a reason,
    // anything else no usable answer.
    const int outcome = static_cast<int>(wParam);
    if (outcome == 0 && result.data.nValue1 == 0) {
        LogPrint("%s logged in again", "CRoomHall::OnAutoLoginResult");
        SendRebind();  // its acceptance re-joins every open room
    } else if (outcome == RESULT_TIP) {
        LogPrint("%s login refused error:%d", "CRoomHall::OnAutoLoginResult", result.data.nValue1);
        AskForLogin();
    } else {
        // No answer: nothing was decided, so the next refusal may try again.
        LogPrint("%s login failed outcome:%d", "CRoomHall::OnAutoLoginResult", result.data.nValue1);
        autoLoginTried_ = false;
        BackOffReconnect();
    }
}

// Hands the session to the login form over the hall; the pages keep their state and are re-joined
// by ResumeSession after the login.
void CRoomHall::AskForLogin() {
    LogPrint("%s %s", "CRoomHall::AskForLogin", reloginNotice_.c_str());
    awaitingLogin_ = true;
    KillTimer(kTimerReconnect);
    KillTimer(kTimerRebindWatch);
    // Emptying rebindClient_ makes any late re-bind answer stale, and clearing rejoins_ stops the
    // watch from resending re-joins while the form is up.
    rebindClient_.clear();
    rejoins_.clear();
    // The run loop opens the login form over the shown hall; the rooms stay as they are.
    endResult_ = kHallResultSessionExpired;
}

// A re-bind or re-join without an answer (the transport failed) is sent again; after the last try the re-bind
// counts as refused and a re-join is left to the next reconnect.
void CRoomHall::WatchAnswers() {
    // Two deadlines are checked on each tick, the outstanding re-bind and every outstanding
    // re-join, each allowed answerRetries sends answerTimeoutMs apart.
    const HallDelays& delays = GetHallDelays();
    std::int64_t now = NowMs();
    if (!rebindClient_.empty() && now - rebindSentAt_ >= delays.answerTimeoutMs) {
        // With the defaults (5000 ms, 3 tries): sent at 0, resent near 5000 and 10000, and near
        // 15000 the third missing answer is handed to OnRebindResult as an answer naming the
        // outstanding client.
        if (rebindTries_ < delays.answerRetries) {
            ++rebindTries_;
            rebindSentAt_ = now;
            Queue(REQ_RECONNECT, CHttpWork::BuildReconnect(rebindClient_));
        } else {
            tagRequestInfo refused;
            refused.nType = REQ_RECONNECT;
            refused.data.szText.Set(rebindClient_);
            OnRebindResult(refused);
        }
    }
    for (auto it = rejoins_.begin(); it != rejoins_.end();) {
        // An entry whose room has no page any more is dropped whether or not its deadline passed;
        // one still within its deadline is kept.
        if (now - it->second.sentAt < delays.answerTimeoutMs || pages_.count(it->first) == 0) {
            it = pages_.count(it->first) ? std::next(it) : rejoins_.erase(it);
            continue;
        }
        if (it->second.tries >= delays.answerRetries) {
            int roomId = it->first;
            // The entry is erased before MarkOutOfRoom so the iterator stays valid and the room is
            // not resent.
            it = rejoins_.erase(it);
            MarkOutOfRoom(roomId, std::string());
            continue;
        }
        ++it->second.tries;
        it->second.sentAt = now;
        const RoomJoinInfo& info = joinInfo_[it->first];
        SendJoin(it->first, 1, info.password, info.stealth);
        ++it;
    }
    // The timer stops only when neither a re-bind nor any re-join waits for an answer.
    if (rebindClient_.empty() && rejoins_.empty()) KillTimer(kTimerRebindWatch);
}

void CRoomHall::MarkOutOfRoom(int roomId, const std::string& reason) {
    IRoomPage* page = FindRoomPage(roomId);
    // A room closed in the meantime, or a session already ended, marks nothing and arms no retry.
    if (!page || sessionEnded_) return;
    LogPrint("room:%d out of room after re-join:%s", roomId, reason.empty() ? "no answer" : reason.c_str());
    page->RejoinFailed(reason);
    outOfRoom_.insert(roomId);
    // The next cycle comes at the pace of a failed reconnect; a re-bind meanwhile re-joins every room anyway.
    SetTimer(kTimerRejoinRetry, GetHallDelays().reconnectAfterFailMs);
}

// Sends a new re-join for each room marked out, unless the channel is down or a re-bind is
// outstanding; in that case the marks stay for the re-bind's answer, which clears them and
// re-joins every page.
void CRoomHall::RetryOutOfRoom() {
    KillTimer(kTimerRejoinRetry);
    if (sessionEnded_) return;
    // While the channel is down or a re-bind is outstanding, the re-bind's answer re-joins every room.
    if (channelDown_ || !rebindClient_.empty()) return;
    std::set<int> rooms;
    // Swapping empties outOfRoom_ before the joins go out, so a room marked again during this
    // cycle waits for a later retry.
    rooms.swap(outOfRoom_);
    bool sent = false;
    for (int roomId : rooms) {
        IRoomPage* page = FindRoomPage(roomId);
        // A room closed since it was marked is skipped.
        if (!page) continue;
        LogPrint("request join room:%d", roomId);
        page->SetNetState(2);
        const RoomJoinInfo& info = joinInfo_[roomId];
        rejoins_[roomId] = {NowMs(), 1};
        SendJoin(roomId, 1, info.password, info.stealth);
        sent = true;
    }
    if (sent) SetTimer(kTimerRebindWatch, 500);
}

void CRoomHall::OnRecvSystemExit(int slot) {
    CDataWork* data = GetSessionContext()->dataWork.load();
    PushRecord record;
    // The record is released as soon as it is read; only a system-close record with a positive
    // first word ends the session.
    if (!data || !data->GetRecord(slot, &record)) return;
    data->ReleaseRecord(slot);
    if (record.payload.word1 <= 0 || record.kind != MSG_SYSTEM_CLOSE) return;
    LogPrint("%s self close and re login", "CRoomHall::OnRecvSystemExit");
    EndSession();
}

// The session is over (logged in elsewhere, or the service keeps refusing it): no more reconnects.
void CRoomHall::EndSession() {
    // Stops every timer, forgets the outstanding re-bind and out-of-room marks, closes the push
    // channel and disables the main layout before closing every room; endResult_ is not set here.
    sessionEnded_ = true;
    KillTimer(kTimerReconnect);
    KillTimer(kTimerRebindWatch);
    KillTimer(kTimerRejoinRetry);
    outOfRoom_.clear();
    rebindClient_.clear();
    if (ClientHandler* push = GetSessionContext()->clientHandler.load()) push->closeServer();
    if (dui::CControlUI* main = m_pm.FindControl("mainlayout")) main->SetEnabled(false);
    // Closing in the elsewhere mode happens after sessionEnded_ is set, so a late first-join
    // acceptance leaves the room instead of opening a page.
    CloseAllRooms(CLOSE_MODE_ELSEWHERE);
}

void CRoomHall::OnSelfKickout(int roomId) {
    LogPrint("self kickout room:%d", roomId);
    // Only a room that still has a tab is closed; the notice is shown for any room found in the
    // catalog, tab or not.
    if (tabBar_ && tabBar_->FindTab(std::to_string(roomId))) CloseRoom(roomId);
    std::string name;
    if (RoomInCatalog(roomId, &name, nullptr)) {
        char text[256];
        std::snprintf(text, sizeof text, "您已经被踢出房间:%s(%d)", name.c_str(), roomId);
        Ask("提示", text, 0);
    }
}

// value carries whatever the sub-code needs: a network status, a push slot, a room id, a close
// mode or a 0/1 flag; unknown sub-codes go to the web commands, whose result is not used here.
void CRoomHall::OnHallCommand(int subCode, dui::LPARAM value) {
    switch (subCode) {
        case HALL_CMD_NETWORK:
            OnNetWorkStatus(static_cast<int>(value));
            break;
        case HALL_CMD_SYSTEM_EXIT:
            OnRecvSystemExit(static_cast<int>(value));
            break;
        case HALL_CMD_ELSEWHERE_LOGIN:
            if (ask_)
                ask_("提示", "您的帐号在异地登录,将被退出", 0);
            else
                ShowElsewhereLoginNotice();
            // The hall is hidden before its run ends with kHallResultRelogin, so the login window
            // opens over nothing.
            ShowWindow(false);
            EndHall(kHallResultRelogin);
            break;
        case HALL_CMD_JOIN_ROOM:
            RequestJoinRoom(static_cast<int>(value), 0);
            break;
        case HALL_CMD_JOIN_ROOM_EX:
            RequestJoinRoom(static_cast<int>(value), 1);
            break;
        case HALL_CMD_THEME:
            ApplyHallTheme();
            break;
        case HALL_CMD_CLOSE_ALL_ROOMS:
            CloseAllRooms(CLOSE_MODE_TRAY);
            break;
        case HALL_CMD_CLOSE_ROOM:
            FinishCloseRoom(static_cast<int>(value));
            break;
        case HALL_CMD_CLOSE_ALL:
            FinishCloseAll(static_cast<int>(value));
            break;
        case HALL_CMD_KICKED:
            OnSelfKickout(static_cast<int>(value));
            break;
        case HALL_CMD_ROOM_STATE:
            // A value of 1 turns highlighting on for every open page; any other value turns it
            // off.
            for (auto& entry : pages_) entry.second->SetHighlight(value == 1);
            break;
        default:
            OnWebHallCommand(subCode, value);
            break;
    }
}
