#pragma once
// The tab bar of the tabbed web dialogs: a horizontal layout the dialogs find by its class and interface.

#include "dui/CContainerUI.h"

class UIDTabBar : public dui::CHorizontalLayoutUI {
  public:
    std::string GetClass() const override { return "TabBarUI"; }
    void* GetInterface(const std::string& name) override {
        if (name == "TabBar") return this;
        return CHorizontalLayoutUI::GetInterface(name);
    }
};
