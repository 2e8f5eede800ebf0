/*
 * A tab built on the toolkit button that keeps a title, a count text, selected and closable flags,
 * and whether the mouse is over the close box. A press on the close box of a closable tab sends
 * "delete_room". Any other press, or Space or Return when enabled, selects the tab and asks the
 * tab strip to select it by name; "tabchange" is sent only if the strip reports success. The strip
 * comes from SetTabStrip, else from the parent found by cast. Style 0 paints a flared outline;
 * other styles paint a "title(count)" label with an underline.
 */
#include "ui/CUIItemButton.h"

#include <QPainter>
#include <QPolygon>

#include "dui/Accessibility.h"
#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "ui/ControlMetrics.h"
#include "ui/UITabButton.h"

namespace {

// Keeps the colour's RGB and replaces its alpha; used for the translucent primary-colour band of
// the selected tab.
QColor WithAlpha(std::uint32_t argb, int alpha) {
    QColor colour = dui::ToQColor(argb);
    colour.setAlpha(alpha);
    return colour;
}

}  // namespace

void* CUIItemButton::GetInterface(const std::string& name) {
    if (name == "UIItemButton") return this;
    return CButtonUI::GetInterface(name);
}

void CUIItemButton::SetSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    // The close box is painted only on a selected tab, so deselecting clears its hot flag too.
    if (!selected_) closeHot_ = false;
    Invalidate();
    dui::AccessibleStateChanged(this);
}

void CUIItemButton::SetPaintStyle(int style) {
    paintStyle_ = style;
    Invalidate();
}

UITabButton* CUIItemButton::TabStrip() {
    // The cast result is cached. A parent that is not a UITabButton gives nullptr and is tried
    // again on the next call.
    if (!strip_) strip_ = dynamic_cast<UITabButton*>(parent_);
    return strip_;
}

void CUIItemButton::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "text") {
        title_ = value;
        Invalidate();
    } else if (name == "count") {
        count_ = value;
        Invalidate();
    } else if (name == "selected") {
        // Unlike "text" and "count", "selected" goes through SetSelected, so it also raises the
        // accessibility state change.
        SetSelected(dui::ParseBool(value));
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

dui::Rect CUIItemButton::CloseBoxRect() const {
    // Example at scale 1 with right edge 200 and top 10: the box is 187..195 by 14..22, an 8-pixel
    // square 5 pixels in from the right.
    int left = rcItem_.right - ui::ScalePx(13);
    int top = rcItem_.top + ui::ScalePx(4);
    int side = ui::ScalePx(8);
    return {left, top, left + side, top + side};
}

void CUIItemButton::DoEvent(dui::TEventUI& event) {
    // Hover over the close box is tracked only on a selected tab, and the tab redraws only when
    // the flag flips.
    if (event.Type == dui::UIEVENT_MOUSEMOVE && selected_) {
        bool hot = CloseBoxRect().Contains(event.ptMouse);
        if (hot != closeHot_) {
            closeHot_ = hot;
            Invalidate();
        }
    } else if (event.Type == dui::UIEVENT_MOUSELEAVE && closeHot_) {
        // Straight out of the close box and off the tab: no further move reaches this tab.
        closeHot_ = false;
        Invalidate();
    } else if (event.Type == dui::UIEVENT_BUTTONDOWN) {
        // A press on the close box sends "delete_room" and returns before selecting the tab or
        // reaching the base button.
        if (closable_ && CloseBoxRect().Contains(event.ptMouse)) {
            if (manager_) manager_->SendNotify(this, "delete_room", event.wParam, event.lParam);
            return;
        }
        SetSelected(true);
        UITabButton* strip = TabStrip();
        // After selecting and notifying, the press still goes on to the base button below.
        if (strip && strip->SelectTab(name_) && manager_)
            manager_->SendNotify(this, "tabchange", event.wParam, event.lParam);
    } else if (event.Type == dui::UIEVENT_KEYDOWN && (event.chKey == dui::VK_SPACE || event.chKey == dui::VK_RETURN)) {
        // A focused tab opens its page as a press does.
        event.handled = true;
        // The event is marked handled before the enabled check, and this branch returns either
        // way, so the base button never sees Space or Return.
        if (!IsEnabled()) return;
        SetSelected(true);
        UITabButton* strip = TabStrip();
        if (strip && strip->SelectTab(name_) && manager_)
            manager_->SendNotify(this, "tabchange", event.wParam, event.lParam);
        return;
    }
    CButtonUI::DoEvent(event);
}

bool CUIItemButton::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    // Styles other than 0 use the base painting within the tab's normal bounds.
    if (paintStyle_ != 0) return CButtonUI::DoPaint(painter, rcPaint);
    // The hall's tabs flare 2 pixels outwards at the bottom, over the neighbours' edges.
    dui::Rect area{rcItem_.left - 2, rcItem_.top, rcItem_.right + 2, rcItem_.bottom};
    if (rcPaint.Intersect(area).IsEmpty()) return true;
    painter.save();
    // Clipping to the widened area lets the bottom flare show. The paint steps then run in order,
    // and PaintText is this class's override.
    painter.setClipRect(dui::ToQRect(area), Qt::IntersectClip);
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    PaintText(painter);
    PaintBorder(painter);
    painter.restore();
    return true;
}

