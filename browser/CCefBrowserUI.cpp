#include "browser/CCefBrowserUI.h"

#include <QTimer>
#include <QWebEngineView>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <thread>

#include "browser/BrowserHost.h"
#include "browser/CCefClientHandler.h"
#include "browser/PageCommand.h"
#include "context/Messages.h"
#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "platform/trace.h"

namespace browser {

CCefBrowserUI::CCefBrowserUI() : handler_(std::make_unique<CCefClientHandler>(this)) {}

CCefBrowserUI::CCefBrowserUI(platform::WindowHandle hostWindow, int browserId)
    : host_(hostWindow), browserId_(browserId), handler_(std::make_unique<CCefClientHandler>(this)) {}

CCefBrowserUI::~CCefBrowserUI() {
    pending_.clear();
    handler_->DetachOwner();
    handler_->CloseBrowser();
    view_ = nullptr;
}

void* CCefBrowserUI::GetInterface(const std::string& name) {
    if (name == "Cef" || name == "CefBrowser") return this;
    return CControlUI::GetInterface(name);
}

QWebEngineView* CCefBrowserUI::GetView() const { return handler_->GetView(); }

void CCefBrowserUI::RunOrQueue(std::function<void()> operation) {
    if (GetView()) {
        operation();
        return;
    }
    pending_.push_back(std::move(operation));
}

void CCefBrowserUI::ReplayPending() {
    // Operations queued by a replayed one run after it, still in order.
    while (!pending_.empty() && GetView()) {
        std::function<void()> operation = std::move(pending_.front());
        pending_.pop_front();
        operation();
    }
}

void CCefBrowserUI::DoInit() {
    if (GetView() || !manager_ || !manager_->GetPaintWindow()) return;
    view_ = handler_->CreateBrowser(manager_->GetPaintWindow(), dui::ToQRect(rcItem_));
    if (!view_) return;
    ApplyZoom();
    // A new document may start from the default zoom: the window's zoom is put back once it has loaded.
    QObject::connect(view_->page(), &QWebEnginePage::loadFinished, view_, [this] { ApplyZoom(); });
    UpdateNative();
    ReplayPending();
}

void CCefBrowserUI::LoadURL(const std::string& url) {
    RunOrQueue([this, url] {
        url_ = url;
        loaded_ = false;
        navigations_ = 0;  // browser 9021 counts the navigations of this load only
        QUrl address = QUrl::fromUserInput(QString::fromStdString(url));
        ApplyZoom();
        GetView()->page()->load(address);
        SendToHost(PAGE_CMD_LOAD_URL, url);
    });
}

void CCefBrowserUI::ApplyZoom() {
    QWebEngineView* view = GetView();
    if (!view || !manager_) return;
    const qreal factor = manager_->GetDPI() / 96.0;
    if (view->zoomFactor() != factor) view->setZoomFactor(factor);
}

void CCefBrowserUI::Reload() {
    RunOrQueue([this] {
        loaded_ = false;
        GetView()->page()->triggerAction(QWebEnginePage::Reload);
    });
}

void CCefBrowserUI::ExecuteJavaScript(const std::string& code) {
    FlushBatchedCalls();
    RunOrQueue([this, code] { GetView()->page()->runJavaScript(QString::fromStdString(code)); });
}

void CCefBrowserUI::CallWhenLoadedBatched(const std::string& function, const std::string& argument,
                                          std::size_t maxBatch) {
    if (!batch_.empty() && batchFunction_ != function) FlushBatchedCalls();
    batchFunction_ = function;
    batch_.push_back(argument);
    if (batch_.size() >= std::max<std::size_t>(1, maxBatch)) {
        FlushBatchedCalls();
        return;
    }
    if (!batchScheduled_) {
        batchScheduled_ = true;
        QTimer::singleShot(0, handler_.get(), [this] { FlushBatchedCalls(); });
    }
}

void CCefBrowserUI::FlushBatchedCalls() {
    batchScheduled_ = false;
    if (batch_.empty()) return;
    std::size_t size = batchFunction_.size() + 4;
    for (const std::string& argument : batch_) size += argument.size() + 1;
    std::string script;
    script.reserve(size);
    script += batchFunction_;
    script += "([";
    for (std::size_t i = 0; i < batch_.size(); ++i) {
        if (i) script += ',';
        script += batch_[i];
    }
    script += "])";
    batch_.clear();
    PushPageScript(std::move(script));
}

void CCefBrowserUI::DiscardPageScripts() {
    batch_.clear();
    pageScripts_.clear();
}

void CCefBrowserUI::ExecuteJavaScriptWhenLoaded(const std::string& code) {
    FlushBatchedCalls();
    PushPageScript(code);
}

void CCefBrowserUI::PushPageScript(std::string code) {
    if (loaded_ && pageScripts_.empty() && GetView()) {
        GetView()->page()->runJavaScript(QString::fromStdString(code));
        return;
    }
    // A page that never loads must not hold memory without bound: the oldest waiting script goes, traced.
    if (pageScripts_.size() >= kMaxPageScripts) {
        pageScripts_.pop_front();
        if (++droppedPageScripts_ % 1000 == 1) {
            platform::TraceFormat("CCefBrowserUI::ExecuteJavaScriptWhenLoaded dropped %zu waiting scripts (%s)",
                                  droppedPageScripts_, url_.c_str());
        }
    }
    pageScripts_.push_back(std::move(code));
}

void CCefBrowserUI::OnLoadStarted() { loaded_ = false; }

void CCefBrowserUI::OnRenderProcessGone(int status, int exitCode) {
    loaded_ = false;
    platform::TraceFormat("CCefBrowserUI::OnRenderProcessGone status:%d code:%d url:%s", status, exitCode,
                          url_.c_str());
    if (!url_.empty()) LoadURL(url_);
}

void CCefBrowserUI::ShowBrowser() {
    if (QWebEngineView* view = GetView()) {
        view->show();
    } else {
        platform::Trace("显示浏览器失败!");
    }
}

void CCefBrowserUI::HideBrowser() {
    if (QWebEngineView* view = GetView()) {
        view->hide();
    } else {
        platform::Trace("浏览器失败!");
    }
}

void CCefBrowserUI::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "url") {
        LoadURL(value);
    } else if (name == "browserid") {
        browserId_ = std::atoi(value.c_str());
    } else {
        CControlUI::SetAttribute(name, value);
    }
}

