#pragma once
// Controls that hold other controls: the plain container (every child fills its inset area), the vertical,
// horizontal, tile and tab layouts, with an optional vertical scroll bar. A container owns its children.

#include <vector>

#include "dui/CControlUI.h"

namespace dui {

class CContainerUI : public CControlUI {
  public:
    CContainerUI();
    ~CContainerUI() override;
    std::string GetClass() const override { return "ContainerUI"; }
    void* GetInterface(const std::string& name) override;

    int GetCount() const { return static_cast<int>(items_.size()); }
    CControlUI* GetItemAt(int index) const;
    int GetItemIndex(CControlUI* control) const;
    bool SetItemIndex(CControlUI* control, int index);
    // Takes ownership; false (and the control deleted) when control is nullptr.
    virtual bool Add(CControlUI* control);
    virtual bool AddAt(CControlUI* control, int index);
    // Removes and deletes the control (hands it back instead when doNotDestroy).
    virtual bool Remove(CControlUI* control, bool doNotDestroy = false);
    virtual bool RemoveAt(int index, bool doNotDestroy = false);
    virtual void RemoveAll();

    Rect GetInset() const { return ScaleRect(inset_); }
    void SetInset(const Rect& rc);
    int GetChildPadding() const { return Scale(childPadding_); }
    void SetChildPadding(int padding);
    void SetMouseChildEnabled(bool on) { mouseChild_ = on; }

    // ---- scrolling (vertical) ----
    void EnableScrollBar(bool vertical = true);
    bool IsVScrollEnabled() const { return vscroll_; }
    Size GetScrollPos() const { return {0, scrollY_}; }
    Size GetScrollRange() const { return {0, scrollRange_}; }
    void SetScrollPos(Size pos);
    void LineUp();
    void LineDown();
    // Scrolls so that the control is inside the visible area.
    void EnsureVisible(CControlUI* control);

    void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true) override;
    CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit) override;
    CControlUI* FindControlAt(Point pt) override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetVisible(bool visible = true) override;
    void SetInternVisible(bool visible = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    bool DoPaint(QPainter& painter, const Rect& rcPaint) override;

  protected:
    // Places a floating child from its pos relative to this container.
    void SetFloatPos(CControlUI* child);
    // The area children are laid out in: the item rectangle less inset and the scroll bar.
    Rect ContentRect() const;
    // Records how tall the content is; shows the scroll bar when it does not fit. true when the bar appeared
    // or vanished (the layout must run again).
    bool UpdateScrollRange(int contentHeight, int availableHeight);
    Rect ScrollBarRect() const;
    Rect ScrollThumbRect() const;
    void PaintScrollBar(QPainter& painter);

    std::vector<CControlUI*> items_;
    Rect inset_;
    int childPadding_ = 0;
    bool mouseChild_ = true;
    bool vscroll_ = false;
    bool scrollBarShown_ = false;
    int scrollY_ = 0;
    int scrollRange_ = 0;
    int scrollStep_ = 30;
    int dragStartY_ = -1;
    int dragStartScroll_ = 0;
};

class CVerticalLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override { return "VerticalLayoutUI"; }
    void* GetInterface(const std::string& name) override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
};

class CHorizontalLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override { return "HorizontalLayoutUI"; }
    void* GetInterface(const std::string& name) override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
};

// Children in rows of equal cells: "columns" per row, or as many "itemsize" cells as fit.
class CTileLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override { return "TileLayoutUI"; }
    void* GetInterface(const std::string& name) override;
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    int GetColumns() const { return columns_; }
    void SetColumns(int columns);
    Size GetItemSize() const { return {Scale(itemSize_.cx), Scale(itemSize_.cy)}; }
    void SetItemSize(Size size);

  private:
    int columns_ = 1;
    Size itemSize_;
};

// One child visible at a time, filling the layout.
class CTabLayoutUI : public CContainerUI {
  public:
    std::string GetClass() const override { return "TabLayoutUI"; }
    void* GetInterface(const std::string& name) override;
    bool Add(CControlUI* control) override;
    bool AddAt(CControlUI* control, int index) override;
    bool Remove(CControlUI* control, bool doNotDestroy = false) override;
    void RemoveAll() override;
    int GetCurSel() const { return curSel_; }
    // Shows the child at index and notifies "tabselect" (wParam new, lParam old). false for a bad index.
    bool SelectItem(int index);
    bool SelectItem(CControlUI* control);
    void SetPos(const Rect& rc, bool needInvalidate = true) override;
    void SetAttribute(const std::string& name, const std::string& value) override;

  private:
    int curSel_ = -1;
};

}  // namespace dui
