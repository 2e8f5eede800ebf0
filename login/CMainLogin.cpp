/*
 * Runs the form side of the login window: notifications, clicks, keys and custom window messages
 * arrive here and are either handled at once or handed to the class's sequence and history methods
 * (LoginAction, OnHttpResult, SelectHistory and the like). OnWindowInit prepares theme, config and
 * process-wide services, then registers this window in the session context so that HTTP results
 * and push records are posted to it. It then starts the history load off the UI thread and loads
 * the cached catalogs. The fields mode_, busy_, overHall_ and fillGuard_ are shared with those
 * other methods and decide how clicks, Esc and text changes behave.
 */
#include "login/CMainLogin.h"

#include <QLineEdit>
#include <QWidget>
#include <cstdio>

#include "app/Startup.h"
#include "catalog/CBackLoadData.h"
#include "catalog/CatalogStore.h"
#include "config/ConfigFile.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "ui/CUICheckBox.h"
#include "ui/UIMessageBox.h"

namespace {

// Prefix of this window's trace lines.
constexpr char kRoutine[] = "CMainLogin";

// A null control gives null, so callers can pass the result of Find straight in.
dui::CEditUI* AsEdit(dui::CControlUI* control) {
    return control ? static_cast<dui::CEditUI*>(control->GetInterface("Edit")) : nullptr;
}

dui::COptionUI* AsOption(dui::CControlUI* control) {
    return control ? static_cast<dui::COptionUI*>(control->GetInterface("Option")) : nullptr;
}

}  // namespace

CMainLogin::CMainLogin() : CDialogBase("main_login.xml") {}

// Tries the skin's check box first, then a plain option; a missing control or one with neither
// interface counts as checked, so the login is never blocked by the layout.
bool CMainLogin::AgreementChecked() {
    dui::CControlUI* control = Find("option_tip");
    if (!control) return true;  // a layout without the box asks for no agreement
    if (auto* box = static_cast<CUICheckBox*>(control->GetInterface("UICheckBox"))) return box->IsSelected();
    if (dui::COptionUI* option = AsOption(control)) return option->IsSelected();
    return true;
}

// Mirrors AgreementChecked; a control with neither interface is left as it is.
void CMainLogin::SetAgreementChecked(bool checked) {
    dui::CControlUI* control = Find("option_tip");
    if (!control) return;
    if (auto* box = static_cast<CUICheckBox*>(control->GetInterface("UICheckBox")))
        box->SetSelected(checked);
    else if (dui::COptionUI* option = AsOption(control))
        option->Selected(checked, false);
}

// Clears the registration only while it still names this window, so a newer login window that
// registered itself in the meantime keeps receiving results.
CMainLogin::~CMainLogin() {
    SessionContext* context = GetSessionContext();
    platform::WindowHandle mine = GetHWND();
    context->loginWindow.compare_exchange_strong(mine, 0);
}

// ---- start ------------------------------------------------------------------------------------------------------

void CMainLogin::OnWindowInit() {
    SessionContext* context = GetSessionContext();
    // 1. DPI and caption logo; the theme colours.
    OnDialogInit();
    ApplyTheme();
    // 2. The runtime libraries the program needs.
    EnsureSystemRuntime();
    // 3. The updater learns the client's file name from config.ini.
    const WorkingPaths paths = GetWorkingPaths();
    // Rewrites config.ini only when the stored name differs; an empty exe name leaves the file
    // untouched.
    if (!paths.exeName.empty() && ReadConfigString(kKeyApp) != paths.exeName) WriteConfigString(kKeyApp, paths.exeName);
    // 4. HTTP results and push records for the login address this window.
    context->loginWindow = GetHWND();
    // 5. and 9. HTTP client and login servers, once per process.
    SetUpProcessOnce();
    // 6.
    if (dui::CControlUI* tip = Find("label_tip")) tip->SetVisible(true);
    // The error line starts hidden; errors appear on label_tip instead.
    if (dui::CControlUI* error = Find("errorHLUI")) error->SetVisible(false);
    // 7.
    SetAgreementChecked(ReadConfigInt(kKeyProtocol, kDefaultProtocol) == 1);
    // Prefill comes before FocusFirstEmpty, so a filled-in account sends the focus to the secret
    // field.
    if (!prefillAccount_.empty()) SetControlText("edit_account", prefillAccount_);
    // The notice stays on the tip line until the user acts.
    if (!notice_.empty()) ShowError(notice_);
    // 8. The history needs the keyring, which may take seconds to answer: read off the UI thread.
    context->loginHistory.clear();
    // The history list is cleared first so that no entries from an earlier form show before the
    // new read arrives.
    LoadHistoryAsync();
    // 10. Cached catalogs before any network, so the hall has gifts and skins even when the service is down.
    LoadCachedCatalogs(context, paths.skinFolder, CBackLoadData::GetInstance());
    // Runs after the prefill and the agreement box are set, so the focus lands on the first field
    // that is still empty.
    FocusFirstEmpty();
    LogPrint("%s::windowinit over hall:%d", kRoutine, overHall_ ? 1 : 0);
}

