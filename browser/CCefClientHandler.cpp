/*
 * Ties each QWebEngineView to its control. NewPage puts a page on the shared profile, attaches one
 * web channel holding a PageBridge in the application script world, injects the bridge and
 * page-function scripts, and routes loading and renderer events back. Navigations reach
 * OnBeforeBrowse through BrowserPage, and script-side commands reach OnPageCommand through
 * PageBridge; both end in CCefBrowserUI::CheckNavigation. Load and renderer events reach the owner
 * only while owner_ is non-null and the page is the main view's own page, so popups and the
 * developer-tools page never move the control. CloseBrowser hides the view, popups and tools
 * window and schedules their deletion.
 */
#include "browser/CCefClientHandler.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>
#include <QWidget>

#include "browser/BridgeScript.h"
#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "browser/PageCommand.h"
#include "platform/trace.h"

namespace browser {

namespace {

// The handler is held through a QPointer, which becomes null once the handler is destroyed. After
// that, every navigation is accepted unchanged and window requests get nullptr, which the engine
// takes as no new window.
class BrowserPage : public QWebEnginePage {
  public:
    BrowserPage(QWebEngineProfile* profile, QObject* parent, CCefClientHandler* handler)
        : QWebEnginePage(profile, parent), handler_(handler) {}

  protected:
    // true lets the navigation go on. OnBeforeBrowse already returns its answer in that sense.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (!handler_) return true;
        return handler_->OnBeforeBrowse(this, url, type, isMainFrame);
    }
    QWebEnginePage* createWindow(WebWindowType type) override {
        return handler_ ? handler_->OnBeforePopup(type) : nullptr;
    }
    // Only error-level messages are kept, written to the instance log as "source:line: message".
    // Uncaught exceptions are also traced between marker lines.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override {
        if (level != ErrorMessageLevel) return;
        std::string text = message.toStdString();
        WriteBrowserLog(source.toStdString() + ":" + std::to_string(line) + ": " + text);
        if (message.startsWith("Uncaught")) {
            platform::Trace(">>>>>>>>>>>>>>>>CEF EXCEPTION START:");
            platform::Trace(text);
            platform::Trace(">>>>>>>>>>>>>>>>CEF EXCEPTION END:");
        }
    }

  private:
    QPointer<CCefClientHandler> handler_;
};

// Decodes one argument sent as a map with "type" and "value" keys. For example, {type:"int",
// value:3} gives int 3. A missing or unknown type gives an empty argument, so the argument count
// is preserved.
ProcessArgument ToArgument(const QVariant& item) {
    QVariantMap map = item.toMap();
    QString type = map.value("type").toString();
    QVariant value = map.value("value");
    if (type == "string") return value.toString().toStdString();
    if (type == "int") return static_cast<int>(value.toLongLong());
    if (type == "double") return value.toDouble();
    if (type == "bool") return value.toBool();
    return std::monostate{};
}

}  // namespace

void PageBridge::pageCommand(const QString& url, const QString& pageUrl) { handler_->OnPageCommand(url, pageUrl); }

void PageBridge::processMessage(const QString& name, const QVariantList& args) {
    handler_->OnProcessMessageReceived(name, args);
}

CCefClientHandler::CCefClientHandler(CCefBrowserUI* owner) : owner_(owner) {}

// Destroying the handler closes whatever windows it still has.
CCefClientHandler::~CCefClientHandler() { CloseBrowser(); }

