#pragma once
// A reusable web window for one page kind (browser id): created on first use, kept for the process, hidden
// rather than destroyed. Its browser control is made in "wndbody" and loads the stored address a second later
// (timer 1009); the close buttons destroy the control, so the next opening makes a new one. The WeChat login
// window (9021) hands the token its page answers with to the login window.

#include <string>

#include "ui/CDialogBase.h"

namespace browser {
class CCefBrowserUI;
}

inline constexpr int kTimerLoadAddress = 1009;  // 1000 ms after the browser control was made
inline constexpr int kLoadAddressDelayMs = 1000;

class CWndBrowser : public CDialogBase {
  public:
    explicit CWndBrowser(int browserId);
    ~CWndBrowser() override;

    void OpenBrowser(const std::string& title, const std::string& address, int width, int height);

    void OnDialogInit() override;
    void Notify(dui::TNotifyUI& msg) override;
    dui::LRESULT HandleMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam) override;
    dui::LRESULT HandleCustomMessage(dui::UINT msg, dui::WPARAM wParam, dui::LPARAM lParam, bool& handled) override;

    int BrowserId() const { return browserId_; }
    const std::string& Address() const { return address_; }
    const std::string& Title() const { return title_; }
    // nullptr while the window has no control (never opened, or closed by its buttons).
    browser::CCefBrowserUI* Browser() const { return browser_; }

  private:
    void CreateBrowserControl();
    void CloseBrowser();
    void CloseFromPage();
    void OnFetchedAnswer(const std::string& body);
    void OnWeChatUrl(const std::string& url);
    void OnWeChatValue(const std::string& value);
    void ToggleMaximized();

    int browserId_;
    std::string address_;
    std::string title_;
    int width_ = 0;
    int height_ = 0;
    browser::CCefBrowserUI* browser_ = nullptr;  // owned by "wndbody"
    bool blanked_ = false;                       // the system close left the control on an empty page
};

// Maximise button images of the web windows: maximised shows "restore", otherwise "maximise".
void SetMaxButtonImages(dui::CControlUI* button, bool maximised);
