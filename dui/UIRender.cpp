/*
 * Implements the render engine's drawing primitives on a QPainter; calls that change pen, brush,
 * hints or opacity save and restore the painter around the change, so callers can chain them.
 * Image drawing goes from an image string through ParseImageString to DrawImage, which finds the
 * picture in the paint manager's cache, crops and positions it, then draws it plain, tiled or as a
 * nine-grid. Text calls take fonts from the paint manager by index, fall back to a fixed 12-pixel
 * face when there is no manager, and map DT_* style bits to Qt alignment flags.
 */
#include "dui/UIRender.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "dui/CPaintManagerUI.h"

namespace dui {

namespace {

// Each axis takes the first matching bit: DT_CENTER wins over DT_RIGHT and DT_VCENTER over
// DT_BOTTOM. With neither bit set the text sits left and top, since DT_LEFT is 0. Word wrap is
// added only without DT_SINGLELINE, so DT_WORDBREAK|DT_SINGLELINE gives no wrap.
int ToQtAlignment(unsigned style) {
    int flags = 0;
    if (style & DT_CENTER)
        flags |= Qt::AlignHCenter;
    else if (style & DT_RIGHT)
        flags |= Qt::AlignRight;
    else
        flags |= Qt::AlignLeft;
    if (style & DT_VCENTER)
        flags |= Qt::AlignVCenter;
    else if (style & DT_BOTTOM)
        flags |= Qt::AlignBottom;
    else
        flags |= Qt::AlignTop;
    if ((style & DT_WORDBREAK) && !(style & DT_SINGLELINE)) flags |= Qt::TextWordWrap;
    return flags;
}

// Without a manager there is no font table, so a face fixed in code, passed through MapFontFace,
// is used at 12 pixels.
QFont FontOf(CPaintManagerUI* manager, int font) {
    if (manager) return manager->GetFont(font);
    QFont f(QString::fromStdString(CPaintManagerUI::MapFontFace("微软雅黑")));
    f.setPixelSize(12);
    return f;
}

}  // namespace

void CRenderEngine::DrawColor(QPainter& painter, const Rect& rc, std::uint32_t argb, Size round) {
    // A value at or below 0x00FFFFFF has alpha 0, so 0x00FF0000 (transparent red) is skipped; only
    // colours with some alpha fill.
    if (argb <= 0x00FFFFFF || rc.IsEmpty()) return;
    if (round.cx > 0 || round.cy > 0) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ToQColor(argb));
        // round holds full corner diameters, so each radius is half of it: a round of 8,8 gives
        // 4-pixel radii.
        painter.drawRoundedRect(ToQRect(rc), round.cx / 2.0, round.cy / 2.0);
        painter.restore();
        return;
    }
    painter.fillRect(ToQRect(rc), ToQColor(argb));
}

void CRenderEngine::DrawGradient(QPainter& painter, const Rect& rc, std::uint32_t from, std::uint32_t to,
                                 bool vertical) {
    if (rc.IsEmpty()) return;
    // The gradient line runs from the top-left corner to the top-right, or to the bottom-left when
    // vertical, with from at the start and to at the end.
    QLinearGradient g(rc.left, rc.top, vertical ? rc.left : rc.right, vertical ? rc.bottom : rc.top);
    g.setColorAt(0, ToQColor(from));
    g.setColorAt(1, ToQColor(to));
    painter.fillRect(ToQRect(rc), g);
}

void CRenderEngine::DrawBorder(QPainter& painter, const Rect& rc, int size, std::uint32_t argb, Size round) {
    if (size <= 0 || argb <= 0x00FFFFFF || rc.IsEmpty()) return;
    painter.save();
    QPen pen(ToQColor(argb));
    pen.setWidth(size);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The pen is centred on the path: inset by half the width so the border stays inside the control.
    QRectF r(rc.left + size / 2.0, rc.top + size / 2.0, rc.Width() - size, rc.Height() - size);
    if (round.cx > 0 || round.cy > 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.drawRoundedRect(r, round.cx / 2.0, round.cy / 2.0);
    } else {
        painter.drawRect(r);
    }
    painter.restore();
}

void CRenderEngine::DrawLine(QPainter& painter, Point from, Point to, int size, std::uint32_t argb) {
    painter.save();
    QPen pen(ToQColor(argb));
    pen.setWidth(size);
    painter.setPen(pen);
    painter.drawLine(from.x, from.y, to.x, to.y);
    painter.restore();
}

bool CRenderEngine::DrawImageString(QPainter& painter, CPaintManagerUI* manager, const Rect& rcItem,
                                    const std::string& image) {
    if (image.empty()) return false;
    TImageInfo info;
    if (!ParseImageString(image, &info)) return false;
    return DrawImage(painter, manager, rcItem, info);
}