QWebEnginePage* CCefClientHandler::NewPage(QObject* parent) {
    QWebEngineProfile* profile = GetBrowserProfile();
    if (!profile) return nullptr;
    auto* page = new BrowserPage(profile, parent, this);
    // One channel and one bridge are made per handler, on its first page. Popups made later share
    // them.
    if (!channel_) {
        channel_ = new QWebChannel(this);
        bridge_ = new PageBridge(this);
        bridge_->setParent(this);
        channel_->registerObject(kBridgeObjectName, bridge_);
    }
    // The bridge lives in a script world of its own, so the page can neither see nor replace it.
    page->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
    QWebEngineScript bridge;
    bridge.setName("lh-bridge");
    bridge.setWorldId(QWebEngineScript::ApplicationWorld);
    // Document creation puts both scripts in place before any of the page's own scripts run.
    // Main-frame only means a subframe's command navigation never goes through them and ends in
    // OnBeforeBrowse instead.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setRunsOnSubFrames(false);
    bridge.setSourceCode(BridgeScriptSource());
    page->scripts().insert(bridge);
    QWebEngineScript functions;
    functions.setName("lh-page-functions");
    // The main world is the page's own world, so the page's scripts can reach the functions
    // defined here.
    functions.setWorldId(QWebEngineScript::MainWorld);
    functions.setInjectionPoint(QWebEngineScript::DocumentCreation);
    functions.setRunsOnSubFrames(false);
    functions.setSourceCode(PageFunctionsSource());
    page->scripts().insert(functions);
    // With this as the context object, the connection ends when the handler is destroyed, and
    // CloseBrowser can cut it explicitly.
    connect(page, &QWebEnginePage::loadingChanged, this,
            [this, page](const QWebEngineLoadingInfo& info) { OnLoadingChanged(page, info); });
    connect(page, &QWebEnginePage::renderProcessTerminated, this,
            [this, page](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                platform::Trace("OnRenderProcessTerminated......");
                // Only the main view's renderer ending makes the control reload. A popup's crash
                // is only traced.
                if (owner_ && view_ && page == view_->page()) {
                    owner_->OnRenderProcessGone(static_cast<int>(status), exitCode);
                }
            });
    return page;
}

QWebEngineView* CCefClientHandler::CreateBrowser(QWidget* parent, const QRect& rc) {
    platform::Trace("CreateBrowser......");
    // A second call returns the existing view and ignores the new parent and rectangle.
    if (view_) return view_;
    auto* view = new QWebEngineView(parent);
    QWebEnginePage* page = NewPage(view);
    // With no profile (no Qt application yet), nothing is kept. The control gets nullptr and goes
    // on queueing its operations.
    if (!page) {
        delete view;
        platform::Trace("CreateBrowser: no browser profile");
        return nullptr;
    }
    view->setPage(page);
    view->setGeometry(rc);
    // With a custom policy, the engine's default menu is not shown. The signal only traces.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [] { platform::Trace("OnBeforeContextMenu......"); });
    WatchWidget(view);
    view_ = view;
    platform::Trace("OnAfterCreated......");
    return view;
}

void CCefClientHandler::CloseBrowser() {
    platform::Trace("[CP] webview close, browser=");
    // Deleted from the event loop, not here: a close asked for from a navigation or page-command callback must
    // not pull the view out from under the engine call that is still running. A queued call, not deleteLater:
    // the program's loops run processEvents at the outermost level, where deferred deletes never come.
    auto closeLater = [](QWidget* widget) {
        if (!widget) return;
        widget->hide();
        QTimer::singleShot(0, widget, [widget] { delete widget; });
    };
    // A popup its user already closed was deleted through WA_DeleteOnClose, so its QPointer is
    // null and closeLater skips it.
    for (QPointer<QWebEngineView>& popup : popups_) closeLater(popup.data());
    popups_.clear();
    closeLater(devTools_.data());
    if (view_) {
        // What the engine still reports for it meanwhile no longer reaches the control.
        if (QWebEnginePage* page = view_->page()) QObject::disconnect(page, nullptr, this, nullptr);
        closeLater(view_.data());
        // Clearing view_ at once makes a later CreateBrowser build a new view. It also stops page
        // checks from matching the old view's page while it waits for deletion.
        view_.clear();
    }
    platform::Trace("CloseBrowser......");
}

