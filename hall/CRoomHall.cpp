// The hall window: initialisation, layout, tab selection, menus, tray and the close flows.
#include "hall/CRoomHall.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "context/Messages.h"
#include "context/SessionContext.h"
#include "dui/CTrayIcon.h"
#include "hall/CDialogRoommm.h"
#include "hall/CWndLobby.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "platform/child.h"
#include "platform/text.h"
#include "push/ClientHandler.h"
#include "ui/CDialogBase.h"
#include "ui/CUIItemButton.h"
#include "ui/CUIRightBottom.h"
#include "ui/ControlFactory.h"
#include "ui/DlgTheme.h"
#include "ui/MenuStore.h"
#include "ui/UIMessageBox.h"
#include "ui/UITabButton.h"

namespace {

constexpr dui::UINT kMsgAskCloseRoom = 5300;  // the close box was pressed; asked outside the mouse handler
// lParam values of WM_TRAY_NOTIFY: HandleCustomMessage toggles the window on the first and opens
// the tray menu on the second.
constexpr int kTrayLeftUp = 514;
constexpr int kTrayRightUp = 517;

// Converts a length given at 96 DPI to the session's DPI, truncating toward zero. For example,
// Scale(90) at 144 DPI gives 135.
int Scale(double v) { return static_cast<int>(v * GetSessionContext()->dpi / 96.0); }

}  // namespace

HallDelays& GetHallDelays() {
    static HallDelays delays;
    return delays;
}

CRoomHall::CRoomHall() { LogPrint("room hall start............................."); }

// hallWindow is cleared only if it still names this window, so a hall registered later keeps its
// entry.
CRoomHall::~CRoomHall() {
    SessionContext* context = GetSessionContext();
    if (context->hallWindow.load() == GetHWND()) context->hallWindow.store(0);
    if (tray_) tray_->Hide();
    for (auto& entry : pages_) entry.second.reset();
}

// Maps the layout's custom class names to program controls. Any other name returns nullptr.
dui::CControlUI* CRoomHall::CreateControl(const std::string& className) {
    ControlContext control{&m_pm, GetHWND()};
    if (className == "tabbutton") return CreateProgramControl("UITabButton", control);
    if (className == "ItemButton") return CreateProgramControl("CUIItemButton", control);
    if (className == "Cef") return CreateProgramControl("CCefBrowserUI", control);
    return nullptr;
}

// Tab and delete notifications carry the room id as the sender's name; atoi turns a non-numeric
// name into 0, the lobby. The delete is posted, so the question is asked after this notification
// returns.
void CRoomHall::Notify(dui::TNotifyUI& msg) {
    const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
    } else if (msg.sType == "tabchange") {
        SelectRoom(std::atoi(name.c_str()));
    } else if (msg.sType == "delete_room") {
        platform::PostMessage(GetHWND(), kMsgAskCloseRoom, std::atoi(name.c_str()), 0);
    } else if (msg.sType == dui::DUI_MSGTYPE_CLICK) {
        if (name == "btnexit") {
            ExitSystem();
        } else if (name == "btnmin") {
            Minimize();
        } else if (name == "btnmax") {
            ToggleMaximize();
        } else if (name == "btnreport") {
            OnMenuCommand("report_web");
        } else if (name == "btnhelp") {
            dui::Rect rc = msg.pSender->GetPos();
            dui::Rect window = GetWindowRect();
            ShowMenu("main_systemmenu", window.left + rc.left, window.top + rc.bottom + Scale(90));
        } else if (name == "btnskinpicker") {
            ShowThemePicker();
        }
    }
}