bool CRenderEngine::DrawImage(QPainter& painter, CPaintManagerUI* manager, const Rect& rcItem, const TImageInfo& info) {
    std::string file = info.file;
    if (manager && !manager->GetSkinFolder().empty() && !file.empty() && file[0] != '/') {
        // A window with its own skin folder looks there first.
        std::string own = manager->GetSkinFolder() + file;
        // The skin-folder path is used only when the image cache can produce that image; otherwise
        // the name is looked up as written.
        if (CPaintManagerUI::GetImage(own)) file = own;
    }
    auto picture = CPaintManagerUI::GetImage(file);
    if (!picture || picture->isNull()) return false;
    // Without a usable source rectangle the whole picture is used. Either way the source is
    // clipped to the picture's bounds, so a source of 0,0,500,500 on a 100×100 picture shrinks to
    // 100×100.
    QRect source = info.hasSource && !info.source.IsEmpty() ? ToQRect(info.source) : picture->rect();
    source = source.intersected(picture->rect());
    if (source.isEmpty()) return false;
    Rect dest = rcItem;
    if (info.hasDest && !info.dest.IsEmpty()) {
        // dest is relative to rcItem's top-left and is clipped only on the right and bottom. For
        // example, dest 10,10,50,50 in an item at 100,200..140,260 becomes 110,210..140,250.
        dest = info.dest.Offset(rcItem.left, rcItem.top);
        dest.right = std::min(dest.right, rcItem.right);
        dest.bottom = std::min(dest.bottom, rcItem.bottom);
    }
    // A dest clipped to nothing still returns true, unlike a missing picture or an empty source.
    if (dest.IsEmpty()) return true;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // fade multiplies the opacity already set, and negative values count as 0. Fade 128 over full
    // opacity gives about 0.5.
    if (info.fade < 255) painter.setOpacity(painter.opacity() * std::max(0, info.fade) / 255.0);
    const Rect& c = info.corner;
    QRect d = ToQRect(dest);
    if (info.xtiled || info.ytiled) {
        QImage tile = picture->copy(source);
        // Either tiling flag fills d with the cropped source as a brush pattern, repeating in both
        // directions from the painter's brush origin.
        painter.fillRect(d, QBrush(tile));
    } else if (c.left || c.top || c.right || c.bottom) {
        // Nine-grid: the corners keep their size, edges stretch one way, the middle both ways.
        int sx[4] = {source.left(), source.left() + c.left, source.right() + 1 - c.right, source.right() + 1};
        int sy[4] = {source.top(), source.top() + c.top, source.bottom() + 1 - c.bottom, source.bottom() + 1};
        int dx[4] = {d.left(), d.left() + c.left, d.right() + 1 - c.right, d.right() + 1};
        int dy[4] = {d.top(), d.top() + c.top, d.bottom() + 1 - c.bottom, d.bottom() + 1};
        // Each axis has four cut positions that split source and destination into three spans;
        // QRect::right() is inclusive, hence the +1. For a 30-wide source with left and right
        // corners of 5 and a 100-wide dest, the source cuts are 0,5,25,30 and the destination cuts
        // are 0,5,95,100, so the middle 20 columns stretch to 90.
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                // hole leaves the centre cell undrawn, so whatever is beneath shows through.
                if (info.hole && row == 1 && col == 1) continue;
                QRect s(sx[col], sy[row], sx[col + 1] - sx[col], sy[row + 1] - sy[row]);
                QRect t(dx[col], dy[row], dx[col + 1] - dx[col], dy[row + 1] - dy[row]);
                // Cells with no width or height are skipped, for example when the corners add up
                // to more than the destination size.
                if (s.width() > 0 && s.height() > 0 && t.width() > 0 && t.height() > 0)
                    painter.drawImage(t, *picture, s);
            }
        }
    } else {
        painter.drawImage(d, *picture, source);
    }
    painter.restore();
    return true;
}

void CRenderEngine::DrawText(QPainter& painter, CPaintManagerUI* manager, const Rect& rc, const std::string& text,
                             std::uint32_t argb, int font, unsigned style) {
    if (text.empty() || rc.IsEmpty()) return;
    painter.save();
    QFont f = FontOf(manager, font);
    painter.setFont(f);
    // Text colours without alpha are meant opaque (layouts often write "#000000").
    QColor colour = ToQColor(argb);
    if ((argb & 0xFF000000) == 0) colour.setAlpha(255);
    painter.setPen(colour);
    QString s = QString::fromStdString(text);
    QRect r = ToQRect(rc);
    // Elision applies only when DT_WORDBREAK is clear; with it set, the full text is passed on.
    if ((style & DT_END_ELLIPSIS) && !(style & DT_WORDBREAK)) {
        s = QFontMetrics(f).elidedText(s, Qt::ElideRight, r.width());
    }
    painter.drawText(r, ToQtAlignment(style), s);
    painter.restore();
}

Size CRenderEngine::MeasureText(CPaintManagerUI* manager, const std::string& text, int font, int widthLimit) {
    QFontMetrics metrics(FontOf(manager, font));
    QString s = QString::fromStdString(text);
    if (widthLimit > 0) {
        // The 100000-pixel-tall box leaves the height unconstrained, so the result is the wrapped
        // text's real extent at widthLimit.
        QRect r = metrics.boundingRect(QRect(0, 0, widthLimit, 100000), Qt::TextWordWrap, s);
        return {r.width(), r.height()};
    }
    // On one line the width is the advance of the whole string and the height is the font's line
    // height.
    return {metrics.horizontalAdvance(s), metrics.height()};
}

int CRenderEngine::MeasureTextWidth(const std::string& text, const std::string& face, int pixelSize) {
    // Unlike MeasureText, this builds the font directly from face and pixel size and does not go
    // through the paint manager.
    QFont font(QString::fromStdString(face));
    font.setPixelSize(pixelSize);
    return QFontMetrics(font).horizontalAdvance(QString::fromStdString(text));
}

}  // namespace dui
