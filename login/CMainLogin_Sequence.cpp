// The login sequence: connect the push channel, take the greeting (client id, latest version), log in over HTTP
// naming that client id, and the results.

#include <cstdio>
#include <mutex>
#include <sstream>

#include "app/Startup.h"
#include "catalog/CBackLoadData.h"
#include "config/ConfigFile.h"
#include "config/TConfig.h"
#include "context/LoginIdentity.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "log/LogFile.h"
#include "login/CMainLogin.h"
#include "platform/text.h"
#include "push/CDataWork.h"
#include "push/ClientHandler.h"
#include "ui/UIMessageBox.h"

namespace {

constexpr char kRoutine[] = "CMainLogin";

bool ParseVersion(const std::string& text, std::vector<long>* parts) {
    if (text.empty()) return false;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, '.')) {
        if (part.empty() || part.size() > 9) return false;
        for (char c : part)
            if (c < '0' || c > '9') return false;
        parts->push_back(std::stol(part));
    }
    // A trailing dot leaves an empty last part that getline does not return.
    return text.back() != '.';
}

}  // namespace

bool IsNewerVersion(const std::string& announced, const std::string& own) {
    std::vector<long> a, b;
    if (!ParseVersion(announced, &a) || !ParseVersion(own, &b)) return false;
    std::size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return a > b;
}

void CMainLogin::SetUpProcessOnce() {
    // A switch of account shows the form again in the same process: the HTTP client and the server list stay.
    static std::once_flag once;
    std::call_once(once, [] {
        SessionContext* context = GetSessionContext();
        CHttpWork::GetInstance()->Init(context->UrlUtf8(ProfileUrl::RequestApiUrl),
                                       context->UrlUtf8(ProfileUrl::RequestApiUrl2));
        ClientHandler* channel = GetClientHandler();
        for (const LoginServer& server : context->loginServers)
            if (!server.host.empty() && server.port > 0) channel->addServer(server.host, server.port);
    });
}

// ---- login action -----------------------------------------------------------------------------------------------

void CMainLogin::LoginAction() {
    // One login at a time: the button and Enter do nothing until the running one has its outcome.
    if (busy_) return;
    dui::CControlUI* modeButton = Find("btncode");
    mode_ = modeButton ? static_cast<int>(modeButton->GetTag()) : kLoginModePassword;
    if (mode_ == kLoginModePassword && ControlText("edit_password").empty()) {
        ShowNotice(GetHWND(), "密码不能为空");
        TakeBackFocus();
        if (dui::CControlUI* password = Find("edit_password")) password->SetFocus();
        return;
    }
    if (mode_ == kLoginModeSms && ControlText("edit_smscode").empty()) {
        ShowNotice(GetHWND(), "验证码不能为空");
        TakeBackFocus();
        if (dui::CControlUI* code = Find("edit_smscode")) code->SetFocus();
        return;
    }
    if (!AgreementChecked()) {
        AskUser(GetHWND(), "提示", "同意服务与条款，才能登录!", 0);
        TakeBackFocus();
        return;
    }
    account_ = ControlText("edit_account");
    ConnectThenLogin();
}

void CMainLogin::ConnectThenLogin() {
    busy_ = true;
    if (dui::CControlUI* button = Find("BtnLoginSubmit")) button->SetEnabled(false);
    ClientHandler* channel = GetClientHandler();
    // The login names the channel's client id: only a live channel whose greeting was taken (or that is bound,
    // over the hall) has one worth sending.
    bool usable = channel->IsConnected() && (channel->Started() == 1 || versionConfirmed_) &&
                  !GetSessionContext()->ClientToken().empty();
    if (usable) {
        StartLogin();
        return;
    }
    versionConfirmed_ = false;
    awaitingGreeting_ = true;
    tipBase_ = "正在请求连接服务器";
    dots_ = 0;
    ShowTip(tipBase_, "#FF8A96A3");
    SetTimer(kTimerProgressDots, kProgressDotsMs);
    SetTimer(kTimerConnectWait, static_cast<platform::UINT>(connectWaitMs_));
    // A connection that is up but never greeted is dropped first, so the new one brings a greeting.
    if (channel->IsConnected()) channel->closeServer();
    LogPrint("%s::connect login server", kRoutine);
    channel->startConnect(0);
}