// The order matters. The window and this object are registered in the session first. Then the
// lobby child is created once and the lobby tab "0" is added without a close box. initialised_ is
// set only after that, and OnSize and SelectRoom wait for it.
void CRoomHall::OnWindowInit() {
    SessionContext* context = GetSessionContext();
    theme::ApplyDpi(m_pm);
    context->hallWindow.store(GetHWND());
    context->hall.store(this);
    std::string serviceName = platform::Utf16ToUtf8(context->serviceName);
    if (dui::CControlUI* label = m_pm.FindControl("label_system_name")) label->SetText(serviceName);
    if (dui::CControlUI* label = m_pm.FindControl("label_system_version"))
        label->SetText("(" + platform::Utf16ToUtf8(context->clientVersion) + ")");
    tabBar_ = dynamic_cast<UITabButton*>(m_pm.FindControl("roomtab"));

    if (m_pm.FindControl("wndbody") && !lobby_) {
        lobby_ = std::make_unique<CWndLobby>(GetHWND());
        lobby_->Create(GetHWND(), serviceName,
                       dui::WS_CHILD | dui::WS_VISIBLE | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN, 0);
        LayoutPages();
        lobby_->ShowWindow(true, false);
    }
    if (tabBar_) {
        CUIItemButton* lobbyTab = tabBar_->AddTab("0", "首页", 100, false);
        if (lobbyTab) lobbyTab->SetClosable(false);
        tabBar_->Invalidate();
    }
    ApplyHallTheme();
    InstallTabKeys();
    initialised_ = true;

    // The tray tip is the service name followed by the user's nickname in brackets.
    tray_ = dui::CreateTrayIcon(GetHWND(), WM_TRAY_NOTIFY);
    std::string tip = serviceName + "(" + context->GetSelfUser().nickname + ")";
    tray_->Show(GetSkinFolder() + "hall/logo.png", tip);
    // The hall opens maximised.
    ToggleMaximize();
    // Laid out again because maximising has changed the client size.
    LayoutPages();
    LayoutLobbyPanel();
}

// The lobby panel is not recomputed on every resize step. It waits for kTimerLayoutLobby, which
// OnTimer kills after one run.
void CRoomHall::OnSize(int, int) {
    if (!initialised_) return;
    LayoutPages();
    SetTimer(kTimerLayoutLobby, 200);
}

// The body starts 65 units (at 96 DPI) below the client top and is inset by one pixel on the other
// sides. At 144 DPI with a client top of 0, the top is 97.
dui::Rect CRoomHall::BodyRect() const {
    dui::Rect client = const_cast<CRoomHall*>(this)->m_pm.GetClientRect();
    int y = static_cast<int>(65 * GetSessionContext()->dpi / 96.0 + client.top);
    return {client.left + 1, y, client.right - 1, client.bottom - 1};
}

void CRoomHall::LayoutPages() {
    dui::Rect body = BodyRect();
    if (lobby_) lobby_->MoveWindow(body.left, body.top, body.right - body.left, body.bottom - body.top);
    int bottomGap = Scale(2);
    // Room pages get a rectangle 2 px narrower than the body, and their bottom edge is Scale(2)-1
    // px higher: 1 px at 96 DPI.
    dui::Rect page{body.left, body.top, body.right - 2, body.bottom + 1 - bottomGap};
    for (auto& entry : pages_) entry.second->MovePage(page);
}

void CRoomHall::LayoutLobbyPanel() {
    if (!lobby_) return;
    double s = GetSessionContext()->dpi / 96.0;
    int H = m_pm.GetClientSize().cy;
    // Worked example at 96 DPI with a client height of 800: a = 686, b = 686/3 - 21 = 207, c =
    // int(207/0.76) - 135 = 137, so W = 137. A height of 300 gives W = -82, which hides the space.
    int a = static_cast<int>(H - 64 * s) - static_cast<int>(50 * s);
    int b = static_cast<int>(a / 3 - 21 * s);
    int c = static_cast<int>(b / 0.76) - static_cast<int>(80 * s) - static_cast<int>(55 * s);
    int W = static_cast<int>(c / s);
    // A width of 0 means "share the rest" to the layout, which would give the side space half the lobby.
    if (dui::CControlUI* space = lobby_->PaintManager().FindControl("panel_space")) {
        space->SetVisible(W > 0);
        if (W > 0) space->SetAttribute("width", std::to_string(W));
    }
}

