/*
 * A horizontal layout that loads the seat picture from the skin folder once at construction. It
 * paints that picture centred over the layout's normal background image.
 */
#include "ui/CVideoLayout.h"

#include <QPainter>

#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "ui/ControlMetrics.h"

CVideoLayout::CVideoLayout() { seat_ = dui::CPaintManagerUI::GetImage(ui::SkinFolder() + "/room/sitename.png"); }

void* CVideoLayout::GetInterface(const std::string& name) {
    if (name == "VideoLayout") return this;
    return CHorizontalLayoutUI::GetInterface(name);
}

dui::Rect CVideoLayout::SeatPictureRect() const {
    // Example: a 200x190 layout gives an 80x50 picture at left+60, top+70.
    int w = rcItem_.Width() * 40 / 100;
    int h = rcItem_.Height() * 5 / 19;
    int left = rcItem_.left + (rcItem_.Width() - w) / 2;
    int top = rcItem_.top + (rcItem_.Height() - h) / 2;
    return {left, top, left + w, top + h};
}

void CVideoLayout::PaintBkImage(QPainter& painter) {
    // The background is drawn first so the picture lies on top; without a picture only the
    // background appears.
    CHorizontalLayoutUI::PaintBkImage(painter);
    if (!seat_) return;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(dui::ToQRect(SeatPictureRect()), *seat_);
    painter.restore();
}
