/*
 * Hosts the lobby page in a skin window and turns its page commands into hall requests. The
 * lobby's browser control sends room links to this window, and LobbyRoomId parses the room id from
 * the command's text. The join request is then posted to the hall window. ActivateLobby and
 * FocusPage show, hide and focus the page together with the window.
 */
#include "hall/CWndLobby.h"

#include <QWebEngineView>
#include <cstdlib>
#include <charconv>
#include <string_view>
#include <system_error>

#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "log/Log.h"

CWndLobby::CWndLobby(platform::WindowHandle hall) : CWndSkin(hall, "room_panel.xml") {}

void CWndLobby::OnSkinInit(dui::TNotifyUI msg) {
    CWndSkin::OnSkinInit(msg);
    auto* panel = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("layout_panel"));
    if (!panel) return;
    // The lobby's own window takes the page commands, so the room links reach the lobby and then the hall.
    browser_ = new browser::CCefBrowserUI(GetHWND(), 0);
    panel->Add(browser_);
    browser_->LoadURL(GetSessionContext()->UrlUtf8(ProfileUrl::WwwPage));
}

int LobbyRoomId(const char* argument) {
    if (!argument) return 0;
    std::string_view text(argument);
    // One trailing slash is dropped, so "1234/" gives 1234; with two trailing slashes one remains
    // and parsing fails.
    if (!text.empty() && text.back() == '/') text.remove_suffix(1);
    int id = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // Anything other than a whole decimal number returns 0: "12ab", an empty text, a leading '-',
    // or a value too large for int.
    if (error != std::errc() || end != text.data() + text.size() || text.empty() || text.front() == '-') return 0;
    // Zero also maps to 0, which the handler treats as no room.
    return id > 0 ? id : 0;
}

platform::LRESULT CWndLobby::HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                                 bool& handled) {
    if (msg != WM_PAGE_COMMAND) return CWndSkin::HandleCustomMessage(msg, wParam, lParam, handled);
    handled = true;
    const char* argument = reinterpret_cast<const char*>(lParam);
    const int roomId = LobbyRoomId(argument);
    // A null or unparsable argument is still reported as handled, so the skin base never sees the
    // command.
    if (roomId == 0) {
        LogPrint("=========>lobby command %d refused: no room id in \"%s\"", static_cast<int>(wParam),
                 argument ? argument : "");
        return 0;
    }
    // Posted, not sent: the hall may open a box, which must not run inside the navigation callback.
    if (wParam == PAGE_CMD_TRY_ROOM) {
        LogPrint("=========>request join roomid:%d from lobby tryroom", roomId);
        platform::PostMessage(host_, WM_HALL_COMMAND, HALL_CMD_JOIN_ROOM, roomId);
    } else if (wParam == PAGE_CMD_TRY_HIDE) {
        LogPrint("=========>request join roomid:%d from lobby tryhide", roomId);
        platform::PostMessage(host_, WM_HALL_COMMAND, HALL_CMD_JOIN_ROOM_EX, roomId);
    }
    return 0;
}

void CWndLobby::FocusPage() {
    QWebEngineView* view = browser_ ? browser_->GetView() : nullptr;
    // Focus is given only when the view exists and is visible, so a hidden lobby does not take
    // focus.
    if (view && view->isVisible()) view->setFocus(Qt::OtherFocusReason);
}

void CWndLobby::ActivateLobby(bool active) {
    if (browser_) {
        if (active)
            browser_->ShowBrowser();
        else
            browser_->HideBrowser();
        // The control's visibility follows active, alongside the browser being shown or hidden.
        browser_->SetVisible(active);
    }
    ShowWindow(active, false);
}