void CUIItemButton::PaintCloseBox(QPainter& painter, std::uint32_t primary) {
    dui::Rect box = CloseBoxRect();
    QColor cross = dui::ToQColor(primary);
    if (closeHot_) {
        // The red hot fill reaches one pixel past the box up and left and two past it down and
        // right, behind a light cross.
        painter.fillRect(QRect(box.left - 1, box.top - 1, box.Width() + 3, box.Height() + 3), QColor(196, 0, 0));
        cross = QColor(245, 245, 245);
    }
    painter.setPen(QPen(cross, 2));
    painter.drawLine(box.left, box.top, box.right, box.bottom);
    painter.drawLine(box.left, box.bottom, box.right, box.top);
}

void CUIItemButton::PaintText(QPainter& painter) {
    const std::uint32_t primary = ui::ThemePrimaryColour();
    const int left = rcItem_.left, top = rcItem_.top, right = rcItem_.right, bottom = rcItem_.bottom;
    const QRect tab = dui::ToQRect(rcItem_);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (paintStyle_ == 0) {
        QPolygon outline;
        // The outline cuts the top corners by 2 pixels and flares 2 outwards at the bottom. For a
        // 0..100 by 0..30 tab the points are
        // (0,2),(2,0),(98,0),(100,2),(100,28),(102,30),(-2,30),(0,30).
        outline << QPoint(left, top + 2) << QPoint(left + 2, top) << QPoint(right - 2, top) << QPoint(right, top + 2)
                << QPoint(right, bottom - 2) << QPoint(right + 2, bottom) << QPoint(left - 2, bottom)
                << QPoint(left, bottom);
        painter.setPen(Qt::NoPen);
        if (selected_) {
            painter.setBrush(Qt::white);
            painter.drawPolygon(outline);
            // Three bands at alpha 0x50 over the top 4 rows follow the cut corners. A gradient
            // then runs from that band colour down to 0xFFF8F8F8 at the bottom.
            QColor band = WithAlpha(primary, 0x50);
            painter.fillRect(QRect(left + 2, top, right - left - 4, 1), band);
            painter.fillRect(QRect(left + 1, top + 1, right - left - 2, 1), band);
            painter.fillRect(QRect(left, top + 2, right - left, 2), band);
            QLinearGradient gradient(0, top + 4, 0, bottom);
            gradient.setColorAt(0, band);
            gradient.setColorAt(1, dui::ToQColor(0xFFF8F8F8));
            painter.fillRect(QRect(left, top + 4, right - left, bottom - top - 4), gradient);
            if (closable_) PaintCloseBox(painter, primary);
        } else {
            // OR-ing 0xFF000000 sets the alpha byte to full, so an unselected tab is opaque even
            // if the theme colour is not.
            painter.setBrush(dui::ToQColor(primary | 0xFF000000));
            painter.drawPolygon(outline);
        }
        painter.setPen(Qt::black);
        painter.setFont(ui::ControlFont(ui::ScalePx(16)));
        painter.drawText(tab, Qt::AlignCenter, QString::fromStdString(title_));
    } else {
        // An empty count shows as 0; for example, title "Room" with no count gives "Room(0)".
        std::string label = title_ + "(" + (count_.empty() ? std::string("0") : count_) + ")";
        painter.setPen(dui::ToQColor(primary));
        painter.setFont(ui::ControlFont(ui::ScalePx(17)));
        painter.drawText(tab, Qt::AlignCenter, QString::fromStdString(label));
        if (selected_) {
            // In this style a selected tab gets a 2-pixel underline of the primary colour along
            // its bottom edge.
            painter.fillRect(QRect(left, bottom - 2, right - left, 2), dui::ToQColor(primary));
        }
    }
    painter.restore();
}
