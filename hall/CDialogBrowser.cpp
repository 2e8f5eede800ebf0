#include "hall/CDialogBrowser.h"

#include <QCoreApplication>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "browser/CCefBrowserUI.h"
#include "hall/CWndBrowser.h"

namespace {

std::vector<CDialogBrowser*>& Dialogs() {
    static std::vector<CDialogBrowser*> dialogs;
    return dialogs;
}

}  // namespace

std::vector<CDialogBrowser*> OpenWebDialogs() { return Dialogs(); }

CDialogBrowser::CDialogBrowser(std::string title, std::string address)
    : CDialogBase("dialog_normal.xml"), title_(std::move(title)), address_(std::move(address)) {
    Dialogs().push_back(this);
    // The terms page is opened from the login form while the form runs modal.
    SetUsableOverModal(true);
}

CDialogBrowser::~CDialogBrowser() {
    auto& dialogs = Dialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
}

void CDialogBrowser::OnDialogInit() {
    CDialogBase::OnDialogInit();
    auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody"));
    if (!body) return;
    body->SetAttribute("bkcolor", "#FFEEEEF2");
    // Page commands reach the dialog, which acts on none of them.
    browser_ = new browser::CCefBrowserUI(GetHWND(), 0);
    body->Add(browser_);
    browser_->LoadURL(address_);
}

void CDialogBrowser::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::string& name = msg.pSender->GetName();
        if (name == "btnclose") {
            Close(0);
            return;
        }
        if (name == "btnmax") {
            bool maximised = GetWidget() && GetWidget()->isMaximized();
            ToggleMaximize();
            SetMaxButtonImages(msg.pSender, !maximised);
            return;
        }
        if (name == "btnmin") {
            Minimize();
            return;
        }
    }
    CDialogBase::Notify(msg);
}

void CDialogBrowser::OnFinalMessage(dui::WindowHandle) {
    // The dialog owns itself; it goes once the event that closed it is done.
    auto& dialogs = Dialogs();
    dialogs.erase(std::remove(dialogs.begin(), dialogs.end(), this), dialogs.end());
    CDialogBrowser* self = this;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [self] { delete self; }, Qt::QueuedConnection);
}
