#pragma once
// What the self-drawn controls share: the UI scale from the session DPI, their font and the theme colour.

#include <QFont>
#include <cstdint>
#include <string>

namespace ui {

// The session DPI over 96.
double UiScale();
// v at the UI scale, truncated to whole pixels.
int ScalePx(double v);
// The controls' own text font ("微软雅黑", or the installed face standing in for it) at a pixel size.
QFont ControlFont(int pixelSize, bool bold = false);
// The primary colour of the current theme as ARGB; the bytes that could be read when the text is malformed.
std::uint32_t ThemePrimaryColour();
// "#AARRGGBB" read as far as it goes: missing or bad digits leave 0 bits, nothing is reported.
std::uint32_t ReadColour(const std::string& text);
// The skin folder of the program, no trailing "/".
std::string SkinFolder();

}  // namespace ui