// roomId 0 selects the lobby. Every other page is hidden and deactivated first. The chosen page is
// shown only if it exists and the hall is initialised; currentRoomId_ changes either way.
void CRoomHall::SelectRoom(int roomId) {
    if (roomId != 0) {
        if (lobby_) lobby_->ActivateLobby(false);
        currentRoomId_ = roomId;
    } else {
        if (lobby_) lobby_->ActivateLobby(true);
        currentRoomId_ = 0;
        SetWindowText("大厅");
        if (tabBar_) tabBar_->SelectTab("0");
        // As a room page gives the keyboard to its chat input, the lobby gives it to its page.
        if (lobby_) lobby_->FocusPage();
    }
    for (auto& entry : pages_) {
        if (entry.first == roomId) continue;
        entry.second->ShowPage(false);
        entry.second->ActivatePage(false);
    }
    if (roomId == 0) return;
    auto it = pages_.find(roomId);
    if (it == pages_.end() || !initialised_) return;
    LayoutPages();
    it->second->ShowPage(true);
    it->second->ActivatePage(true);
    std::string name;
    bool locked = false;
    RoomInCatalog(roomId, &name, &locked);
    char title[256];
    // The title shows the room's catalog name, with the user's own id in brackets; the name is
    // empty for a room not in the catalog.
    std::snprintf(title, sizeof title, "%s(%d)", name.c_str(), GetSessionContext()->SelfUserId());
    SetWindowText(title);
    if (tabBar_) tabBar_->SelectTab(std::to_string(roomId));
}

IRoomPage* CRoomHall::FindRoomPage(int roomId) const {
    // -1 means the room on screen. The result is nullptr when no page is open for the id.
    if (roomId == -1) roomId = currentRoomId_;
    auto it = pages_.find(roomId);
    return it == pages_.end() ? nullptr : it->second.get();
}

std::vector<int> CRoomHall::OpenRooms() const {
    std::vector<int> ids;
    for (const auto& entry : pages_) ids.push_back(entry.first);
    return ids;
}

void CRoomHall::InstallTabKeys() {
    QWidget* window = GetWidget();
    // Installed once. Without a widget nothing is installed, and a later call can try again.
    if (!window || tabKeysInstalled_) return;
    tabKeysInstalled_ = true;
    // Window-wide shortcuts: they fire while the keyboard is in a room page or a web page of the hall too.
    auto add = [window](const QKeySequence& keys, auto action) {
        auto* shortcut = new QShortcut(keys, window);
        shortcut->setContext(Qt::WindowShortcut);
        shortcut->setAutoRepeat(false);
        QObject::connect(shortcut, &QShortcut::activated, window, action);
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_Tab), [this] { SwitchRoomTab(true); });
    // Shift+Tab arrives as Backtab.
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), [this] { SwitchRoomTab(false); });
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), [this] { SwitchRoomTab(false); });
    add(QKeySequence(Qt::CTRL | Qt::Key_W), [this] { CloseCurrentRoomTab(); });
}

// Builds the cycle from the tab names in tab order. It keeps "0" and only ids that have an open
// page. If the current id is not in the cycle, the first entry is chosen. For example, with ids
// {0,7,9} and room 9 current, forward gives (2+1)%3 = 0, the lobby, and backward gives (2+2)%3 =
// 1, room 7.
void CRoomHall::SwitchRoomTab(bool forward) {
    if (!tabBar_) return;
    std::vector<int> ids;
    for (CUIItemButton* tab : tabBar_->Tabs()) {
        const std::string& name = tab->GetName();
        errno = 0;
        char* end = nullptr;
        long id = std::strtol(name.c_str(), &end, 10);
        // end must reach the terminator and errno must stay 0, so names such as "7x" or
        // "99999999999" are skipped.
        if (name.empty() || *end != '\0' || errno != 0 || id < 0 || id > 0x7FFFFFFF) continue;
        if (id != 0 && pages_.find(static_cast<int>(id)) == pages_.end()) continue;
        ids.push_back(static_cast<int>(id));
    }
    if (ids.empty()) return;
    int n = static_cast<int>(ids.size());
    int at = static_cast<int>(std::find(ids.begin(), ids.end(), currentRoomId_) - ids.begin());
    int next = at >= n ? 0 : (at + (forward ? 1 : n - 1)) % n;
    SelectRoom(ids[next]);
}

void CRoomHall::CloseCurrentRoomTab() {
    // The lobby, or an id with no page, has no tab to close.
    if (currentRoomId_ == 0 || pages_.find(currentRoomId_) == pages_.end()) return;
    // Asked outside the key handler, as for the close box.
    platform::PostMessage(GetHWND(), kMsgAskCloseRoom, static_cast<dui::WPARAM>(currentRoomId_), 0);
}

