#pragma once
// The browser control: a toolkit control that shows one web page in its rectangle (a QWebEngineView hosted
// over the control, the way text inputs host native editors). Operations asked for before the view exists
// wait in a queue and run in order once it does. Navigations are checked: command URLs become
// WM_PAGE_COMMAND to the host window and are cancelled, ordinary ones are reported with code 0 and load.
// UI thread only.

#include <QPointer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/CProcessMessageHandler.h"
#include "dui/CControlUI.h"
#include "platform/message.h"

class QWebEngineView;

namespace browser {

class CCefClientHandler;

// Fetches an address with HTTP GET and returns the body ("" on failure). Handed in by the host window.
using FetchFunction = std::function<std::string(const std::string& url)>;

class CCefBrowserUI : public dui::CControlUI {
  public:
    // No host window: page commands go nowhere until SetHostWindow.
    CCefBrowserUI();
    CCefBrowserUI(platform::WindowHandle hostWindow, int browserId);
    ~CCefBrowserUI() override;

    std::string GetClass() const override { return "CefBrowserUI"; }
    void* GetInterface(const std::string& name) override;

    void SetHostWindow(platform::WindowHandle hwnd) { host_ = hwnd; }
    platform::WindowHandle GetHostWindow() const { return host_; }
    void SetBrowserId(int id) { browserId_ = id; }
    int GetBrowserId() const { return browserId_; }
    // The GET used by the browser id 9021 rule.
    void SetFetchFunction(FetchFunction fetch) { fetch_ = std::move(fetch); }

    // Loads url in the main frame and tells the host (code 1). Queued while there is no view.
    void LoadURL(const std::string& url);
    const std::string& GetURL() const { return url_; }
    // Loads the page shown now again. Queued while there is no view.
    void Reload();
    // Runs script in the page's main frame. Queued while there is no view.
    void ExecuteJavaScript(const std::string& code);
    // Runs script once the current page has finished loading. Scripts asked for before that, while a new load
    // runs, or after the page's renderer died wait here and run in order right after the next load finishes
    // (before the host hears of it), so nothing written early is lost.
    void ExecuteJavaScriptWhenLoaded(const std::string& code);
    std::size_t PendingPageScripts() const { return pageScripts_.size(); }
    // Batches calls of one page function: each argument (a JavaScript literal) joins an array, and the page gets
    // "function([arg1,arg2,...])" once the current UI task is done or maxBatch arguments are waiting, through
    // ExecuteJavaScriptWhenLoaded. Any other script flushes the batch first, so the page sees everything in the
    // order it was asked for.
    void CallWhenLoadedBatched(const std::string& function, const std::string& argument, std::size_t maxBatch = 200);
    void FlushBatchedCalls();
    // Forgets every script still waiting for the page (a page reused for another room).
    void DiscardPageScripts();
    void ShowBrowser();
    void HideBrowser();
    // True once the current main-frame load has finished (until the next load starts).
    bool IsPageLoaded() const { return loaded_; }
    // Decides on a navigation to url (the text as the page wrote it). mainFrame: the control's own main frame;
    // pageUrl: the address of the page that asked. Sends WM_PAGE_COMMAND to the host before it returns.
    // true cancels the navigation.
    bool CheckNavigation(const std::string& url, bool mainFrame, const std::string& pageUrl);

    QWebEngineView* GetView() const;
    CCefClientHandler* GetClientHandler() const { return handler_.get(); }
    CProcessMessageHandler& GetProcessMessageHandler() { return processMessages_; }
    std::size_t PendingOperations() const { return pending_.size(); }

    void DoInit() override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetPos(const dui::Rect& rc, bool needInvalidate = true) override;

    // From the client handler.
    void OnPageLoaded(const std::string& url);
    void OnLoadStarted();
    // The page's renderer ended (crash, kill, out of memory): later scripts wait and the page is loaded again.
    void OnRenderProcessGone(int status, int exitCode);

  protected:
    void OnVisibilityChanged() override;

  private:
    // Pages zoom with the window's DPI: 150 % at 144 DPI.
    void ApplyZoom();
    void RunOrQueue(std::function<void()> operation);
    void PushPageScript(std::string code);
    void ReplayPending();
    void UpdateNative();
    platform::LRESULT SendToHost(int code, const std::string& argument);

    platform::WindowHandle host_ = 0;
    int browserId_ = 0;
    int navigations_ = 0;
    std::string url_;
    bool loaded_ = false;
    FetchFunction fetch_;
    std::unique_ptr<CCefClientHandler> handler_;
    QWebEngineView* view_ = nullptr;  // owned by its parent widget and closed through the handler
    CProcessMessageHandler processMessages_;
    std::deque<std::function<void()>> pending_;
    static constexpr std::size_t kMaxPageScripts = 20000;
    std::deque<std::string> pageScripts_;
    std::string batchFunction_;
    std::vector<std::string> batch_;
    bool batchScheduled_ = false;
    std::size_t droppedPageScripts_ = 0;
};

}  // namespace browser