// The filter goes on the widget and every descendant it has now. Children added later are caught
// through ChildAdded.
void CCefClientHandler::WatchWidget(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

// Returning true stops delivery to the watched widget. F12 is taken at ShortcutOverride, so no
// window shortcut gets it, but the tools open only on KeyPress, which gives one opening per press.
bool CCefClientHandler::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            // The engine adds its render widget later; it receives the keys and the drags.
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) WatchWidget(static_cast<QWidget*>(child));
            break;
        }
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F12) {
                if (event->type() == QEvent::KeyPress) ShowDevTools();
                event->accept();
                return true;
            }
            if (event->type() == QEvent::KeyPress) platform::Trace("OnKeyEvent......");
            break;
        }
        case QEvent::DragEnter: {
            auto* drag = static_cast<QDragEnterEvent*>(event);
            // A drag that offers a link action is refused and swallowed before the view sees it.
            // Other drags pass on.
            if (drag->possibleActions() & Qt::LinkAction) {
                drag->ignore();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QObject::eventFilter(watched, event);
}

// The tools window is made once and reused. WA_DeleteOnClose deletes it when the user closes it;
// the QPointer then reads null, so the next F12 builds a new window. Its page is a plain
// QWebEnginePage, so it gets no bridge scripts.
void CCefClientHandler::ShowDevTools() {
    if (!view_) return;
    if (!devTools_) {
        auto* tools = new QWebEngineView;
        tools->setAttribute(Qt::WA_DeleteOnClose);
        tools->setWindowTitle("Tool");
        tools->setPage(new QWebEnginePage(GetBrowserProfile(), tools));
        view_->page()->setDevToolsPage(tools->page());
        tools->resize(900, 600);
        devTools_ = tools;
    }
    devTools_->show();
    devTools_->raise();
}

bool CCefClientHandler::OnBeforeBrowse(QWebEnginePage* page, const QUrl& url, QWebEnginePage::NavigationType type,
                                       bool mainFrame) {
    (void)type;
    platform::Trace("OnBeforeBrowse......");
    // Command schemes are always refused here. Only the script path keeps the text exactly as the
    // page wrote it.
    if (IsPageCommandScheme(url.scheme().toStdString())) {
        // The page's script world hands command URLs over before the engine sees them; one that got here
        // anyway (a frame, a popup, a page without scripts) has already lost its exact text: drop it.
        platform::TraceFormat("OnBeforeBrowse: command URL %s from %s not taken (mainFrame=%d)",
                              url.toString().toUtf8().constData(), page->url().toString().toUtf8().constData(),
                              mainFrame ? 1 : 0);
        return false;
    }
    if (!owner_) return true;
    std::string text = url.toEncoded().toStdString();
    // A navigation counts as main-frame only when it is in the main view's own page. A popup's
    // main frame is passed as false, so it never advances the control.
    bool cancel = owner_->CheckNavigation(text, mainFrame && page == (view_ ? view_->page() : nullptr),
                                          page->url().toEncoded().toStdString());
    // CheckNavigation returns true to cancel, and the engine expects true to proceed, hence the
    // inversion.
    return !cancel;
}

void CCefClientHandler::OnPageCommand(const QString& url, const QString& pageUrl) {
    if (!owner_) return;
    // mainFrame is true because the bridge script is injected into main frames only, and trust is
    // still checked against pageUrl. The page has already cancelled the navigation, so the result
    // is not used.
    owner_->CheckNavigation(url.toStdString(), true, pageUrl.toStdString());
}

// A popup's page is built by NewPage, bridge included. Its events do not reach the control because
// its page is not view_'s page.
QWebEnginePage* CCefClientHandler::OnBeforePopup(QWebEnginePage::WebWindowType type) {
    (void)type;
    // Popups are allowed: each gets a window of its own, closed with the browser.
    auto* popup = new QWebEngineView;
    popup->setAttribute(Qt::WA_DeleteOnClose);
    QWebEnginePage* page = NewPage(popup);
    if (!page) {
        delete popup;
        return nullptr;
    }
    popup->setPage(page);
    popup->setContextMenuPolicy(Qt::CustomContextMenu);
    popup->resize(800, 600);
    popup->show();
    // Popups are kept so that CloseBrowser can close them; each one opens 800 by 600.
    popups_.push_back(popup);
    return page;
}

void CCefClientHandler::OnProcessMessageReceived(const QString& name, const QVariantList& args) {
    platform::Trace("OnProcessMessageReceived......");
    if (!owner_) return;
    ProcessMessage message;
    message.name = name.toStdString();
    for (const QVariant& item : args) message.arguments.push_back(ToArgument(item));
    owner_->GetProcessMessageHandler().OnProcessMessageReceived(message);
}

// Only loads of the main view's page change the control's loaded state. A failed load, from any
// page, is written to the log only, so a failed main load leaves scripts waiting for the next
// successful one.
void CCefClientHandler::OnLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info) {
    switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            if (owner_ && view_ && page == view_->page()) owner_->OnLoadStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            platform::Trace("OnLoadEnd......");
            if (owner_ && view_ && page == view_->page()) owner_->OnPageLoaded(info.url().toEncoded().toStdString());
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus:
            platform::Trace("OnLoadError......");
            WriteBrowserLog("OnLoadError: " + info.url().toEncoded().toStdString() + ": " +
                            info.errorString().toStdString() + " (" + std::to_string(info.errorCode()) + ")");
            break;
        default:
            break;
    }
}

}  // namespace browser
