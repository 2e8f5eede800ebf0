#pragma once
// The tile grid of a gift panel; tells the panel when the mouse left the grid.

#include "dui/CContainerUI.h"

class UIItemLayout : public dui::CTileLayoutUI {
  public:
    std::string GetClass() const override { return "UIItemLayout"; }
    void* GetInterface(const std::string& name) override;
    void DoEvent(dui::TEventUI& event) override;
};