void CMainLogin::StartLogin() {
    if (progress_ != kProgressIdle) return;
    awaitingGreeting_ = false;
    std::string account = ControlText("edit_account");
    std::string secret;
    if (mode_ == kLoginModePassword)
        secret = ControlText("edit_password");
    else if (mode_ == kLoginModeSms)
        secret = ControlText("edit_smscode");
    else
        secret = token_;
    tipBase_ = "正在登录中";
    dots_ = 0;
    progress_ = kProgressSent;
    if (dui::CControlUI* error = Find("errorHLUI")) error->SetVisible(false);
    account_ = mode_ == kLoginModeWeChat ? std::string() : account;
    secret_ = secret;
    CHttpWork* http = CHttpWork::GetInstance();
    http->PostTask(REQ_USER_LOGIN, http->BuildLogin(account_, secret, mode_));
    if (dui::CControlUI* form = Find("loginmainUI")) form->SetVisible(false);
    if (dui::CControlUI* animation = Find("AnimationHLUI")) animation->SetVisible(true);
    ShowTip(tipBase_, "#FF8A96A3");
    SetTimer(kTimerProgressDots, kProgressDotsMs);
}

// ---- greeting ---------------------------------------------------------------------------------------------------

void CMainLogin::OnGreeting(int slot) {
    PushRecord record;
    if (slot < 0 || !GetDataWork()->GetRecord(slot, &record)) return;
    if (record.kind != MSG_CLIENT_TOKEN) return;
    std::string address = record.payload.A();
    std::string announced = record.payload.B();
    std::string own = platform::Utf16ToUtf8(GetSessionContext()->clientVersion);
    LogPrint("connect server response version:%s", announced.c_str());
    LogPrint("%s  %s", own.c_str(), announced.c_str());
    KillTimer(kTimerConnectWait);
    if (IsNewerVersion(announced, own)) {
        KillTimer(kTimerProgressDots);
        // The greeting is not authenticated: its address is shown and handed to the updater's setting, never
        // opened or run from here.
        LogPrint("%s::new version %s at %s; the client ends", kRoutine, announced.c_str(), address.c_str());
        WriteConfigString(kKeyUpdate, address);
        ShowNotice(GetHWND(), std::string(kTextNewVersion) + "\n" + announced + "\n" + address);
        if (terminate_)
            terminate_();
        else
            TerminateSelf();
        GiveFormBack();
        return;
    }
    LogPrint("%s::version confirmed (announced %s)", kRoutine, announced.empty() ? "none" : announced.c_str());
    versionConfirmed_ = true;
    // A greeting that arrives while no login waits for it (a second one, or after a failure) starts nothing.
    if (busy_ && awaitingGreeting_ && progress_ == kProgressIdle) StartLogin();
}

// ---- HTTP results -----------------------------------------------------------------------------------------------

void CMainLogin::OnHttpResult(platform::WPARAM wParam, int slot) {
    tagRequestInfo result;
    if (!CHttpWork::GetInstance()->TakeResult(slot, &result)) return;
    switch (result.nType) {
        case REQ_USER_LOGIN:
            OnLoginResult(result, wParam);
            return;
        case REQ_GET_SMS_CODE:
            KillTimer(kTimerConnectWait);
            if (result.data.nValue1 != 0)
                ShowError(result.data.szText.str().empty() ? kTextLoginFault : result.data.szText.str());
            else
                ShowTip(result.data.szText.str(), kColourSmsSent);
            return;
        case kResultWeChatToken:
            OnToken(result.data.szText.str());
            return;
        case RESULT_TIP:
            ShowTip(result.data.szText.str());
            return;
        default:
            ShowError(kTextOtherResult);
            return;
    }
}

void CMainLogin::OnLoginResult(const tagRequestInfo& result, platform::WPARAM wParam) {
    KillTimer(kTimerConnectWait);
    if (progress_ == kProgressLoggedIn) return;  // a late result after success changes nothing
    KillTimer(kTimerProgressDots);
    if (static_cast<int>(wParam) == 0 && result.data.nValue1 == 0) {
        OnLoginSucceeded();
        return;
    }
    if (static_cast<int>(wParam) == RESULT_TIP) {
        // The service's own words, e.g. "用户名或密码错误".
        LogPrint("%s::login refused error:%d", kRoutine, result.data.nValue1);
        ShowError(result.data.szText.str().empty() ? kTextOtherResult : result.data.szText.str());
    } else {
        // No answer, a broken one, or no "error" in it.
        LogPrint("%s::login failed outcome:%d", kRoutine, result.data.nValue1);
        ShowError(kTextLoginFault);
    }
    GiveFormBack();
}

