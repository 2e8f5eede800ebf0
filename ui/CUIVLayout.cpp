/*
 * A vertical layout that draws up to four 1-pixel lines along its own edges before the layout's
 * normal painting. "bordertype" chooses the sides as a comma list in left, top, right, bottom
 * order, and "linecolor" sets their colour.
 */
#include "ui/CUIVLayout.h"

#include <QPainter>
#include <sstream>
#include <vector>

#include "dui/UIRender.h"
#include "ui/ControlMetrics.h"

void* CUIVLayout::GetInterface(const std::string& name) {
    if (name == "UIVLayout") return this;
    return CVerticalLayoutUI::GetInterface(name);
}

void CUIVLayout::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "bordertype") {
        std::vector<int> flags;
        // Each comma-separated part is parsed as an integer; for example, "1,0,1,0" selects the
        // left and right lines.
        std::stringstream in(value);
        std::string part;
        while (std::getline(in, part, ',')) flags.push_back(dui::ParseInt(part));
        // Fewer than four values leave the flags unchanged; values after the fourth are ignored.
        if (flags.size() < 4) return;
        for (int i = 0; i < 4; ++i) borders_[i] = flags[i];
        Invalidate();
    } else if (name == "linecolor") {
        lineColor_ = ui::ReadColour(value);
        Invalidate();
    } else {
        CVerticalLayoutUI::SetAttribute(name, value);
    }
}

bool CUIVLayout::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    if (!rcPaint.Intersect(rcItem_).IsEmpty()) {
        // r and b are the last column and row inside rcItem_, so every line lies within the
        // control's rectangle.
        const int l = rcItem_.left, t = rcItem_.top, r = rcItem_.right - 1, b = rcItem_.bottom - 1;
        const QColor colour = dui::ToQColor(lineColor_);
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        // Only a flag of exactly 1 draws its side.
        if (borders_[0] == 1) painter.fillRect(QRect(l, t, 1, b - t + 1), colour);
        if (borders_[1] == 1) painter.fillRect(QRect(l, t, r - l + 1, 1), colour);
        if (borders_[2] == 1) painter.fillRect(QRect(r, t, 1, b - t + 1), colour);
        if (borders_[3] == 1) painter.fillRect(QRect(l, b, r - l + 1, 1), colour);
        painter.restore();
    }
    // The base painting runs even when the dirty rect misses, and after the lines, so children
    // draw over them.
    return CVerticalLayoutUI::DoPaint(painter, rcPaint);
}
