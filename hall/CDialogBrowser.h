#pragma once
// A one-off web dialog (rules, terms, report pages): a new window per opening, showing one address, destroyed
// when closed.

#include <string>

#include "ui/CDialogBase.h"

namespace browser {
class CCefBrowserUI;
}

class CDialogBrowser : public CDialogBase {
  public:
    CDialogBrowser(std::string title, std::string address);
    ~CDialogBrowser() override;

    void OnDialogInit() override;
    void Notify(dui::TNotifyUI& msg) override;
    void OnFinalMessage(dui::WindowHandle hwnd) override;

    const std::string& Address() const { return address_; }
    const std::string& Title() const { return title_; }
    browser::CCefBrowserUI* Browser() const { return browser_; }

  private:
    std::string title_;
    std::string address_;
    browser::CCefBrowserUI* browser_ = nullptr;  // owned by "wndbody"
};
