/*
 * Label that wraps its text and can measure the wrapped height. TextHeight lays the text out with
 * the same font and wrap option that DoPaint draws with, so a caller can size the label to the
 * height it will paint.
 */
#include "ui/CMYLabelUI.h"

#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <cmath>

// Answers "MYLabel" with itself and passes every other name to CLabelUI.
void* CMYLabelUI::GetInterface(const std::string& name) {
    if (name == "MYLabel") return this;
    return dui::CLabelUI::GetInterface(name);
}

namespace {

QTextOption WrapOption() {
    // Words longer than the line (addresses, long Latin words) break anywhere rather than run out of sight.
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

}  // namespace

QFont CMYLabelUI::TextFont() const {
    QFont font(QString::fromStdString(dui::CPaintManagerUI::MapFontFace("微软雅黑")));
    font.setPixelSize(std::max(1, Scale(14)));
    return font;
}

int CMYLabelUI::TextHeight(int width) const {
    QString text = QString::fromStdString(text_);
    // QTextLayout lays out a single paragraph, so newlines become line separators to break lines
    // within it.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, TextFont());
    layout.setTextOption(WrapOption());
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // At least 1 pixel, so a zero or negative width still produces lines instead of an endless
        // layout.
        line.setLineWidth(std::max(1, width));
        height += line.height();
    }
    layout.endLayout();
    // Line heights are summed as reals and rounded up, so the label is never a fraction of a pixel
    // too short.
    return static_cast<int>(std::ceil(height));
}

bool CMYLabelUI::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    // Returns true without drawing when the dirty rectangle misses the label; save and restore
    // keep the clip local.
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    painter.setClipRect(dui::ToQRect(rcItem_), Qt::IntersectClip);
    // Background first so that a label with a background colour still shows its text.
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    if (!text_.empty()) {
        painter.setFont(TextFont());
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(QRectF(dui::ToQRect(rcItem_)), QString::fromStdString(text_), WrapOption());
    }
    PaintBorder(painter);
    painter.restore();
    return true;
}
