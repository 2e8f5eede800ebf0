#pragma once
// The theme picker: a grid of the catalog's themes (five per row); a click makes that theme current, saves
// it and asks the hall to re-apply the theme everywhere. One per process, hidden rather than destroyed.

#include <set>
#include <string>

#include "context/SessionContext.h"
#include "ui/CDialogBase.h"

class DlgTheme : public CDialogBase {
  public:
    DlgTheme();
    void ApplyTheme() override;
    void Notify(dui::TNotifyUI& msg) override;
    bool GridBuilt() const { return gridBuilt_; }
    // The grid's buttons in order (tests look at them).
    std::vector<dui::CControlUI*> GridButtons() const;

  private:
    void BuildGrid();
    void OnThemeClick(dui::CControlUI* button);

    bool gridBuilt_ = false;
    std::string spare_;  // kept for later use
    std::set<dui::CControlUI*> buttons_;
};

// Once the theme catalog is loaded: a user still on the built-in theme (skin id 0) gets theme 19 (gender 0)
// or theme 4 (gender 1) when the table has it; the skin id is saved to config.ini. true when it changed.
bool ChooseFirstTheme(SessionContext* context);

// Creates the picker on first use and shows it modally, centred on the primary screen.
void ShowThemePicker();
