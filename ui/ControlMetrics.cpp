/*
 * Derives what the self-drawn controls share from session state: pixel scale from the session DPI,
 * a font whose face goes through the paint manager's face mapping, theme colours read from hex
 * text, and the skin folder from the working paths.
 */
#include "ui/ControlMetrics.h"

#include <QString>
#include <cctype>

#include "context/SessionContext.h"
#include "context/WorkingPaths.h"
#include "dui/CPaintManagerUI.h"

namespace ui {

double UiScale() { return GetSessionContext()->dpi / 96.0; }

int ScalePx(double v) { return static_cast<int>(v * GetSessionContext()->dpi / 96.0); }

QFont ControlFont(int pixelSize, bool bold) {
    QFont font(QString::fromStdString(dui::CPaintManagerUI::MapFontFace("微软雅黑")));
    // Sizes of 0 or below become 1 pixel.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    font.setBold(bold);
    return font;
}

std::uint32_t ReadColour(const std::string& text) {
    std::size_t i = (!text.empty() && text[0] == '#') ? 1 : 0;
    std::uint32_t value = 0;
    // Reading stops at the first character that is not a hex digit: "#FF1A" gives 0xFF1A and
    // "12zz" gives 0x12.
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

std::uint32_t ThemePrimaryColour() {
    std::u16string primary = GetSessionContext()->PrimaryColour();
    return ReadColour(QString::fromStdU16String(primary).toStdString());
}

std::string SkinFolder() { return GetWorkingPaths().skinFolder; }

}  // namespace ui
