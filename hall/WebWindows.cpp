// The page table of the web windows, opening them, and which addresses count as the service's own.
#include "hall/WebWindows.h"

#include <QUrl>
#include <cstdio>
#include <memory>

#include "context/SessionContext.h"
#include "hall/CDialogBrowser.h"
#include "hall/CWndBrowser.h"
#include "http/CHttpWork.h"
#include "log/Log.h"

namespace {

// FindBrowserPage searches these rows in order, and CloseWebWindows clears the session's window
// for each row. A window opened through OpenBrowser with an id that has no row here is not cleared
// by CloseWebWindows.
constexpr BrowserPage kPages[] = {
    {kBrowserWeChat, "微信登录", 320, 420},  {kBrowserRecharge, "充值", 960, 720},
    {kBrowserRank, "排行榜", 480, 720},      {kBrowserPark, "座驾", 480, 720},
    {kBrowserCenter, "个人中心", 1280, 720}, {kBrowserMessages, "消息", 800, 600},
    {kBrowserAgent, "家族管理", 1280, 720},  {kBrowserForgetPwd, "忘记密码", 1280, 720},
    {kBrowserShop, "商店", 1280, 720},
};

std::string Url(ProfileUrl which) { return GetSessionContext()->UrlUtf8(which); }
std::string Uuid() { return CHttpWork::GetInstance()->Uuid(); }
std::string Token() { return GetSessionContext()->ClientToken(); }

// Uses the explicit port, or the scheme's default when none is given, so an http address without a
// port and the same address with port 80 compare equal.
int DefaultPort(const QUrl& url) { return url.port(url.scheme() == "https" ? 443 : 80); }

}  // namespace

const BrowserPage* FindBrowserPage(int browserId) {
    for (const BrowserPage& page : kPages)
        if (page.browserId == browserId) return &page;
    return nullptr;
}

// The argument is appended only for recharge and rank; for example, argument 7 gives
// PayPage/uuid/7. Center, messages and shop append the token or uuid right after the profile
// address, with no separator.
std::string BrowserPageAddress(int browserId, int argument) {
    std::string arg = std::to_string(argument);
    switch (browserId) {
        case kBrowserWeChat:
            return Url(ProfileUrl::WxloginUrl);
        case kBrowserRecharge:
            return Url(ProfileUrl::PayPage) + "/" + Uuid() + "/" + arg;
        case kBrowserRank:
            return Url(ProfileUrl::RoomRankUrl) + "/" + Uuid() + "/" + arg;
        case kBrowserPark:
            return Url(ProfileUrl::ParkUrl) + "/" + Uuid();
        case kBrowserCenter:
            return Url(ProfileUrl::CenterRule) + Token();
        case kBrowserMessages:
            return Url(ProfileUrl::SysnotifyUrl) + Token();
        case kBrowserAgent:
            return Url(ProfileUrl::AgentUrl);
        case kBrowserForgetPwd:
            return Url(ProfileUrl::ForgetpwdUrl);
        case kBrowserShop:
            return Url(ProfileUrl::ShopUrl) + Uuid();
        default:
            return {};
    }
}

CWndBrowser* FindBrowserWindow(int browserId) {
    // The cast relies on every window stored under a browser id having been made by OpenBrowser as
    // a CWndBrowser.
    return static_cast<CWndBrowser*>(GetSessionContext()->BrowserWindow(browserId).get());
}

void OpenBrowser(int browserId, const std::string& title, const std::string& address, int width, int height) {
    CWndBrowser* window = FindBrowserWindow(browserId);
    if (!window) {
        auto created = std::make_shared<CWndBrowser>(browserId);
        // Shown by OpenBrowser, so the window's set-up finds the control OpenBrowser made.
        created->Create(0, title, dui::WS_POPUP | dui::WS_CLIPSIBLINGS | dui::WS_CLIPCHILDREN,
                        dui::WS_EX_TOOLWINDOW | dui::WS_EX_TOPMOST);
        window = created.get();
        // The window is stored after Create, so later calls for this id find it and reuse it
        // instead of making another.
        GetSessionContext()->SetBrowserWindow(browserId, created);
    }
    window->OpenBrowser(title, address, width, height);
}

void OpenBrowserPage(int browserId, int argument) {
    const BrowserPage* page = FindBrowserPage(browserId);
    // An id with no table row opens nothing and only writes a log line.
    if (!page) {
        LogPrint("%s unknown browser id:%d", "OpenBrowserPage", browserId);
        return;
    }
    OpenBrowser(browserId, page->title, BrowserPageAddress(browserId, argument), page->width, page->height);
}

CDialogBrowser* OpenWebDialog(const std::string& title, const std::string& address, int width, int height) {
    // Each call makes a new dialog, even for the same address, and the pointer is returned but not
    // kept here.
    auto* dialog = new CDialogBrowser(title, address);
    dialog->Create(0, title, dui::WS_OVERLAPPEDWINDOW | dui::WS_VISIBLE,
                   dui::WS_EX_TOOLWINDOW | dui::WS_EX_STATICEDGE | dui::WS_EX_APPWINDOW);
    // The size is applied before centring, so CenterWindow works with the final client size.
    dialog->ResizeClient(width, height);
    dialog->CenterWindow();
    dialog->ShowWindow(true);
    // The title label is optional in the dialog's layout; without it, only the window caption
    // shows the title.
    if (dui::CControlUI* label = dialog->PaintManager().FindControl("label_title")) label->SetText(title);
    theme::ApplyMainLayout(dialog->PaintManager(), false);
    return dialog;
}

void CloseWebWindows() {
    // Gone at once, not after the next event: the browser engine may be shut down right after this.
    for (CDialogBrowser* dialog : OpenWebDialogs()) delete dialog;
    for (const BrowserPage& page : kPages) GetSessionContext()->SetBrowserWindow(page.browserId, nullptr);
}

bool IsServiceAddress(const std::string& url) {
    QUrl address(QString::fromStdString(url));
    // Relative or host-less strings, and schemes other than http and https, are refused before the
    // profile is read.
    if (!address.isValid() || address.host().isEmpty()) return false;
    if (address.scheme() != "http" && address.scheme() != "https") return false;
    SessionContext* context = GetSessionContext();
    for (int i = 0; i < kProfileUrlCount; ++i) {
        std::string value = context->UrlUtf8(static_cast<ProfileUrl>(i));
        // Empty profile entries are skipped, so a profile with no filled entries accepts no
        // address.
        if (value.empty()) continue;
        QUrl service(QString::fromStdString(value));
        if (service.scheme() == address.scheme() && service.host().compare(address.host(), Qt::CaseInsensitive) == 0 &&
            DefaultPort(service) == DefaultPort(address))
            return true;
    }
    return false;
}