void CMainLogin::OnLoginSucceeded() {
    SessionContext* context = GetSessionContext();
    progress_ = kProgressLoggedIn;
    busy_ = false;
    ShowTip(kTextLoggedIn);
    LogPrint("load Car,gift,theme,source data ,and save file");
    TConfig::loadUserSettings(context);
    SelfUser self = context->GetSelfUser();
    OpenSessionLog(true, std::to_string(self.userId));
    LogPrint("save login info");
    if (mode_ == kLoginModePassword) SaveHistory();
    CurrentLoginIdentity() = LoginIdentity{account_, mode_};
    secret_.clear();
    CHttpWork* http = CHttpWork::GetInstance();
    http->PostTask(REQ_LOAD_RESOURCE, tagRequestData{});
    http->PostTask(REQ_GET_BATCH_MEMBER, tagRequestData{});
    LogPrint("close login dialog....");
    loggedIn_ = true;
    Close(1);
}

// ---- hall commands and timers -----------------------------------------------------------------------------------

void CMainLogin::OnHallCommand(platform::WPARAM sub, platform::LPARAM value) {
    switch (static_cast<int>(sub)) {
        case HALL_CMD_NETWORK:
            if (value != NET_STATUS_CONNECT_FAILED) return;
            // No login server answered.
            KillTimer(kTimerProgressDots);
            KillTimer(kTimerConnectWait);
            if (progress_ == kProgressLoggedIn) return;
            ShowError(kTextServerFault);
            GiveFormBack();
            return;
        case HALL_CMD_LOGIN_TEXT:
            // lParam points at the token text the poster handed over with the message.
            if (value != 0) OnToken(*reinterpret_cast<const std::string*>(value));
            return;
        case HALL_CMD_HISTORY_DELETED:
            if (value != 0) RemoveHistoryItem(*reinterpret_cast<const std::string*>(value));
            return;
        case kHallCmdCloseLogin:
            if (value != 0) return;
            LogPrint("close login dialog....");
            loggedIn_ = true;
            Close(1);
            return;
        default:
            return;
    }
}

void CMainLogin::OnToken(const std::string& token) {
    if (token.empty() || busy_) return;
    mode_ = kLoginModeWeChat;
    token_ = token;
    ConnectThenLogin();
}

void CMainLogin::OnTimer(platform::UINT id) {
    if (id == kTimerProgressDots) {
        dots_ = dots_ % 9 + 1;
        ShowTip(tipBase_ + std::string(static_cast<std::size_t>(dots_), '.'));
        return;
    }
    if (id == kTimerConnectWait) {
        KillTimer(kTimerConnectWait);
        if (!awaitingGreeting_) return;
        // The server took the connection but never greeted: give up on it so a retry starts afresh.
        LogPrint("%s::no greeting within %d ms", kRoutine, connectWaitMs_);
        GetClientHandler()->closeServer();
        ShowError(kTextServerFault);
        GiveFormBack();
    }
}

LoginOverHallResult ShowLoginOverHall(std::function<void()> terminate, const LoginPrefill& prefill) {
    CMainLogin login;
    login.SetOverHall(true);
    login.SetPrefill(prefill.account, prefill.notice);
    if (terminate) login.SetTerminate(std::move(terminate));
    login.Create(0, "登录", dui::WS_POPUP | dui::WS_CAPTION | dui::WS_SYSMENU, 0);
    login.SetIcon("hall/logo.png");
    login.CenterWindow();
    login.ShowModal();
    LogPrint("%s::ShowLoginOverHall logged in:%d dismissed:%d", kRoutine, login.LoggedIn() ? 1 : 0,
             login.Dismissed() ? 1 : 0);
    if (login.LoggedIn()) return kOverHallLoggedIn;
    return login.Dismissed() ? kOverHallDismissed : kOverHallNoLogin;
}
