#pragma once
// A strip of tabs (CUIItemButton) ending in a filler control that always stays last. The hall keeps its room
// tabs here, named by room id, with the lobby tab "0" first.

#include "dui/CContainerUI.h"

class CUIItemButton;

class UITabButton : public dui::CHorizontalLayoutUI {
  public:
    UITabButton();
    std::string GetClass() const override { return "UITabButton"; }
    void* GetInterface(const std::string& name) override;

    // A new selected tab width + 25 pixels wide, inserted before the filler.
    CUIItemButton* AddTab(const std::string& name, const std::string& text, int width, bool closable);
    void SelectFirst();
    // Selects exactly the tabs with that name (any case); true when one matched.
    bool SelectTab(const std::string& name);
    bool RemoveTab(const std::string& name);
    // The tab's text becomes "text(name)".
    bool SetTabText(const std::string& name, const std::string& text);
    // Removes every room tab (tag 1) except the lobby tab "0".
    void RemoveRoomTabs();
    CUIItemButton* FindTab(const std::string& name) const;
    std::vector<CUIItemButton*> Tabs() const;

    int GetSelectedIndex() const { return selectedIndex_; }
    int GetPaintStyle() const { return paintStyle_; }
    // Tabs from a layout go before the filler too; the one at the "selectedid" index is created selected.
    bool Add(dui::CControlUI* control) override;
    void SetAttribute(const std::string& name, const std::string& value) override;

  private:
    int selectedIndex_ = -1;
    int paintStyle_ = 0;
};
