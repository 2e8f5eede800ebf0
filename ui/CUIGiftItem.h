#pragma once
// One tile of a gift panel: the gift picture, its name below, a badge count, and a hot and a selected state.
// A click selects the tile for good; the panel clears the other tiles itself.

#include <QImage>
#include <cstdint>
#include <memory>

#include "dui/CControlUI.h"

class CUIGiftItem : public dui::CControlUI {
  public:
    enum State { kNormal = 0, kHot = 1, kSelected = 2 };

    // sizeKind 1 gives the large picture.
    explicit CUIGiftItem(int sizeKind = 0);
    std::string GetClass() const override { return "UIGiftItem"; }
    void* GetInterface(const std::string& name) override;

    // Loads the picture (through the shared picture cache); a missing file leaves the tile without one.
    void SetImage(const std::string& file);
    bool HasImage() const { return image_ != nullptr; }
    // Hot and selected colours in the "#AARRGGBB" form.
    void SetColors(const std::string& hot, const std::string& selected);
    std::uint32_t GetHotColor() const { return hotColor_; }
    std::uint32_t GetSelectedColor() const { return selectedColor_; }

    int GetState() const { return state_; }
    void SetState(int state);
    bool IsHovering() const { return hovering_; }
    std::int32_t giftId = 0;
    std::int32_t badgeCount = 0;
    int GetSizeKind() const { return sizeKind_; }
    // Where the picture goes, in window pixels.
    dui::Rect PictureRect() const;

    void DoEvent(dui::TEventUI& event) override;
    bool DoPaint(QPainter& painter, const dui::Rect& rcPaint) override;

  private:
    std::shared_ptr<const QImage> image_;
    std::uint32_t normalColor_ = 0xFFFFFFFF;
    std::uint32_t hotColor_ = 0xFFD1E3ED;
    std::uint32_t selectedColor_ = 0xFF71C1F0;
    int state_ = kNormal;
    int sizeKind_ = 0;
    bool hovering_ = false;
};
