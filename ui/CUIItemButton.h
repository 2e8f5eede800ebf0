#pragma once
// One tab of a tab strip: title, optional count, an optional close box, painted in the strip's style.

#include "dui/CLabelUI.h"

class UITabButton;

class CUIItemButton : public dui::CButtonUI {
  public:
    std::string GetClass() const override { return "UIItemButton"; }
    void* GetInterface(const std::string& name) override;

    const std::string& GetTitle() const { return title_; }
    const std::string& GetCount() const { return count_; }
    bool IsClosable() const { return closable_; }
    void SetClosable(bool closable) { closable_ = closable; }
    bool IsSelected() const { return selected_; }
    void SetSelected(bool selected);
    bool IsCloseHot() const { return closeHot_; }
    int GetPaintStyle() const { return paintStyle_; }
    void SetPaintStyle(int style);
    void SetTabStrip(UITabButton* strip) { strip_ = strip; }
    // The strip given, else the parent when it is one.
    UITabButton* TabStrip();
    // The close box in window pixels.
    dui::Rect CloseBoxRect() const;

    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(dui::TEventUI& event) override;
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;
    void PaintText(QPainter& painter) override;

  private:
    void PaintCloseBox(QPainter& painter, std::uint32_t primary);

    UITabButton* strip_ = nullptr;
    std::string title_;
    std::string count_;
    bool closable_ = false;
    bool selected_ = false;
    bool closeHot_ = false;
    int paintStyle_ = 0;
};
