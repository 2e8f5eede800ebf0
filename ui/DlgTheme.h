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

// Creates the picker on first use and shows it modally, centred on the primary screen.
void ShowThemePicker();
