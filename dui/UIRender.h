#pragma once
// Drawing helpers shared by the controls: colours, image strings, text and borders, all on a QPainter.

#include <QColor>
#include <QRect>
#include <cstdint>
#include <string>

#include "dui/UIDefs.h"

class QPainter;

namespace dui {

class CPaintManagerUI;

inline QColor ToQColor(std::uint32_t argb) {
    return QColor((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF, (argb >> 24) & 0xFF);
}
inline QRect ToQRect(const Rect& rc) { return QRect(rc.left, rc.top, rc.Width(), rc.Height()); }
inline Rect FromQRect(const QRect& rc) { return {rc.left(), rc.top(), rc.left() + rc.width(), rc.top() + rc.height()}; }

class CRenderEngine {
  public:
    // Colours at or below 0x00FFFFFF (no alpha) draw nothing.
    static void DrawColor(QPainter& painter, const Rect& rc, std::uint32_t argb, Size round = {});
    static void DrawGradient(QPainter& painter, const Rect& rc, std::uint32_t from, std::uint32_t to, bool vertical);
    static void DrawBorder(QPainter& painter, const Rect& rc, int size, std::uint32_t argb, Size round = {});
    static void DrawLine(QPainter& painter, Point from, Point to, int size, std::uint32_t argb);
    // Draws an image string into rcItem (its dest is relative to rcItem's top-left); false when nothing drew.
    static bool DrawImageString(QPainter& painter, CPaintManagerUI* manager, const Rect& rcItem,
                                const std::string& image);
    static bool DrawImage(QPainter& painter, CPaintManagerUI* manager, const Rect& rcItem, const TImageInfo& info);
    static void DrawText(QPainter& painter, CPaintManagerUI* manager, const Rect& rc, const std::string& text,
                         std::uint32_t argb, int font, unsigned style);
    // Size the text takes in the font; width limit 0 = one line.
    static Size MeasureText(CPaintManagerUI* manager, const std::string& text, int font, int widthLimit = 0);
    // Width of one line of text in a face at a pixel size, unscaled.
    static int MeasureTextWidth(const std::string& text, const std::string& face, int pixelSize);
};

}  // namespace dui