// name and locked are written only when the room is found and are left untouched otherwise; either
// pointer may be null.
bool CRoomHall::RoomInCatalog(int roomId, std::string* name, bool* locked) const {
    for (const RoomRecord& room : GetSessionContext()->RoomCatalog()) {
        if (room.serial != roomId) continue;
        if (name) *name = room.name;
        if (locked) *locked = room.locked;
        return true;
    }
    return false;
}

void CRoomHall::ApplyHallTheme() {
    theme::ApplyMainLayout(m_pm, false);
    for (auto& entry : pages_) entry.second->ApplyTheme();
    // The room password prompt is kept hidden between uses; it takes the new theme now, not when it next opens.
    if (passwordDialog_) passwordDialog_->ApplyTheme();
    ApplyCornerNoticeTheme();
}

int CRoomHall::Ask(const std::string& title, const std::string& text, int mode) {
    // When set, ask_ answers in place of the modal question. The callers here treat a result of 1
    // as yes.
    if (ask_) return ask_(title, text, mode);
    return AskUser(GetHWND(), title, text, mode);
}

void CRoomHall::AskCloseRoom(int roomId) {
    if (Ask("确认", "确定退出房间吗？", 1) == 1) CloseRoom(roomId);
}

// ---- closing ----------------------------------------------------------------------------------------------------

void CRoomHall::CloseRoom(int roomId) {
    // First half of closing one room; a room without a page is ignored. hallReady_ stays false
    // from here until FinishCloseRoom sets it again.
    auto it = pages_.find(roomId);
    if (it == pages_.end()) return;
    hallReady_ = false;
    {
        std::lock_guard<std::mutex> lock(tabLock_);
        if (tabBar_) tabBar_->RemoveTab(std::to_string(roomId));
    }
    // Closing a background tab leaves the room on screen where it is.
    SelectRoom(currentRoomId_ == roomId ? 0 : currentRoomId_);
    // The page stays in pages_ until DestroyRoomPages. Here only its timers stop, the leave is
    // sent, and the session's room data and rejoin count are reset.
    IRoomPage* page = it->second.get();
    page->ShowPage(false);
    // The leave runs on the UI thread: no worker ever touches a page.
    LogPrint("close room step1  time:%lld..........", static_cast<long long>(std::time(nullptr)));
    page->StopRoomTimers();
    page->OnNotifyExitRoom();
    GetSessionContext()->ResetRoom(roomId);
    rejoins_.erase(roomId);
    platform::PostMessage(GetHWND(), WM_HALL_COMMAND, HALL_CMD_CLOSE_ROOM, roomId);
}

// Second half of closing: the page moves to recycled_, then the hall selects the lobby or the room
// still on screen. Last, a join kept in pendingJoin_ is sent.
void CRoomHall::FinishCloseRoom(int roomId) {
    LogPrint("close room step2  time:%lld..........", static_cast<long long>(std::time(nullptr)));
    LogPrint("close room step4  time:%lld..........", static_cast<long long>(std::time(nullptr)));
    DestroyRoomPages(roomId);
    LogPrint("close room step5  time:%lld..........", static_cast<long long>(std::time(nullptr)));
    // The lobby only when the closed room was the one on screen; another open room stays selected.
    if (currentRoomId_ == roomId || pages_.count(currentRoomId_) == 0) currentRoomId_ = 0;
    SelectRoom(currentRoomId_);
    platform::PostMessage(GetHWND(), WM_HALL_COMMAND, HALL_CMD_WAIT_PROGRESS, 100);
    hallReady_ = true;
    if (pendingJoin_ != 0) {
        // pendingJoin_ is cleared before the call, so the kept join is sent once.
        int pending = pendingJoin_;
        pendingJoin_ = 0;
        RequestJoinRoom(pending, pendingStealth_ ? 1 : 0);
    }
}

// Sends the leave for every open page and resets its session data. The pages themselves stay in
// pages_ for FinishCloseAll. The window is hidden first, whatever the mode.
void CRoomHall::CloseAllRooms(int mode) {
    ShowWindow(false);
    for (auto& entry : pages_) {
        LogPrint("%s closethis roomid:%d", "CRoomHall::closethis", entry.first);
        entry.second->StopRoomTimers();
        entry.second->OnNotifyExitRoom();
        GetSessionContext()->ResetRoom(entry.first);
    }
    rejoins_.clear();
    firstJoins_.clear();
    platform::PostMessage(GetHWND(), WM_HALL_COMMAND, HALL_CMD_CLOSE_ALL, mode);
    if (mode == CLOSE_MODE_ELSEWHERE) platform::PostMessage(GetHWND(), WM_HALL_COMMAND, HALL_CMD_ELSEWHERE_LOGIN, 2);
}

