#include "login/CMainLogin.h"

#include "context/SessionContext.h"

CMainLogin::CMainLogin() : CDialogBase("main_login.xml") {}

void CMainLogin::OnInit() {
    OnDialogInit();
    ApplyTheme();
    GetSessionContext()->loginWindow = GetHWND();
    for (const char* name : {"label_tip"})
        if (dui::CControlUI* c = m_pm.FindControl(name)) c->SetVisible(true);
    if (dui::CControlUI* error = m_pm.FindControl("errorHLUI")) error->SetVisible(false);
    // Focus starts in the first empty input.
    for (dui::CControlUI* input : m_pm.TabStops()) {
        if (input->GetText().empty()) {
            input->SetFocus();
            break;
        }
    }
}

void CMainLogin::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnInit();
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender && msg.pSender->GetName() == "btnclose") {
        Close(loggedIn_ ? 1 : 0);
        return;
    }
    dui::WindowImplBase::Notify(msg);
}
