/*
 * A base window for hosted panels that loads its layout file and creates program controls from the
 * skin tag table. It routes window-init and click notifications to virtual hooks, and forwards
 * each left press to the host before its own hook. Of the hooks, only OnSkinInit does anything
 * here, applying the DPI.
 */
#include "ui/CWndSkin.h"

#include "context/Messages.h"
#include "ui/CDialogBase.h"
#include "ui/ControlFactory.h"

CWndSkin::CWndSkin(platform::WindowHandle host, std::string layoutFile)
    : host_(host), layoutFile_(std::move(layoutFile)) {}

std::string CWndSkin::GetWindowClassName() const { return kWindowClassName; }

dui::CControlUI* CWndSkin::CreateControl(const std::string& tag) {
    std::string className = ClassForTag(kSkinControlTags, std::size(kSkinControlTags), tag);
    // A tag missing from kSkinControlTags yields nullptr.
    if (className.empty()) return nullptr;
    // Controls other than the browser bind to this panel's own window.
    platform::WindowHandle host = GetHWND();
    // A browser binds to the hosting window (the panel's own when there is none).
    if (className == "CCefBrowserUI" && host_) host = host_;
    return CreateProgramControl(className, {&m_pm, host});
}

void CWndSkin::Notify(dui::TNotifyUI& msg) {
    // Only window-init and click are routed; other notification types go nowhere here.
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT)
        OnSkinInit(msg);
    else if (msg.sType == dui::DUI_MSGTYPE_CLICK)
        OnSkinClick(msg);
}

platform::LRESULT CWndSkin::OnLButtonDown(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled) {
    if (host_) platform::SendMessage(host_, WM_THEME_NOTIFY, wParam, lParam);
    OnSkinMouseDown(wParam, dui::GetXLParam(lParam), dui::GetYLParam(lParam));
    // handled stays false so that the toolkit's own press handling still runs after the host
    // message and the hook.
    handled = false;
    return 0;
}

void CWndSkin::OnSkinInit(dui::TNotifyUI) { theme::ApplyDpi(m_pm); }

void CWndSkin::OnSkinMouseDown(platform::WPARAM, int, int) {}

void CWndSkin::OnSkinClick(dui::TNotifyUI&) {}
