#pragma once
// Text controls: the label (one line by default) and the text (wrapping), and the clickable button and option
// (check box / radio in a group) built on them.

#include "dui/CControlUI.h"

namespace dui {

class CLabelUI : public CControlUI {
  public:
    CLabelUI();
    std::string GetClass() const override { return "LabelUI"; }
    void* GetInterface(const std::string& name) override;

    unsigned GetTextStyle() const { return textStyle_; }
    void SetTextStyle(unsigned style);
    std::uint32_t GetTextColor() const { return textColor_; }
    void SetTextColor(std::uint32_t argb);
    void SetDisabledTextColor(std::uint32_t argb);
    int GetFont() const { return font_; }
    void SetFont(int id);
    Rect GetTextPadding() const { return ScaleRect(textPadding_); }
    void SetTextPadding(const Rect& rc);
    void SetAutoCalcWidth(bool on);

    Size EstimateSize(Size available) override;
    void SetAttribute(const std::string& name, const std::string& value) override;
    void PaintText(QPainter& painter) override;

  protected:
    void PaintTextIn(QPainter& painter, std::uint32_t colour);

    unsigned textStyle_;
    std::uint32_t textColor_ = 0;
    std::uint32_t disabledTextColor_ = 0;
    int font_ = -1;
    Rect textPadding_;
    bool autoCalcWidth_ = false;
};

class CTextUI : public CLabelUI {
  public:
    CTextUI();
    std::string GetClass() const override { return "TextUI"; }
};

class CButtonUI : public CLabelUI {
  public:
    CButtonUI();
    std::string GetClass() const override { return "ButtonUI"; }
    void* GetInterface(const std::string& name) override;
    bool IsCaptionTransparent() const override { return false; }
    bool Activate() override;
    // Space activates a focused button; Return too, except on options and check boxes, where Return stays the
    // window's default key.
    virtual bool TakesReturn() const { return true; }
    // A button the mouse cannot press (a picture drawn as a button) is no tab stop either.
    bool IsTabStop() const override { return tabStop_ && IsMouseEnabled(); }

    bool IsHot() const { return hot_; }
    bool IsPushed() const { return pushed_; }
    void SetNormalImage(const std::string& image);
    const std::string& GetNormalImage() const { return normalImage_; }
    void SetHotImage(const std::string& image);
    void SetPushedImage(const std::string& image);
    void SetHotBkColor(std::uint32_t argb);
    std::uint32_t GetHotBkColor() const { return hotBkColor_; }
    void SetHotTextColor(std::uint32_t argb);

    void SetAttribute(const std::string& name, const std::string& value) override;
    void DoEvent(TEventUI& event) override;
    void SetEnabled(bool enabled = true) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;

  protected:
    std::uint32_t StateTextColor() const;

    bool hot_ = false;
    bool pushed_ = false;
    std::string normalImage_, hotImage_, pushedImage_, focusedImage_, disabledImage_;
    std::string foreImage_, hotForeImage_, pushedForeImage_;
    std::uint32_t hotBkColor_ = 0, pushedBkColor_ = 0, disabledBkColor_ = 0;
    std::uint32_t hotTextColor_ = 0, pushedTextColor_ = 0, focusedTextColor_ = 0;
};

// A button that stays selected: a check box on its own, a radio button within a group.
class COptionUI : public CButtonUI {
  public:
    std::string GetClass() const override { return "OptionUI"; }
    void* GetInterface(const std::string& name) override;
    bool Activate() override;
    bool TakesReturn() const override { return false; }

    const std::string& GetGroup() const { return group_; }
    void SetGroup(const std::string& group);
    bool IsSelected() const { return selected_; }
    // Selecting one option of a group unselects the others; each change notifies "selectchanged".
    virtual void Selected(bool selected, bool notify = true);
    bool GetCheck() const { return selected_; }
    void SetCheck(bool check) { Selected(check); }

    void SetAttribute(const std::string& name, const std::string& value) override;
    void PaintBkColor(QPainter& painter) override;
    void PaintStatusImage(QPainter& painter) override;
    void PaintText(QPainter& painter) override;

  protected:
    bool selected_ = false;
    std::string group_;
    std::string selectedImage_, selectedHotImage_, selectedForeImage_;
    std::uint32_t selectedTextColor_ = 0, selectedBkColor_ = 0;
};

class CCheckBoxUI : public COptionUI {
  public:
    std::string GetClass() const override { return "CheckBoxUI"; }
};

}  // namespace dui
