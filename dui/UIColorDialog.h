#pragma once
// The system colour dialog: modal over the window of a paint manager.

#include <cstdint>

namespace dui {

class CPaintManagerUI;

// Shows the dialog starting at initial (0xAARRGGBB). true with *chosen (alpha 0xFF) on OK, false on cancel.
bool ChooseColour(CPaintManagerUI* owner, std::uint32_t initial, std::uint32_t* chosen);

}  // namespace dui
