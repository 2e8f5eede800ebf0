#pragma once
// A few X11 queries for the program test, kept apart: Xlib's macros clash with Qt and GoogleTest.

#include <string>

struct XTopLevel {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

// The viewable top-level window whose _NET_WM_NAME is title; false when none.
bool FindViewableTopLevel(const std::string& title, XTopLevel* found);
// Asks the window to close the way a window manager does (WM_PROTOCOLS / WM_DELETE_WINDOW).
bool SendDeleteWindow(unsigned long id);
