#pragma once
// The themed modal message box and its routines. A box lives for one question: created, shown modally,
// closed; the routines return when it has closed.

#include <string>

#include "dui/UIlib.h"

class UIMessageBox : public dui::WindowImplBase {
  public:
    enum Icon { kInformation = 0, kWarning = 1, kError = 2 };

    UIMessageBox();
    std::string GetWindowClassName() const override;
    std::string GetSkinFile() override;
    dui::CControlUI* CreateControl(const std::string& tag) override;
    void Notify(dui::TNotifyUI& msg) override;

    // Before Create: 0 confirm only, 1 confirm and cancel, other values keep the layout's buttons.
    void SetButtonMode(int mode) { mode_ = mode; }
    void SetIconKind(int kind) { icon_ = kind; }
    // Empty texts keep the layout's.
    void SetTitle(const std::string& title);
    void SetMessage(const std::string& text);

  private:
    void InitMessageBox();
    // Makes the window taller when the message needs more lines than it has room for.
    void FitMessage();
    int mode_ = -1;
    int icon_ = kInformation;
    bool iconGiven_ = false;
    dui::CControlUI* closeButton_ = nullptr;
    std::string title_;
    std::string text_;

  public:
    void UseIcon(int kind) {
        icon_ = kind;
        iconGiven_ = true;
    }
    static const char* IconImage(int kind);
};

void ShowNotice(platform::WindowHandle owner, const std::string& text);
void ShowElsewhereLoginNotice();
// 1 when the user confirmed, 0 otherwise (cancel, close button, window closed).
int AskUser(platform::WindowHandle owner, const std::string& title, const std::string& text, int mode);
void ShowErrorNotice(const std::string& text);
void ShowInfoNotice(platform::WindowHandle owner, const std::string& text);
