#pragma once
// The engine side of one browser control: makes the view and its page, and answers the engine's callbacks
// on the control's behalf (popups allowed, no context menu, link drags refused, F12 opens the developer
// tools in a window titled "Tool", loads traced, navigations checked by the control, page-side messages
// handed over). Everything here runs on the UI thread; QtWebEngine calls back there.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <vector>

class QWebChannel;
class QWidget;
class QWebEngineLoadingInfo;

namespace browser {

class CCefBrowserUI;
class CCefClientHandler;

// What the page scripts may call (the object lives in the control's own script world only).
class PageBridge : public QObject {
    Q_OBJECT
  public:
    explicit PageBridge(CCefClientHandler* handler) : handler_(handler) {}
    Q_INVOKABLE void pageCommand(const QString& url, const QString& pageUrl);
    Q_INVOKABLE void processMessage(const QString& name, const QVariantList& args);

  private:
    CCefClientHandler* handler_;
};

class CCefClientHandler : public QObject {
    Q_OBJECT
  public:
    explicit CCefClientHandler(CCefBrowserUI* owner);
    ~CCefClientHandler() override;

    // Makes the view as a child of parent at rc (parent coordinates). The view shows nothing until a URL is
    // loaded. nullptr when the engine cannot be had (no profile).
    QWebEngineView* CreateBrowser(QWidget* parent, const QRect& rc);
    // Closes the browser: the view, its popups and its developer tools go.
    void CloseBrowser();
    QWebEngineView* GetView() const { return view_; }
    QWebEngineView* GetDevToolsView() const { return devTools_; }
    void ShowDevTools();
    // The owning control is going: no callback reaches it any more.
    void DetachOwner() { owner_ = nullptr; }

    // Callbacks of the pages (also used by the bridge).
    bool OnBeforeBrowse(QWebEnginePage* page, const QUrl& url, QWebEnginePage::NavigationType type, bool mainFrame);
    QWebEnginePage* OnBeforePopup(QWebEnginePage::WebWindowType type);
    void OnPageCommand(const QString& url, const QString& pageUrl);
    void OnProcessMessageReceived(const QString& name, const QVariantList& args);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWebEnginePage* NewPage(QObject* parent);
    void WatchWidget(QWidget* widget);
    void OnLoadingChanged(QWebEnginePage* page, const QWebEngineLoadingInfo& info);

    CCefBrowserUI* owner_;
    QPointer<QWebEngineView> view_;
    QPointer<QWebEngineView> devTools_;
    std::vector<QPointer<QWebEngineView>> popups_;
    QWebChannel* channel_ = nullptr;
    PageBridge* bridge_ = nullptr;
};

}  // namespace browser