// ---- notifications ----------------------------------------------------------------------------------------------

void CMainLogin::Notify(dui::TNotifyUI& msg) {
    // Notifications without a sender get an empty name, which matches none of the control names
    // below.
    const std::string name = msg.pSender ? msg.pSender->GetName() : std::string();
    if (msg.sType == dui::DUI_MSGTYPE_WINDOWINIT) {
        OnWindowInit();
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_CLICK) {
        OnClick(msg);
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_SETFOCUS) {
        // 1 marks the account field and 2 the password field; only leaving the account field
        // resets the marker to 0.
        if (name == "edit_account") focusMarker_ = 1;
        if (name == "edit_password") focusMarker_ = 2;
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_KILLFOCUS) {
        if (name == "edit_account") focusMarker_ = 0;
        return;
    }
    if (msg.sType == dui::DUI_MSGTYPE_SELECTCHANGED || msg.sType == dui::DUI_MSGTYPE_ITEMSELECT) {
        if (name == "option_tip") {
            // Stored as "1" or "0"; OnWindowInit reads it back and checks the box only for 1.
            WriteConfigString(kKeyProtocol, AgreementChecked() ? "1" : "0");
        } else if (name == "ComboList" && msg.sType == dui::DUI_MSGTYPE_ITEMSELECT && !fillGuard_) {
            auto* combo = static_cast<dui::CComboUI*>(msg.pSender->GetInterface("Combo"));
            dui::CControlUI* item = combo ? combo->GetItemAt(combo->GetCurSel()) : nullptr;
            // The item's user data carries the account; true also writes it into the account
            // field.
            if (item) SelectHistory(item->GetUserData(), true);
        }
        return;
    }
    // While fillGuard_ is set, text changes are ignored, so filling the field from code does not
    // count as typing.
    if (msg.sType == dui::DUI_MSGTYPE_TEXTCHANGED && name == "edit_account" && !fillGuard_) {
        userTyped_ = true;
        SelectHistory(ControlText("edit_account"), false);
        return;
    }
}

platform::LRESULT CMainLogin::ResponseDefaultKeyEvent(platform::WPARAM key) {
    // Every key but Esc keeps the base class behaviour.
    if (key != dui::VK_ESCAPE) return CDialogBase::ResponseDefaultKeyEvent(key);
    // The close box's meaning (ending the program over the hall) is for a click only.
    if (overHall_ && !busy_) {
        dismissed_ = true;
        Close(0);
    }
    return 1;
}

