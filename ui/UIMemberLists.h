#pragma once
// Thin list classes the room's layouts use for member lists built from controls: UIUserList and UIMemberList
// (toolkit lists with an owner), and UICustomList, which reports the mouse leaving it.

#include <cstdint>
#include <map>
#include <mutex>

#include "dui/CContainerUI.h"
#include "dui/CDialogBuilder.h"
#include "dui/CListUI.h"

class IMemberListOwner;

class UIUserList : public dui::CListUI {
  public:
    std::string GetClass() const override { return "UIUserList"; }
    void* GetInterface(const std::string& name) override {
        if (name == "UIUserList") return this;
        return CListUI::GetInterface(name);
    }
    void SetOwner(IMemberListOwner* owner) { owner_ = owner; }
    IMemberListOwner* GetOwner() const { return owner_; }
    // Builds item layouts for the list.
    dui::CDialogBuilder& Builder() { return builder_; }

  private:
    IMemberListOwner* owner_ = nullptr;
    dui::CDialogBuilder builder_;
};

class UIMemberList : public UIUserList {
  public:
    std::string GetClass() const override { return "UIMemberList"; }
    void* GetInterface(const std::string& name) override {
        if (name == "UIMemberList") return this;
        return UIUserList::GetInterface(name);
    }
    // Items by user id, kept by the room.
    std::map<std::int32_t, dui::CControlUI*>& Items() { return items_; }
    std::mutex& Lock() { return lock_; }

  private:
    std::map<std::int32_t, dui::CControlUI*> items_;
    std::mutex lock_;
};

class UICustomList : public dui::CVerticalLayoutUI {
  public:
    std::string GetClass() const override { return "UICustomList"; }
    void* GetInterface(const std::string& name) override {
        if (name == "UICustomList") return this;
        return CVerticalLayoutUI::GetInterface(name);
    }
    void DoEvent(dui::TEventUI& event) override;
};
