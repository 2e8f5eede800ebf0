/*
 * Implements the reusable web window. OpenBrowser stores the title, address and size, then either
 * steers an existing browser control by page kind or makes a new control and starts timer
 * kTimerLoadAddress, whose tick loads the stored address. The close buttons remove the control so
 * the next opening rebuilds it, while the system close only blanks the page and hides the window.
 * For the WeChat kind, fetched answers and redirect addresses become a login token or text for the
 * login window, after which the window closes itself through a posted message.
 */
#include "hall/CWndBrowser.h"

#include <QWidget>
#include <memory>

#include "browser/CCefBrowserUI.h"
#include "context/Messages.h"
#include "context/SessionContext.h"
#include "hall/WebWindows.h"
#include "http/CHttpWork.h"
#include "log/Log.h"
#include "net/CHttpClient.h"

namespace {

// Posted to itself: the window closes after the navigation callback that asked for it has returned.
constexpr dui::UINT kMsgCloseFromPage = 5301;
// The WeChat page answers its confirmation with the login token (a fixed result field holds it).
constexpr std::size_t kMaxTokenBytes = 191;

// The WeChat page's later navigations are fetched by the client itself: only on the service's hosts.
std::string FetchServicePage(const std::string& url) {
    // For any address outside the service's hosts no request is made and an empty body is
    // returned.
    if (!IsServiceAddress(url)) {
        LogPrint("%s navigation cancelled: not a service address", "CWndBrowser::Fetch");
        return {};
    }
    CHttpClient client;
    std::string body;
    client.Get(url, body);
    return body;
}

}  // namespace

void SetMaxButtonImages(dui::CControlUI* button, bool maximised) {
    if (!button) return;
    // maximised selects the restore images, such as common/btn_restore_normal.png; otherwise the
    // btn_max images are used for the normal, hover and pressed states.
    const char* kind = maximised ? "restore" : "max";
    button->SetAttribute("normalimage", std::string("common/btn_") + kind + "_normal.png");
    button->SetAttribute("hotimage", std::string("common/btn_") + kind + "_highlight.png");
    button->SetAttribute("pushedimage", std::string("common/btn_") + kind + "_down.png");
}

CWndBrowser::CWndBrowser(int browserId) : CDialogBase("dialog_normal.xml"), browserId_(browserId) {
    // Opened from the login form (WeChat, forgotten password) while the form runs modal.
    SetUsableOverModal(true);
}

CWndBrowser::~CWndBrowser() = default;

void CWndBrowser::OnDialogInit() {
    CDialogBase::OnDialogInit();
    SetIcon("hall/logo.png");
    // A control already made by OpenBrowser is kept, so initialisation does not add a second one.
    if (!browser_) CreateBrowserControl();
    // width_ and height_ are still 0 here unless OpenBrowser stored a size before the dialog was
    // initialised.
    ResizeClient(theme::Scaled(width_), theme::Scaled(height_));
    CenterWindow();
}

void CWndBrowser::CreateBrowserControl() {
    auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody"));
    if (!body) return;
    // The control is handed to wndbody by Add below; browser_ keeps only a non-owning pointer to
    // it.
    browser_ = new browser::CCefBrowserUI(GetHWND(), browserId_);
    // Only the WeChat kind routes its later navigations through FetchServicePage.
    if (browserId_ == kBrowserWeChat) browser_->SetFetchFunction(FetchServicePage);
    body->Add(browser_);
}

void CWndBrowser::OpenBrowser(const std::string& title, const std::string& address, int width, int height) {
    address_ = address;
    title_ = title;
    width_ = width;
    height_ = height;
    if (dui::CControlUI* label = m_pm.FindControl("label_title")) label->SetText(title);
    SetWindowText(title);
    if (browser_) {
        // With a control already present, recharge, rank and agent pages load the new address, and
        // park, messages and forgotten-password pages reload what they show. Other kinds keep
        // their page and ignore the new address.
        switch (browserId_) {
            case kBrowserRecharge:
            case kBrowserRank:
            case kBrowserAgent:
                browser_->LoadURL(address_);
                break;
            case kBrowserPark:
            case kBrowserMessages:
            case kBrowserForgetPwd:
                browser_->Reload();
                break;
            default:
                break;  // the page shown stays
        }
    } else {
        // A fresh control does not load address_ here; the load waits for the timer tick a second
        // later.
        SetTimer(kTimerLoadAddress, kLoadAddressDelayMs);
        CreateBrowserControl();
    }
    theme::ApplyMainLayout(m_pm, false);
    // Without a native window the fields and title are stored, but nothing is shown.
    if (!GetHWND()) {
        LogPrint("wnd browser hwnd is null");
        return;
    }
    ShowWindow(true);
}

