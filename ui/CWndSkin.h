#pragma once
// The base of the child panels hosted inside the hall (room page, lobby page).

#include <string>

#include "dui/UIlib.h"

class CWndSkin : public dui::WindowImplBase {
  public:
    CWndSkin(platform::WindowHandle host, std::string layoutFile);

    std::string GetWindowClassName() const override;
    std::string GetSkinFile() override { return layoutFile_; }
    dui::CControlUI* CreateControl(const std::string& tag) override;
    // "windowinit" → OnSkinInit, "click" → OnSkinClick.
    void Notify(dui::TNotifyUI& msg) override;
    // Tells the host first (WM_THEME_NOTIFY, sent), then OnSkinMouseDown, then the toolkit handles the press.
    platform::LRESULT OnLButtonDown(platform::WPARAM wParam, platform::LPARAM lParam, bool& handled) override;

    virtual void OnSkinInit(dui::TNotifyUI msg);
    virtual void OnSkinMouseDown(platform::WPARAM wParam, int x, int y);
    virtual void OnSkinClick(dui::TNotifyUI& msg);

    platform::WindowHandle GetHostWindow() const { return host_; }

  protected:
    platform::WindowHandle host_;
    std::string layoutFile_;
};
