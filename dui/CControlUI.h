#pragma once
// The base of every windowless control: a rectangle in its window, attributes, painting in layers (background
// colour, background image, state images, text, border) and events. Sizes set through attributes are kept at
// 96 DPI and scaled by the paint manager when read.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dui/UIDefs.h"

class QPainter;

namespace dui {

class CContainerUI;

class CControlUI {
  public:
    CControlUI();
    virtual ~CControlUI();
    CControlUI(const CControlUI&) = delete;
    CControlUI& operator=(const CControlUI&) = delete;

    virtual std::string GetClass() const { return "ControlUI"; }
    // The control's address for an interface name ("Control", "Label", "Button", ...), nullptr when it has none.
    virtual void* GetInterface(const std::string& name);

    // ---- identity ----
    const std::string& GetName() const { return name_; }
    virtual void SetName(const std::string& name);
    virtual std::string GetText() const { return text_; }
    virtual void SetText(const std::string& text);
    const std::string& GetToolTip() const { return tooltip_; }
    void SetToolTip(const std::string& tip) { tooltip_ = tip; }
    // What a screen reader calls the control when it has neither text nor tooltip (skin attribute "accname").
    const std::string& GetAccessibleName() const { return accName_; }
    void SetAccessibleName(const std::string& name) { accName_ = name; }
    const std::string& GetUserData() const { return userData_; }
    void SetUserData(const std::string& data) { userData_ = data; }
    std::uintptr_t GetTag() const { return tag_; }
    void SetTag(std::uintptr_t tag) { tag_ = tag; }

    // ---- tree ----
    CPaintManagerUI* GetManager() const { return manager_; }
    CControlUI* GetParent() const { return parent_; }
    // Attaches the control (and its children) to a window. init runs DoInit once the manager knows it.
    virtual void SetManager(CPaintManagerUI* manager, CControlUI* parent, bool init = true);
    // Depth-first walk over this control and its children; stops when visit returns true. Returns that control.
    virtual CControlUI* FindControl(const std::function<bool(CControlUI*)>& visit);
    // The topmost visible, mouse-enabled control under the point (window pixels).
    virtual CControlUI* FindControlAt(Point pt);

    // ---- position and size ----
    const Rect& GetPos() const { return rcItem_; }
    virtual void SetPos(const Rect& rc, bool needInvalidate = true);
    // The size the control wants in the space available; 0 in a dimension means "stretch".
    virtual Size EstimateSize(Size available);
    int GetFixedWidth() const;  // scaled
    int GetFixedHeight() const;
    void SetFixedWidth(int cx);  // at 96 DPI
    void SetFixedHeight(int cy);
    int GetMinWidth() const;
    int GetMaxWidth() const;
    int GetMinHeight() const;
    int GetMaxHeight() const;
    void SetMinWidth(int v);
    void SetMaxWidth(int v);
    void SetMinHeight(int v);
    void SetMaxHeight(int v);
    Rect GetPadding() const;  // scaled; the space kept around the control inside its parent
    void SetPadding(const Rect& rc);
    bool IsFloat() const { return float_; }
    void SetFloat(bool on);
    // Position of a floating control relative to its parent's top-left corner (at 96 DPI).
    Rect GetFixedXY() const { return floatPos_; }
    void SetFixedXY(const Rect& pos);

    // ---- state ----
    virtual bool IsVisible() const { return visible_ && internVisible_; }
    virtual void SetVisible(bool visible = true);
    // Visibility given by the parent chain.
    virtual void SetInternVisible(bool visible = true);
    bool IsOwnVisible() const { return visible_; }
    virtual bool IsEnabled() const { return enabled_; }
    virtual void SetEnabled(bool enabled = true);
    bool IsMouseEnabled() const { return mouseEnabled_; }
    void SetMouseEnabled(bool on) { mouseEnabled_ = on; }
    bool IsKeyboardEnabled() const { return keyboardEnabled_; }
    void SetKeyboardEnabled(bool on) { keyboardEnabled_ = on; }
    // True for controls the Tab key visits (the text inputs).
    virtual bool IsTabStop() const { return tabStop_; }
    virtual bool IsFocused() const { return focused_; }
    virtual void SetFocus();
    // Controls the user clicks (buttons, inputs) are not part of a window's caption drag area.
    virtual bool IsCaptionTransparent() const { return true; }
    // What a click does: true when the control reacted (buttons notify "click").
    virtual bool Activate();

    // ---- look ----
    std::uint32_t GetBkColor() const { return bkColor_; }
    void SetBkColor(std::uint32_t argb);
    std::uint32_t GetBorderColor() const { return borderColor_; }
    void SetBorderColor(std::uint32_t argb);
    void SetFocusBorderColor(std::uint32_t argb);
    int GetBorderSize() const;
    void SetBorderSize(int size);
    void SetBorderRound(Size round);
    const std::string& GetBkImage() const { return bkImage_; }
    void SetBkImage(const std::string& image);

    // Applies one layout attribute (DuiLib vocabulary). Unknown names are traced and ignored.
    virtual void SetAttribute(const std::string& name, const std::string& value);
    // "name=\"value\" name2=\"value2\"" lists, as in <Default> elements.
    void ApplyAttributeList(const std::string& list);

    // ---- painting and events ----
    void Invalidate();
    // The layout of the window must run again (a size, visibility or child changed).
    void NeedUpdate();
    void NeedParentUpdate();
    virtual void DoInit() {}
    virtual void DoEvent(TEventUI& event);
    // Paints the part of the control inside rcPaint. Returns false to stop painting further controls.
    virtual bool DoPaint(QPainter& painter, const Rect& rcPaint);
    virtual void PaintBkColor(QPainter& painter);
    virtual void PaintBkImage(QPainter& painter);
    virtual void PaintStatusImage(QPainter& painter);
    virtual void PaintText(QPainter& painter);
    virtual void PaintBorder(QPainter& painter);
    // Draws an image string into this control (dest is relative to the control). false when it did not draw.
    bool DrawImage(QPainter& painter, const std::string& image);

  protected:
    int Scale(int v) const;
    Rect ScaleRect(const Rect& rc) const;
    Size ScaleSize(Size s) const { return {Scale(s.cx), Scale(s.cy)}; }
    // Called when the visibility seen by the window changed (native child widgets follow it).
    virtual void OnVisibilityChanged() {}

    CPaintManagerUI* manager_ = nullptr;
    CControlUI* parent_ = nullptr;
    std::string name_;
    std::string text_;
    std::string tooltip_;
    std::string accName_;
    std::string userData_;
    std::uintptr_t tag_ = 0;
    Rect rcItem_;
    Size fixed_;
    Size min_;
    Size max_{9999, 9999};
    Rect padding_;
    Rect floatPos_;
    bool float_ = false;
    bool visible_ = true;
    bool internVisible_ = true;
    bool enabled_ = true;
    bool mouseEnabled_ = true;
    bool keyboardEnabled_ = true;
    bool tabStop_ = false;
    bool focused_ = false;
    bool updateNeeded_ = true;
    std::uint32_t bkColor_ = 0;
    std::uint32_t bkColor2_ = 0;
    std::uint32_t bkColor3_ = 0;
    std::uint32_t borderColor_ = 0;
    std::uint32_t focusBorderColor_ = 0;
    int borderSize_ = 0;
    Rect borderSides_;  // per-side widths when set with four values
    bool borderSidesSet_ = false;
    Size borderRound_;
    std::string bkImage_;
};

}  // namespace dui
