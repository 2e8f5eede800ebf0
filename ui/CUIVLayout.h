#pragma once
// A vertical layout with a 1-pixel line on any of its four sides.

#include <cstdint>

#include "dui/CContainerUI.h"

class CUIVLayout : public dui::CVerticalLayoutUI {
  public:
    std::string GetClass() const override { return "UIVLayout"; }
    void* GetInterface(const std::string& name) override;
    std::uint32_t GetLineColor() const { return lineColor_; }
    // left, top, right, bottom: 1 draws that side.
    const int* GetBorderFlags() const { return borders_; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;

  private:
    std::uint32_t lineColor_ = 0xFF007ACC;
    int borders_[4] = {0, 0, 0, 0};
};
