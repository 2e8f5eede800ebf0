/*
 * A check box built on the toolkit button that keeps its own selected flag and paints itself. The
 * flag is set by the "selected" attribute, by SetSelected, or flipped by a press, a double click
 * or Space. SetSelected and input changes redraw the control and raise an accessibility state
 * change. A toggle from input also sends "itemselect", and the event then goes on to the button's
 * own handling. Painting draws a square of the fill colour at the left, a two-stroke mark when
 * selected, and the label after it.
 */
#include "ui/CUICheckBox.h"

#include <QPainter>
#include <QPen>

#include "dui/Accessibility.h"
#include "dui/CPaintManagerUI.h"
#include "dui/UIRender.h"
#include "ui/ControlMetrics.h"

CUICheckBox::CUICheckBox() {
    // The 16-pixel left padding keeps the label to the right of the box that DoPaint draws at the
    // left edge.
    SetAttribute("textpadding", "16,0,0,0");
    SetAttribute("align", "left");
}

void* CUICheckBox::GetInterface(const std::string& name) {
    if (name == "UICheckBox") return this;
    return CButtonUI::GetInterface(name);
}

void CUICheckBox::SetSelected(bool selected) {
    // Returning on an unchanged value keeps a repeated call from redrawing or announcing a state
    // change.
    if (selected_ == selected) return;
    selected_ = selected;
    Invalidate();
    dui::AccessibleStateChanged(this);
}

void CUICheckBox::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "selected") {
        // Only "true", in any case, selects; any other value clears it. Unlike SetSelected, this
        // path raises no accessibility event.
        selected_ = QString::fromStdString(value).compare("true", Qt::CaseInsensitive) == 0;
        Invalidate();
    } else if (name == "fillcolor") {
        fillColor_ = ui::ReadColour(value);
        Invalidate();
    } else if (name == "linecolor") {
        markColor_ = ui::ReadColour(value);
        Invalidate();
    } else {
        CButtonUI::SetAttribute(name, value);
    }
}

void CUICheckBox::DoEvent(dui::TEventUI& event) {
    bool space = event.Type == dui::UIEVENT_KEYDOWN && event.chKey == dui::VK_SPACE;
    // A press or double click toggles whatever the enabled state; Space toggles only when the
    // control is enabled.
    if (event.Type == dui::UIEVENT_BUTTONDOWN || event.Type == dui::UIEVENT_DBLCLICK || (space && IsEnabled())) {
        selected_ = !selected_;
        Invalidate();
        dui::AccessibleStateChanged(this);
        if (manager_) manager_->SendNotify(this, dui::DUI_MSGTYPE_ITEMSELECT, event.wParam, event.lParam);
    }
    // Space then reports "click" as a press does (the button's own key handling).
    CButtonUI::DoEvent(event);
}

dui::Rect CUICheckBox::BoxRect() const {
    int side = ui::ScalePx(14);
    // Example at scale 1 with top 100 and bottom 130: middle 115, top 107, box 107..121. The box
    // therefore sits one pixel above true centre.
    int middle = (rcItem_.top + rcItem_.bottom) / 2;
    int top = middle - ui::ScalePx(7) - 1;
    return {rcItem_.left, top, rcItem_.left + side, top + side};
}

bool CUICheckBox::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    // When the dirty rectangle misses the control, it returns true without drawing.
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    // The clip keeps the box and label inside rcItem_, and restore later undoes the clip, pen and
    // render hints together.
    painter.setClipRect(dui::ToQRect(rcItem_), Qt::IntersectClip);
    dui::Rect box = BoxRect();
    painter.fillRect(dui::ToQRect(box), dui::ToQColor(fillColor_));
    if (selected_) {
        double s = ui::UiScale();
        // Mark points are offsets within a 14-unit box times the UI scale. At scale 1.5 with the
        // box corner at (10,20): a=(16,29), b=(20.5,36.5), c=(26.5,21.5).
        QPointF a(box.left + 4 * s, box.top + 6 * s), b(box.left + 7 * s, box.top + 11 * s),
            c(box.left + 11 * s, box.top + 1 * s);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(dui::ToQColor(markColor_), 2));
        painter.drawLine(a, b);
        painter.drawLine(b, c);
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    PaintText(painter);
    painter.restore();
    return true;
}