void CMainLogin::OnClick(dui::TNotifyUI& msg) {
    if (!msg.pSender) return;
    const std::string& name = msg.pSender->GetName();
    if (name == "btnclose") {
        if (overHall_) {
            // Over the hidden hall the form is the last window: leaving it ends the program.
            if (CHttpWork* http = GetSessionContext()->httpWork.load()) http->Stop();
            // A terminate hook set by the caller replaces TerminateSelf.
            if (terminate_)
                terminate_();
            else
                TerminateSelf();
            return;
        }
        // The first form just closes; LoggedIn stays false, so start-up sees no login.
        Close(0);
    } else if (name == "minbtn") {
        Minimize();
    } else if (name == "BtnLoginSubmit") {
        LoginAction();
    } else if (name == "btncode") {
        ToggleMode();
    } else if (name == "btnsms") {
        RequestSmsCode();
    } else if (name == "btonLoginQQ") {
        // This login way is not offered; the notice box takes the keyboard, hence TakeBackFocus.
        ShowNotice(GetHWND(), "该功能暂未开通，您通过其他方式进行登录.");
        TakeBackFocus();
    } else if (name == "btn_item") {
        // The row's account travels in the button's user data.
        DeleteHistory(msg.pSender->GetUserData());
    } else if (name == "btn_pwdmm") {
        // The check box is already flipped here: selected shows the password as plain text.
        dui::COptionUI* eye = AsOption(msg.pSender);
        // The click notification comes after the check box flipped.
        if (dui::CControlUI* password = Find("edit_password"))
            password->SetAttribute("password", eye && eye->IsSelected() ? "false" : "true");
    } else if (name == "btn_forgetpwd") {
        OpenBrowserPage(kBrowserForgetPwd);
    } else if (name == "btonLoginWX") {
        // The page answers with a token, which comes back as a login result of its own.
        OpenBrowserPage(kBrowserWeChat);
    } else if (name == "button_tip") {
        // The agreement page opens at 640 by 800 from the profile's URL.
        OpenWebDialog("服务和条款", GetSessionContext()->UrlUtf8(ProfileUrl::ProtocolRule), 640, 800);
    }
}

// ---- keys -------------------------------------------------------------------------------------------------------

platform::LRESULT CMainLogin::HandleCustomMessage(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam,
                                                  bool& handled) {
    // Handled by default; each branch that lets the message pass sets it back to false.
    handled = true;
    switch (msg) {
        case dui::WM_KEYDOWN:
            if (wParam == dui::VK_RETURN) {
                // A focused button ("登  录", the links) takes Return itself; elsewhere the form's own Enter
                // handling has it, used or not.
                dui::CControlUI* focus = m_pm.GetFocus();
                auto* button = focus ? static_cast<dui::CButtonUI*>(focus->GetInterface("Button")) : nullptr;
                // A focused button that takes Return gets it from the default handling, so Return
                // on a link opens the link rather than logging in.
                if (button && button->TakesReturn()) {
                    handled = false;
                    return 0;
                }
                // Return is swallowed even when OnEnter had nothing to do.
                OnEnter();
                return 1;
            }
            handled = false;
            return 0;
        case dui::WM_TIMER:
            // The timer id travels in wParam.
            OnTimer(static_cast<platform::UINT>(wParam));
            return 0;
        case WM_HTTP_RESPONSE:
            OnHttpResult(wParam, static_cast<int>(lParam));
            return 0;
        case WM_PUSH_EVENT:
            OnGreeting(static_cast<int>(lParam));
            return 0;
        case WM_HALL_COMMAND:
            OnHallCommand(wParam, lParam);
            return 0;
        default:
            // Records posted by the history loader; any other message passes on unhandled.
            if (IsHistoryMessage(msg)) return HandleHistoryMessage(wParam);
            handled = false;
            return 0;
    }
}

bool CMainLogin::OnEnter() {
    dui::CControlUI* focus = m_pm.GetFocus();
    const std::string name = focus ? focus->GetName() : std::string();
    dui::CControlUI* passwordPanel = Find("edit_input_pwd");
    if (name == "edit_account") {
        // In SMS mode the password panel is hidden, so Enter in the account field leaves the focus
        // there.
        if (passwordPanel && passwordPanel->IsVisible())
            if (dui::CControlUI* password = Find("edit_password")) password->SetFocus();
        return true;
    }
    // Enter in either secret field submits the login.
    if (name == "edit_password" || name == "edit_smscode") {
        LoginAction();
        return true;
    }
    return false;
}

void CMainLogin::TakeBackFocus() {
    // A message box took the keyboard; without a window manager nobody hands it back.
    if (QWidget* widget = GetWidget()) {
        // Raising the window after a message box gives keyboard input back to the form.
        widget->activateWindow();
        widget->raise();
    }
}

void CMainLogin::FocusFirstEmpty() {
    dui::CControlUI* account = Find("edit_account");
    // Uses mode_, while FocusSecret checks which panel is visible; both follow ToggleMode.
    bool smsMode = mode_ == kLoginModeSms;
    dui::CControlUI* secret = Find(smsMode ? "edit_smscode" : "edit_password");
    if (account && account->GetText().empty())
        account->SetFocus();
    else if (secret)
        secret->SetFocus();
}

