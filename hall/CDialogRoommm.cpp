/*
 * Builds the room password prompt inside the shared dialog frame and passes a typed password to
 * the caller's callback. OpenRoomPassword stores the room, the stealth flag and the callback, then
 * sizes, centres and shows the window. Submit reads and clears the field, hides the prompt and
 * invokes the stored callback. built_ records that OnDialogInit has run, so a reopen reapplies the
 * theme only once the layout exists.
 */
#include "hall/CDialogRoommm.h"

#include "dui/CEditUI.h"
#include "log/Log.h"
#include "ui/LayoutSectionStore.h"

CDialogRoommm::CDialogRoommm() : CDialogBase("dialog_normal.xml") {}

void CDialogRoommm::OnDialogInit() {
    CDialogBase::OnDialogInit();
    if (dui::CControlUI* title = m_pm.FindControl("label_title")) title->SetText("登录房间");
    for (const char* name : {"btnmax", "btnmin"})
        if (dui::CControlUI* button = m_pm.FindControl(name)) button->SetVisible(false);
    if (auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody")))
        GetLayoutSectionStore().BuildSection(body, "DlgRoomLock");
    ApplyTheme();
    built_ = true;
    FocusPassword();
}

void CDialogRoommm::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::string& name = msg.pSender->GetName();
        if (name == "btncommit") {
            Submit();
            return;
        }
        if (name == "btncancel" || name == "btnclose") {
            ShowWindow(false);
            return;
        }
    }
    CDialogBase::Notify(msg);
}

// Each call replaces the room, stealth flag and callback of any earlier opening that was never
// submitted.
void CDialogRoommm::OpenRoomPassword(int roomId, bool stealth, Commit commit) {
    roomId_ = roomId;
    stealth_ = stealth;
    commit_ = std::move(commit);
    if (built_) ApplyTheme();
    int w = theme::Scaled(250);
    int h = theme::Scaled(150);
    ResizeClient(w, h);
    CenterWindow();
    ShowWindow(true);
    FocusPassword();
}

void CDialogRoommm::FocusPassword() {
    if (dui::CControlUI* edit = m_pm.FindControl("edit_password")) edit->SetFocus();
}

// The field is cleared before the callback runs, so the next opening starts empty. When roomId_ is
// 0 or below, or there is no callback, nothing is sent.
void CDialogRoommm::Submit() {
    auto* edit = dynamic_cast<dui::CEditUI*>(m_pm.FindControl("edit_password"));
    std::string password = edit ? edit->GetText() : std::string();
    if (edit) edit->SetText("");
    ShowWindow(false);
    if (commit_ && roomId_ > 0) commit_(roomId_, password, stealth_);
}
