#pragma once
// Registers the program's own controls (tabs, gift tiles, check box, press button, tile grid, bordered and seat
// layouts, member lists) with the control factory, so the windows' tag tables create them instead of the
// stand-ins. Safe to call more than once.

void RegisterCustomControls();
