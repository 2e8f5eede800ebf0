/*
 * Opens Qt's modal colour dialog over the owner's paint window and packs the chosen colour as
 * 0xAARRGGBB.
 */
#include "dui/UIColorDialog.h"

#include <QColorDialog>

#include "dui/CPaintManagerUI.h"

namespace dui {

bool ChooseColour(CPaintManagerUI* owner, std::uint32_t initial, std::uint32_t* chosen) {
    QWidget* parent = owner ? owner->GetPaintWindow() : nullptr;
    // The alpha of initial is dropped. An invalid result means the user cancelled, and *chosen is
    // then left untouched.
    QColor colour = QColorDialog::getColor(QColor::fromRgb(initial & 0xFFFFFF), parent);
    if (!colour.isValid()) return false;
    *chosen = 0xFF000000u | (static_cast<std::uint32_t>(colour.red()) << 16) |
              (static_cast<std::uint32_t>(colour.green()) << 8) | static_cast<std::uint32_t>(colour.blue());
    return true;
}

}  // namespace dui
