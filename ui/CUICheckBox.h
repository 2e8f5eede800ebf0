#pragma once
// A check box drawn as a filled square with a check mark; it toggles on press (not on release) and reports
// "itemselect" before the button's own "click". Space toggles it the same way when it has the focus.

#include <cstdint>

#include "dui/CLabelUI.h"

class CUICheckBox : public dui::CButtonUI {
  public:
    CUICheckBox();
    std::string GetClass() const override { return "UICheckBox"; }
    void* GetInterface(const std::string& name) override;

    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);
    std::uint32_t GetFillColor() const { return fillColor_; }
    std::uint32_t GetMarkColor() const { return markColor_; }
    // The square's rectangle in window pixels.
    dui::Rect BoxRect() const;

    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(dui::TEventUI& event) override;
    // Return stays the window's default key; Space toggles.
    bool TakesReturn() const override { return false; }
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;

  private:
    std::uint32_t fillColor_ = 0xFFF264D3;
    std::uint32_t markColor_ = 0xFFFFFFFF;
    bool selected_ = false;
};
