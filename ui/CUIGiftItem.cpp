/*
 * A gift tile that holds a picture from the shared image cache, hot and selected colours, a
 * three-value state and a hover flag. Mouse events move the state and send "giftmove", "giftleave"
 * and "giftclick". No event here moves a tile out of selected; only an outside SetState does.
 * PictureRect places the picture by size kind and by whether there is text. DoPaint then fills the
 * tile for its state and draws the picture, the name band below it and the badge count.
 */
#include "ui/CUIGiftItem.h"

#include <QPainter>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "ui/ControlMetrics.h"

CUIGiftItem::CUIGiftItem(int sizeKind) : sizeKind_(sizeKind) { (void)normalColor_; }

void* CUIGiftItem::GetInterface(const std::string& name) {
    if (name == "UIGiftItem") return this;
    return CControlUI::GetInterface(name);
}

void CUIGiftItem::SetImage(const std::string& file) {
    image_ = dui::CPaintManagerUI::GetImage(file);
    Invalidate();
}

void CUIGiftItem::SetColors(const std::string& hot, const std::string& selected) {
    hotColor_ = ui::ReadColour(hot);
    selectedColor_ = ui::ReadColour(selected);
    Invalidate();
}

void CUIGiftItem::SetState(int state) {
    if (state_ == state) return;
    state_ = state;
    Invalidate();
}

void CUIGiftItem::DoEvent(dui::TEventUI& event) {
    switch (event.Type) {
        case dui::UIEVENT_MOUSEMOVE:
            // hovering_ makes "giftmove" fire once per entry rather than on every move. A selected
            // tile stays selected while hovered.
            if (!hovering_) {
                hovering_ = true;
                if (manager_) manager_->SendNotify(this, "giftmove", event.wParam, event.lParam);
                if (state_ == kNormal) SetState(kHot);
            }
            return;
        case dui::UIEVENT_MOUSELEAVE:
            if (hovering_) {
                hovering_ = false;
                if (manager_) manager_->SendNotify(this, "giftleave", event.wParam, event.lParam);
                if (state_ == kHot) SetState(kNormal);
            }
            return;
        // The notification is sent before SetState(kSelected) runs.
        case dui::UIEVENT_BUTTONDOWN:
        case dui::UIEVENT_DBLCLICK:
            if (manager_) manager_->SendNotify(this, "giftclick", event.wParam, event.lParam);
            SetState(kSelected);
            return;
        default:
            // Only unhandled events reach the base control; the cases above return without it.
            CControlUI::DoEvent(event);
    }
}

dui::Rect CUIGiftItem::PictureRect() const {
    // Example: a 100x80 tile with sizeKind 0 gives a 58x46 picture at left+21. With text it starts
    // 2 pixels below the top; without text it is centred at top+17.
    double factor = sizeKind_ == 1 ? 0.8 : 0.58;
    int w = static_cast<int>(rcItem_.Width() * factor);
    int h = static_cast<int>(rcItem_.Height() * factor);
    int left = rcItem_.left + (rcItem_.Width() - w) / 2;
    int top = text_.empty() ? rcItem_.top + (rcItem_.Height() - h) / 2 : rcItem_.top + 2;
    return {left, top, left + w, top + h};
}

bool CUIGiftItem::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    painter.setClipRect(dui::ToQRect(rcItem_), Qt::IntersectClip);
    QRect tile = dui::ToQRect(rcItem_);
    // The normal state paints no fill, so whatever lies behind the tile shows through.
    if (state_ == kHot) painter.fillRect(tile, dui::ToQColor(hotColor_));
    if (state_ == kSelected) painter.fillRect(tile, dui::ToQColor(selectedColor_));
    dui::Rect picture = PictureRect();
    if (image_) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(dui::ToQRect(picture), *image_);
    }
    if (!text_.empty()) {
        // The name band runs from the picture's bottom to the tile's bottom, so the text sits
        // centred under the picture.
        QRect band(rcItem_.left, picture.bottom, rcItem_.Width(), rcItem_.bottom - picture.bottom);
        painter.setFont(ui::ControlFont(ui::ScalePx(14)));
        // White text goes on the selected fill, black otherwise.
        painter.setPen(state_ == kSelected ? Qt::white : Qt::black);
        painter.drawText(band, Qt::AlignCenter, QString::fromStdString(text_));
    }
    // A positive count is drawn right-aligned in an 18-pixel band ending 2 pixels above the tile's
    // bottom. Zero or negative shows nothing.
    if (badgeCount > 0) {
        int bottom = rcItem_.bottom - ui::ScalePx(2);
        QRect band(rcItem_.left, bottom - ui::ScalePx(18), rcItem_.Width(), ui::ScalePx(18));
        painter.setFont(ui::ControlFont(ui::ScalePx(12), true));
        painter.setPen(dui::ToQColor(0xFFFF0000));
        painter.drawText(band, Qt::AlignRight | Qt::AlignVCenter, QString::number(badgeCount));
    }
    painter.restore();
    // The base painting runs after restore, outside this tile's clip and render hints.
    return CControlUI::DoPaint(painter, rcPaint);
}
