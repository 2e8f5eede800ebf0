#pragma once
// One-time set-up of the window layer: the skin folder as the toolkit's resource folder, the shared fonts,
// the layout sections and the menu document.

#include <string>

#include "context/SessionContext.h"

// Shared UI font: height 18 in the UI face.
inline constexpr int kSharedUiFontId = 1000;

// Fonts every layout may name by id: "100" ... "200" are the UI face at id/10 pixels, "121", "141", "161"
// their bold forms; kSharedUiFontId is the shared UI font.
void RegisterSharedFonts();
// The primary screen's work area, width and scale become the platform's display facts.
void UseScreenDisplayInfo();
// skinFolder without a trailing "/".
bool SetUpWindowLayer(SessionContext* context, const std::string& skinFolder);
