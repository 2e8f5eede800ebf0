#include "hall/CWndLobby.h"

#include <QWebEngineView>
#include <cstdlib>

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

platform::LRESULT CWndLobby::HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                                 bool& handled) {
    if (msg != WM_PAGE_COMMAND) return CWndSkin::HandleCustomMessage(msg, wParam, lParam, handled);
    handled = true;
    const char* argument = reinterpret_cast<const char*>(lParam);
    int roomId = argument ? std::atoi(argument) : 0;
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
    if (view && view->isVisible()) view->setFocus(Qt::OtherFocusReason);
}

void CWndLobby::ActivateLobby(bool active) {
    if (browser_) {
        if (active)
            browser_->ShowBrowser();
        else
            browser_->HideBrowser();
        browser_->SetVisible(active);
    }
    ShowWindow(active, false);
}
