#pragma once
// A button that stays down after a press until pressed again; the owner reacts to its hover notifications.

#include "dui/CControlUI.h"

class UIMYButton : public dui::CControlUI {
  public:
    std::string GetClass() const override { return "UIMYButton"; }
    void* GetInterface(const std::string& name) override;
    bool IsPressed() const { return pressed_; }
    void SetPressed(bool pressed);
    void DoEvent(dui::TEventUI& event) override;

  private:
    bool pressed_ = false;
};