void CCefBrowserUI::SetVisible(bool visible) {
    CControlUI::SetVisible(visible);
    RunOrQueue([this] { UpdateNative(); });
}

void CCefBrowserUI::SetInternVisible(bool visible) {
    CControlUI::SetInternVisible(visible);
    RunOrQueue([this] { UpdateNative(); });
}

void CCefBrowserUI::OnVisibilityChanged() { UpdateNative(); }

void CCefBrowserUI::SetPos(const dui::Rect& rc, bool needInvalidate) {
    CControlUI::SetPos(rc, needInvalidate);
    RunOrQueue([this] { UpdateNative(); });
}

void CCefBrowserUI::UpdateNative() {
    QWebEngineView* view = GetView();
    if (!view) return;
    // A hidden view tells the engine its page is hidden, which stops painting and slows its timers.
    bool show = IsVisible() && !rcItem_.IsEmpty();
    if (show) view->setGeometry(dui::ToQRect(rcItem_));
    view->setVisible(show);
}

void CCefBrowserUI::OnPageLoaded(const std::string& url) {
    loaded_ = true;
    // Scripts that waited for the page run before anything the host does on hearing of the load.
    while (!pageScripts_.empty() && loaded_ && GetView()) {
        std::string code = std::move(pageScripts_.front());
        pageScripts_.pop_front();
        GetView()->page()->runJavaScript(QString::fromStdString(code));
    }
    SendToHost(PAGE_CMD_PAGE_LOADED, url);
}

platform::LRESULT CCefBrowserUI::SendToHost(int code, const std::string& argument) {
    // The argument is valid for the duration of the send; hosts copy what they keep.
    std::string text = argument;
    return platform::SendMessage(host_, WM_PAGE_COMMAND, static_cast<platform::WPARAM>(code),
                                 reinterpret_cast<platform::LPARAM>(text.c_str()));
}

bool CCefBrowserUI::CheckNavigation(const std::string& url, bool mainFrame, const std::string& pageUrl) {
    std::string argument;
    int code = ParsePageCommand(url, &argument);
    if (code > 0) {
        if (!mainFrame || !IsTrustedPageUrl(pageUrl)) {
            platform::TraceFormat("CCefBrowserUI::CheckNavigation refused command %d from %s (mainFrame=%d)", code,
                                  pageUrl.c_str(), mainFrame ? 1 : 0);
            return true;
        }
        SendToHost(code, argument);
        return true;
    }
    // Only the control's own main frame counts: frames and popups of the page do not move it on.
    if (browserId_ == BROWSER_ID_FETCHED && mainFrame) {
        if (++navigations_ < 3) {
            SendToHost(PAGE_CMD_NAVIGATE, "");
            return false;
        }
        // The fetch runs on a worker and its answer is posted to the host: a slow service must not stop the
        // windows. The worker holds copies only, so the control may go meanwhile; a host that is gone drops it.
        std::thread([fetch = fetch_, url, host = host_] {
            auto body = std::make_shared<std::string>(fetch ? fetch(url) : std::string());
            platform::PostMessageOwned(host, WM_PAGE_COMMAND, static_cast<platform::WPARAM>(PAGE_CMD_FETCHED),
                                       reinterpret_cast<platform::LPARAM>(body->c_str()), body);
        }).detach();
        return true;
    }
    SendToHost(PAGE_CMD_NAVIGATE, url);
    return false;
}

}  // namespace browser