// CLOSE_MODE_EXIT ends the hall with result 1, and CLOSE_MODE_ELSEWHERE leaves the window as it
// is. Any other mode, such as CLOSE_MODE_TRAY, hides the window to the tray or minimises it.
void CRoomHall::FinishCloseAll(int mode) {
    LogPrint("closethis all room finish");
    {
        std::lock_guard<std::mutex> lock(tabLock_);
        if (tabBar_) tabBar_->RemoveRoomTabs();
    }
    for (auto& entry : pages_) entry.second->ShowPage(false);
    // 0 destroys every page.
    DestroyRoomPages(0);
    joinInfo_.clear();
    currentRoomId_ = 0;
    SelectRoom(0);
    if (mode == CLOSE_MODE_EXIT) {
        EndHall(1);
        return;
    }
    if (mode == CLOSE_MODE_ELSEWHERE) return;  // 5134/5 follows and ends the modal run
    // The client keeps running in the tray; without a tray it stays reachable on the task bar.
    if (tray_ && tray_->Available())
        ShowWindow(false);
    else
        Minimize();
}

// Only result 1 hides the tray and closes the window; any other result is just stored.
void CRoomHall::EndHall(unsigned result) {
    endResult_ = result;
    if (result == 1 && tray_) tray_->Hide();
    if (result == 1) Close(1);
}

void CRoomHall::ShowWithoutSession() {
    endResult_ = 0;
    GetSessionContext()->hallWindow.store(GetHWND());
    ShowWindow(true);
}

// Resets the session-end flag and retry counters so the new session starts fresh, and re-enables
// the main layout.
void CRoomHall::ResumeSession() {
    endResult_ = 0;
    sessionEnded_ = false;
    refusedRebinds_ = 0;
    autoLoginTried_ = false;
    if (dui::CControlUI* main = m_pm.FindControl("mainlayout")) main->SetEnabled(true);
    GetSessionContext()->hallWindow.store(GetHWND());
    ShowWindow(true);
    if (awaitingLogin_) {
        // The login bound the channel to the new session; the re-bind's acceptance re-joins the open rooms.
        awaitingLogin_ = false;
        SendRebind();
    }
}

// A roomId of 1 or more removes only that page; 0 or below removes all of them. Pages are not
// deleted: after ReleaseRoom they move to recycled_, and their joinInfo_ entry and tab are removed
// too.
void CRoomHall::DestroyRoomPages(int roomId) {
    for (auto it = pages_.begin(); it != pages_.end();) {
        if (roomId >= 1 && it->first != roomId) {
            ++it;
            continue;
        }
        int id = it->first;
        it->second->ReleaseRoom();
        it->second->ShowPage(false);
        recycled_.push_back(std::move(it->second));
        // erase returns the next iterator, which keeps the loop valid while entries are removed.
        it = pages_.erase(it);
        joinInfo_.erase(id);
        std::lock_guard<std::mutex> lock(tabLock_);
        if (tabBar_ && tabBar_->RemoveTab(std::to_string(id))) LogPrint("删除了房间");
    }
}

// The order matters. CloseAllRooms posts the leaves, the wait gives them up to three seconds, and
// only then is the session marked ended and the push channel closed.
void CRoomHall::ExitSystem() {
    if (Ask("确认", "确定要退出系统吗？", 1) != 1) return;
    CloseAllRooms(CLOSE_MODE_EXIT);
    // The leave requests must reach the service before the worker stops.
    CHttpWork::GetInstance()->WaitIdle(std::chrono::seconds(3));
    KillTimer(kTimerReconnect);
    // With sessionEnded_ set, WM_CLOSE takes the default path and the reconnect timer does
    // nothing.
    sessionEnded_ = true;
    if (ClientHandler* push = GetSessionContext()->clientHandler.load()) push->closeServer();
    if (tray_) tray_->Hide();
    // Only the players this client started: another program's "player.exe" is none of its business.
    for (platform::ProcessId pid : platform::TerminateChildProcesses("player.exe"))
        LogPrint("delete process name:%s %d", "player.exe", pid);
}

