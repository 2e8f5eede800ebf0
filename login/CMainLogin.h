#pragma once
// The first window: the login form. This is its frame (layout, theme, focus, closing); the login sequence
// itself lives in its own files as it lands.

#include "ui/CDialogBase.h"

class CMainLogin : public CDialogBase {
  public:
    CMainLogin();
    void Notify(dui::TNotifyUI& msg) override;
    std::vector<std::string> DefaultButtonNames() const override { return {"BtnLoginSubmit"}; }
    // True once a user logged in; what the modal run returns to start-up.
    bool LoggedIn() const { return loggedIn_; }

  private:
    void OnInit();
    bool loggedIn_ = false;
};
