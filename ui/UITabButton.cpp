/*
 * Keeps tab buttons in front of a filler control that the constructor adds, so each tab, whether
 * from AddTab or from a layout through Add, is inserted at the filler's index. Names match without
 * regard to case, and the strip's paint style reaches each tab when it is added and whenever the
 * "type" attribute changes.
 */
#include "ui/UITabButton.h"

#include <QString>

#include "dui/UIDefs.h"
#include "ui/CUIItemButton.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

}  // namespace

UITabButton::UITabButton() { Add(new dui::CControlUI); }

void* UITabButton::GetInterface(const std::string& name) {
    if (name == "UITabButton") return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

std::vector<CUIItemButton*> UITabButton::Tabs() const {
    std::vector<CUIItemButton*> tabs;
    for (dui::CControlUI* child : items_)
        if (auto* tab = dynamic_cast<CUIItemButton*>(child)) tabs.push_back(tab);
    return tabs;
}

CUIItemButton* UITabButton::FindTab(const std::string& name) const {
    for (CUIItemButton* tab : Tabs())
        if (SameName(tab->GetName(), name)) return tab;
    return nullptr;
}

CUIItemButton* UITabButton::AddTab(const std::string& name, const std::string& text, int width, bool closable) {
    // Without a filler the index stays 0 and the tab goes first; Add appends in that case instead.
    int index = 0;
    for (int i = 0; i < GetCount(); ++i) {
        if (!dynamic_cast<CUIItemButton*>(GetItemAt(i))) {
            index = i;
            break;
        }
    }
    auto* tab = new CUIItemButton;
    tab->SetAttribute("name", name);
    tab->SetAttribute("width", std::to_string(width + 25));
    tab->SetAttribute("font", "120");
    tab->SetAttribute("text", text);
    tab->SetClosable(closable);
    // Tag 1 marks the tab for RemoveRoomTabs.
    tab->SetTag(1);
    tab->SetSelected(true);
    tab->SetTabStrip(this);
    tab->SetPaintStyle(paintStyle_);
    AddAt(tab, index);
    return tab;
}

bool UITabButton::Add(dui::CControlUI* control) {
    auto* tab = dynamic_cast<CUIItemButton*>(control);
    // Non-tab controls are appended as usual; the constructor's filler takes index 0 because the
    // strip is empty then.
    if (!tab) return CHorizontalLayoutUI::Add(control);
    int index = GetCount();
    for (int i = 0; i < GetCount(); ++i) {
        if (!dynamic_cast<CUIItemButton*>(GetItemAt(i))) {
            index = i;
            break;
        }
    }
    tab->SetTabStrip(this);
    tab->SetPaintStyle(paintStyle_);
    // Compares the insertion index: with "selectedid" 2, the tab inserted as the third child is
    // selected.
    if (index == selectedIndex_) tab->SetSelected(true);
    return AddAt(tab, index);
}

void UITabButton::SelectFirst() {
    // Only the child at index 0 is selected, and only if that child is a tab.
    for (int i = 0; i < GetCount(); ++i)
        if (auto* tab = dynamic_cast<CUIItemButton*>(GetItemAt(i))) tab->SetSelected(i == 0);
}

bool UITabButton::SelectTab(const std::string& name) {
    bool found = false;
    for (CUIItemButton* tab : Tabs()) {
        bool match = SameName(tab->GetName(), name);
        tab->SetSelected(match);
        // The loop never stops early, so every tab's state is set and all tabs sharing the name
        // end up selected.
        found = found || match;
    }
    return found;
}

bool UITabButton::RemoveTab(const std::string& name) {
    // Only tabs: the filler must stay last, or later tabs would be added in front.
    CUIItemButton* tab = FindTab(name);
    // False when no tab has that name or the removal fails.
    return tab && Remove(tab);
}

bool UITabButton::SetTabText(const std::string& name, const std::string& text) {
    CUIItemButton* tab = FindTab(name);
    if (!tab) return false;
    tab->SetAttribute("text", text + "(" + name + ")");
    Invalidate();
    return true;
}

void UITabButton::RemoveRoomTabs() {
    // Here the name test is exact and case-sensitive, unlike FindTab.
    for (CUIItemButton* tab : Tabs())
        if (tab->GetTag() == 1 && tab->GetName() != "0") Remove(tab);
}

void UITabButton::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "type") {
        paintStyle_ = dui::ParseInt(value);
        for (CUIItemButton* tab : Tabs()) tab->SetPaintStyle(paintStyle_);
    } else if (name == "selectedid") {
        // Falls back to -1 when the value does not parse, an index no child has.
        selectedIndex_ = dui::ParseInt(value, -1);
    } else {
        CHorizontalLayoutUI::SetAttribute(name, value);
    }
}