void CRoomHall::ToggleVisible() {
    if (IsWindowVisible())
        ShowWindow(false);
    else
        ShowWindow(true);
}

void CRoomHall::ShowMenu(const std::string& section, int x, int y) {
    ShowPopupMenu(&m_pm, section, GetMenuItems(section), x, y);
}

void CRoomHall::OnMenuCommand(const std::string& item) {
    LogPrint("%s item:%s", "CRoomHall::OnMenuCommand", item.c_str());
    if (item == "openmain") {
        ToggleVisible();
    } else if (item == "main_exit") {
        ExitSystem();
    } else if (item == "changeskin") {
        ShowThemePicker();
    } else {
        // Any item other than the three named here goes to OnWebMenuCommand.
        OnWebMenuCommand(item);
    }
}

dui::LRESULT CRoomHall::HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) {
    if (msg == WM_MENU_COMMAND) {
        // wParam carries a pointer to a MenuCommandPacket; a zero wParam is ignored.
        const auto* packet = reinterpret_cast<const MenuCommandPacket*>(wParam);
        if (packet) OnMenuCommand(packet->NameUtf8());
        return 0;
    }
    if (msg == dui::WM_CLOSE) {
        // Closing the window sends the client to the tray; only "btnexit" and "main_exit" end it.
        if (sessionEnded_) return WindowImplBase::HandleMessage(msg, wParam, lParam);
        // With rooms open, the user is asked first, and answering no keeps everything open. With
        // no rooms, the hall goes to the tray at once.
        if (!pages_.empty()) {
            if (Ask("确认", "确定退出房间吗？", 1) == 1) CloseAllRooms(CLOSE_MODE_TRAY);
        } else {
            CloseAllRooms(CLOSE_MODE_TRAY);
        }
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

dui::LRESULT CRoomHall::HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) {
    // handled is set back to false for any message not listed, leaving it to the caller's default
    // handling.
    handled = true;
    switch (msg) {
        case dui::WM_TIMER:
            OnTimer(static_cast<int>(wParam));
            return 0;
        case WM_TRAY_NOTIFY:
            if (lParam == kTrayLeftUp) {
                ToggleVisible();
            } else if (lParam == kTrayRightUp) {
                dui::Point pt = dui::CursorPos();
                ShowMenu("main_tray", pt.x, pt.y);
            }
            return 0;
        case WM_DESTROY_ROOM_PAGES:
            DestroyRoomPages(static_cast<int>(wParam));
            return 0;
        case WM_HTTP_RESPONSE:
            OnHttpResult(static_cast<int>(wParam), static_cast<int>(lParam), wParam);
            return 0;
        case WM_PUSH_EVENT:
            OnPushEvent(static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case WM_HALL_COMMAND:
            OnHallCommand(static_cast<int>(wParam), lParam);
            return 0;
        case kMsgAskCloseRoom:
            AskCloseRoom(static_cast<int>(wParam));
            return 0;
        case kMsgRememberedPassword:
            // wParam carries a pointer to a std::string; a zero wParam is ignored.
            if (wParam != 0) OnRememberedPassword(*reinterpret_cast<const std::string*>(wParam));
            return 0;
        default:
            break;
    }
    handled = false;
    return 0;
}

void CRoomHall::OnTimer(int id) {
    // The one-shot timers kill themselves before acting; kTimerRebindWatch and kTimerRejoinRetry
    // are not killed here.
    if (id == kTimerReconnect) {
        KillTimer(kTimerReconnect);
        ClientHandler* push = GetSessionContext()->clientHandler.load();
        // A channel that came back meanwhile is left alone.
        if (sessionEnded_ || !push || push->IsConnected()) return;
        LogPrint("start reconnect server......");
        push->startConnect(1);
    } else if (id == kTimerSelectRoom) {
        KillTimer(kTimerSelectRoom);
        // Reapplies the selection of the room on screen, showing its page if that page exists by
        // now.
        SelectRoom(currentRoomId_);
    } else if (id == kTimerLayoutLobby) {
        KillTimer(kTimerLayoutLobby);
        LayoutLobbyPanel();
    } else if (id == kTimerRebindWatch) {
        WatchAnswers();
    } else if (id == kTimerRejoinRetry) {
        RetryOutOfRoom();
    }
}
