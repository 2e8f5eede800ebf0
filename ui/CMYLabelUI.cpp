#include "ui/CMYLabelUI.h"

#include <QPainter>

void* CMYLabelUI::GetInterface(const std::string& name) {
    if (name == "MYLabel") return this;
    return dui::CLabelUI::GetInterface(name);
}

bool CMYLabelUI::DoPaint(QPainter& painter, const dui::Rect& rcPaint) {
    if (rcPaint.Intersect(rcItem_).IsEmpty()) return true;
    painter.save();
    painter.setClipRect(dui::ToQRect(rcItem_), Qt::IntersectClip);
    // Background first so that a label with a background colour still shows its text.
    PaintBkColor(painter);
    PaintBkImage(painter);
    PaintStatusImage(painter);
    if (!text_.empty()) {
        QFont font(QString::fromStdString(dui::CPaintManagerUI::MapFontFace("微软雅黑")));
        font.setPixelSize(std::max(1, Scale(14)));
        painter.setFont(font);
        painter.setPen(QColor(0, 0, 0));
        painter.drawText(dui::ToQRect(rcItem_), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                         QString::fromStdString(text_));
    }
    PaintBorder(painter);
    painter.restore();
    return true;
}
