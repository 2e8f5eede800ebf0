#pragma once
// The base of the program's dialogs (login, theme picker, room password, small room dialogs): a window built
// from a layout file that takes the current theme and the session's DPI.

#include <string>

#include "dui/UIlib.h"

inline constexpr char kWindowClassName[] = "LANTERNLIVE";

class CDialogBase : public dui::WindowImplBase {
  public:
    explicit CDialogBase(std::string layoutFile);

    std::string GetWindowClassName() const override { return kWindowClassName; }
    std::string GetSkinFile() override { return layoutFile_; }
    std::string GetSkinFolder() override { return ""; }
    dui::CControlUI* CreateControl(const std::string& tag) override;
    // "windowinit" runs OnDialogInit; "btnclose" closes with 1.
    void Notify(dui::TNotifyUI& msg) override;

    // DPI and the caption logo.
    virtual void OnDialogInit();
    // Main background and button colours of the current theme.
    virtual void ApplyTheme();
    virtual void ApplyButtonTheme(const std::string& name);

  protected:
    std::string layoutFile_;
};

// Theme pieces every themed window uses.
namespace theme {
// DPI of the session; 96 leaves the window unscaled.
void ApplyDpi(dui::CPaintManagerUI& pm);
// "file='<skin>/res_theme/<image>' dest='<left>,<top>,<right>,<bottom>'"
std::string ThemeImage(const std::u16string& image, int left, int top, int right, int bottom);
// bkcolor := the primary colour and bkimage := the theme's main (or picker) image on "mainlayout".
void ApplyMainLayout(dui::CPaintManagerUI& pm, bool pickerImage);
void ApplyButton(dui::CPaintManagerUI& pm, const std::string& name);
// s = DPI / 96 applied to a size at 96 DPI, truncated.
int Scaled(int v);
}  // namespace theme