void CWndBrowser::CloseBrowser() {
    // Killing the timer first keeps a pending delayed load from firing after the control has been
    // removed.
    KillTimer(kTimerLoadAddress);
    if (browser_) {
        browser_->HideBrowser();
        if (auto* body = dynamic_cast<dui::CContainerUI*>(m_pm.FindControl("wndbody"))) body->Remove(browser_);
        // Clearing the pointer makes the next OpenBrowser build a new control and restart the
        // delayed load.
        browser_ = nullptr;
    }
    ShowWindow(false);
}

void CWndBrowser::ToggleMaximized() {
    // The state is read before toggling, so the images are set for the opposite of it: a window
    // that was normal gets the restore images.
    bool maximised = GetWidget() && GetWidget()->isMaximized();
    ToggleMaximize();
    SetMaxButtonImages(m_pm.FindControl("btnmax"), !maximised);
}

void CWndBrowser::Notify(dui::TNotifyUI& msg) {
    if (msg.sType == dui::DUI_MSGTYPE_CLICK && msg.pSender) {
        const std::string& name = msg.pSender->GetName();
        if (name == "btnclose" || name == "btncancel") {
            CloseBrowser();
            return;
        }
        if (name == "btnmax") {
            ToggleMaximized();
            return;
        }
        if (name == "btnmin") {
            Minimize();
            return;
        }
    }
    CDialogBase::Notify(msg);
}

dui::LRESULT CWndBrowser::HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) {
    if (msg == dui::WM_CLOSE) {
        // The system close keeps the control but leaves nothing running in it.
        if (browser_) browser_->LoadURL("about:blank");
        ShowWindow(false);
        return 0;
    }
    return CDialogBase::HandleMessage(msg, wParam, lParam);
}

dui::LRESULT CWndBrowser::HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) {
    // handled starts true and is reset to false only for messages that fall out of the switch,
    // including timer ticks with other ids.
    handled = true;
    switch (msg) {
        case dui::WM_TIMER:
            if (wParam != kTimerLoadAddress) break;
            KillTimer(kTimerLoadAddress);
            if (browser_) browser_->LoadURL(address_);
            return 0;
        case WM_PAGE_COMMAND:
            // lParam carries the fetched body as a C string; only the PAGE_CMD_FETCHED sub-command
            // with a non-null body is used.
            if (wParam == PAGE_CMD_FETCHED && lParam) OnFetchedAnswer(reinterpret_cast<const char*>(lParam));
            return 0;
        case WM_WECHAT_URL:
            if (lParam) OnWeChatUrl(reinterpret_cast<const char*>(lParam));
            return 0;
        case kMsgCloseFromPage:
            CloseBrowser();
            return 0;
        default:
            break;
    }
    handled = false;
    return 0;
}

void CWndBrowser::CloseFromPage() { platform::PostMessage(GetHWND(), kMsgCloseFromPage, 0, 0); }

void CWndBrowser::OnFetchedAnswer(const std::string& body) {
    if (browserId_ != kBrowserWeChat || body.empty()) return;
    // Bodies longer than kMaxTokenBytes (191) are dropped, so a 300-byte answer is logged and the
    // window stays open.
    if (body.size() > kMaxTokenBytes) {
        LogPrint("%s answer of %d bytes is too long for a token, ignored", "CWndBrowser::OnFetchedAnswer",
                 static_cast<int>(body.size()));
        return;
    }
    LogPrint("%s token:%s", "CWndBrowser::OnFetchedAnswer", MaskSecret(body).c_str());
    tagRequestData data;
    data.szText.Set(body);
    // The token goes to the login window held in the session context, with RESULT_WECHAT_TOKEN
    // passed both as the result kind and as the last argument.
    CHttpWork::GetInstance()->PostResult(RESULT_WECHAT_TOKEN, data, GetSessionContext()->loginWindow.load(),
                                         RESULT_WECHAT_TOKEN);
    CloseFromPage();
}

void CWndBrowser::OnWeChatUrl(const std::string& url) {
    // Only WeChat windows act, and only on addresses containing STATE; any other address returns
    // without closing the window.
    if (browserId_ != kBrowserWeChat || url.find("STATE") == std::string::npos) return;
    if (!IsServiceAddress(url)) {
        LogPrint("%s address ignored: not a service address", "CWndBrowser::OnWeChatUrl");
        return;
    }
    CHttpClient client;
    std::string value = client.GetAfterColon(url);
    if (!value.empty()) {
        LogPrint("%s token:%s", "CWndBrowser::OnWeChatUrl", MaskSecret(value).c_str());
        auto text = std::make_shared<std::string>(value);
        // The lParam points into text, and text itself is also handed to the call rather than
        // freed here.
        platform::PostMessageOwned(GetSessionContext()->loginWindow.load(), WM_HALL_COMMAND, HALL_CMD_LOGIN_TEXT,
                                   reinterpret_cast<platform::LPARAM>(text.get()), text);
    }
    // The window closes for any STATE address on a service host, even when no value was extracted.
    CloseFromPage();
}
