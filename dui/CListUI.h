#pragma once
// Lists and the drop-down combo. Items are CListLabelElementUI (a line of text) or CListContainerElementUI (a
// row holding other controls). Selecting an item notifies "itemselect" (wParam the new index, lParam the old
// one); a click on an item notifies "itemclick", a double click "itemactivate".

#include <memory>

#include "dui/CContainerUI.h"
#include "dui/CLabelUI.h"

namespace dui {

class WindowImplBase;

// How the items of one list look; set through the owner's "item..." attributes.
struct TListInfoUI {
    int font = -1;
    unsigned textStyle = DT_VCENTER | DT_SINGLELINE;
    Rect textPadding{6, 0, 6, 0};
    std::uint32_t textColor = 0xFF000000;
    std::uint32_t bkColor = 0;
    std::uint32_t selectedTextColor = 0;
    std::uint32_t selectedBkColor = 0xFFC1E3FF;
    std::uint32_t hotTextColor = 0;
    std::uint32_t hotBkColor = 0xFFE9F5FF;
    std::uint32_t disabledTextColor = 0xFFA7A6AA;
    // Applies an "item..." attribute; false when the name is not one.
    bool SetAttribute(const std::string& name, const std::string& value);
};

class IListOwnerUI {
  public:
    virtual ~IListOwnerUI() = default;
    virtual TListInfoUI* GetListInfo() = 0;
    virtual int GetCurSel() const = 0;
    virtual bool SelectItem(int index, bool takeFocus = false) = 0;
    // The manager that hears the items' notifications.
    virtual CPaintManagerUI* GetNotifyManager() = 0;
};

class IListItemUI {
  public:
    virtual ~IListItemUI() = default;
    int GetIndex() const { return index_; }
    void SetIndex(int index) { index_ = index; }
    IListOwnerUI* GetOwner() const { return owner_; }
    void SetOwner(IListOwnerUI* owner) { owner_ = owner; }
    bool IsSelected() const { return selected_; }
    virtual void Select(bool selected) = 0;
    bool IsHot() const { return hot_; }

  protected:
    // Selection, hover and activation shared by both item kinds; true when the event was used.
    bool HandleItemEvent(CControlUI* self, TEventUI& event);
    // Background by state (hot, selected) in the owner's colours.
    void PaintItemBk(CControlUI* self, QPainter& painter);

    int index_ = -1;
    IListOwnerUI* owner_ = nullptr;
    bool selected_ = false;
    bool hot_ = false;
};

class CListLabelElementUI : public CLabelUI, public IListItemUI {
  public:
    std::string GetClass() const override { return "ListLabelElementUI"; }
    void* GetInterface(const std::string& name) override;
    void Select(bool selected) override;
    Size EstimateSize(Size available) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintText(QPainter& painter) override;
};

class CListContainerElementUI : public CHorizontalLayoutUI, public IListItemUI {
  public:
    std::string GetClass() const override { return "ListContainerElementUI"; }
    void* GetInterface(const std::string& name) override;
    void Select(bool selected) override;
    void DoEvent(TEventUI& event) override;
    void PaintBkColor(QPainter& painter) override;
};

class CListUI : public CVerticalLayoutUI, public IListOwnerUI {
  public:
    CListUI();
    std::string GetClass() const override { return "ListUI"; }
    void* GetInterface(const std::string& name) override;

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    TListInfoUI* GetListInfo() override { return &info_; }
    int GetCurSel() const override { return curSel_; }
    bool SelectItem(int index, bool takeFocus = false) override;
    CPaintManagerUI* GetNotifyManager() override { return manager_; }
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;

  private:
    void Reindex();
    TListInfoUI info_;
    int curSel_ = -1;
};

// A button-like control showing the selected item's text; a click drops the items down in a popup window.
class CComboUI : public CContainerUI, public IListOwnerUI {
  public:
    CComboUI();
    ~CComboUI() override;
    std::string GetClass() const override { return "ComboUI"; }
    void* GetInterface(const std::string& name) override;
    bool IsCaptionTransparent() const override { return false; }
    bool IsTabStop() const override { return tabStop_; }

    bool AddAt(CControlUI* control, int index) override;
    bool RemoveAt(int index, bool doNotDestroy = false) override;
    void RemoveAll() override;

    TListInfoUI* GetListInfo() override { return &info_; }
    int GetCurSel() const override { return curSel_; }
    bool SelectItem(int index, bool takeFocus = false) override;
    CPaintManagerUI* GetNotifyManager() override { return manager_; }
    std::string GetText() const override;
    // Drops the list down (a popup window below the combo); false when there is nothing to show.
    bool DropDown();
    void CloseDropDown();
    bool IsDroppedDown() const;
    WindowImplBase* GetDropWindow() const;
    Size GetDropBoxSize() const { return {Scale(dropBox_.cx), Scale(dropBox_.cy)}; }

    bool Activate() override;
    CControlUI* FindControlAt(Point pt) override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    bool DoPaint(QPainter& painter, const Rect& rcPaint) override;

  private:
    friend class CComboWnd;
    void Reindex();
    // Takes the items back from the drop-down window.
    void ReclaimItems();

    TListInfoUI info_;
    int curSel_ = -1;
    Size dropBox_{0, 150};
    Rect textPadding_{6, 0, 20, 0};
    int font_ = -1;
    std::uint32_t textColor_ = 0xFF000000;
    std::string normalImage_, hotImage_, pushedImage_, disabledImage_;
    bool hot_ = false;
    bool pushed_ = false;
    std::unique_ptr<WindowImplBase> drop_;
};

}  // namespace dui