void CMainLogin::FocusSecret() {
    bool smsMode = Find("edit_input_sms") && Find("edit_input_sms")->IsVisible();
    dui::CEditUI* edit = AsEdit(Find(smsMode ? "edit_smscode" : "edit_password"));
    if (!edit) return;
    edit->SetFocus();
    // Selecting the old text lets the user type a new secret over it.
    if (QLineEdit* native = edit->GetNativeEdit()) native->selectAll();
}

// ---- mode and SMS -----------------------------------------------------------------------------------------------

void CMainLogin::ToggleMode() {
    dui::CControlUI* button = Find("btncode");
    if (!button) return;
    dui::CControlUI* passwordPanel = Find("edit_input_pwd");
    dui::CControlUI* smsPanel = Find("edit_input_sms");
    // Tag 0 is password mode; the button text names the mode the next click switches to.
    if (button->GetTag() == 0) {
        button->SetTag(1);
        button->SetText("密码登录");
        if (passwordPanel) passwordPanel->SetVisible(false);
        if (smsPanel) smsPanel->SetVisible(true);
    } else {
        button->SetTag(0);
        button->SetText("验证码登录");
        if (passwordPanel) passwordPanel->SetVisible(true);
        if (smsPanel) smsPanel->SetVisible(false);
    }
    // The tag is 0 or 1, matching kLoginModePassword and kLoginModeSms.
    mode_ = static_cast<int>(button->GetTag());
    FocusFirstEmpty();
}

void CMainLogin::RequestSmsCode() {
    std::string mobile = ControlText("edit_account");
    char text[256];
    // An account longer than the buffer is cut in the question; the request uses the full text.
    std::snprintf(text, sizeof text, "请确定手机号码[%s]", mobile.c_str());
    int confirmed = AskUser(GetHWND(), "提示", text, 1);
    TakeBackFocus();
    // Only an answer of 1 goes on; the empty check comes after the confirmation.
    if (confirmed != 1) return;
    if (mobile.empty()) {
        AskUser(GetHWND(), "信息", "手机号码不能为空!", 0);
        TakeBackFocus();
        if (dui::CControlUI* account = Find("edit_account")) account->SetFocus();
        return;
    }
    CHttpWork* http = CHttpWork::GetInstance();
    http->PostTask(REQ_GET_SMS_CODE, http->BuildSmsCode(mobile));
    if (dui::CControlUI* code = Find("edit_smscode")) code->SetFocus();
}

// ---- tip line ---------------------------------------------------------------------------------------------------

void CMainLogin::ShowTip(const std::string& text, const std::string& colour) {
    dui::CControlUI* tip = Find("label_tip");
    if (!tip) return;
    // An empty colour keeps the tip's current colour.
    if (!colour.empty()) tip->SetAttribute("textcolor", colour);
    tip->SetText(text);
}

void CMainLogin::ShowError(const std::string& text) {
    // Clearing keeps the colour, unlike an error, which always turns red.
    if (text.empty()) {
        ShowTip("");
        return;
    }
    ShowTip(text, kColourError);
}

void CMainLogin::GiveFormBack() {
    // Both timers stop, so neither the progress dots nor the connect timeout fire on a form that
    // is usable again.
    KillTimer(kTimerProgressDots);
    KillTimer(kTimerConnectWait);
    busy_ = false;
    awaitingGreeting_ = false;
    progress_ = kProgressIdle;
    // The secret of the failed request is dropped here; only a successful login keeps it for the
    // history.
    secret_.clear();
    if (dui::CControlUI* form = Find("loginmainUI")) form->SetVisible(true);
    if (dui::CControlUI* animation = Find("AnimationHLUI")) animation->SetVisible(false);
    if (dui::CControlUI* button = Find("BtnLoginSubmit")) button->SetEnabled(true);
    FocusSecret();
}

std::string CMainLogin::ControlText(const char* name) const {
    // A missing control reads as empty text.
    dui::CControlUI* control = Find(name);
    return control ? control->GetText() : std::string();
}

void CMainLogin::SetControlText(const char* name, const std::string& text) {
    if (dui::CControlUI* control = Find(name)) control->SetText(text);
}
