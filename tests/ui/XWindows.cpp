/*
 * Finds a viewable top-level window by its UTF-8 title, and asks a window to close. Each call
 * opens its own connection to the default display and closes it before returning, so no state is
 * kept between calls. FindViewableTopLevel reads each root child's title through WindowName and
 * reports the window's origin in root coordinates.
 */
#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

// Reads the property as UTF8_STRING, at most 1024 32-bit units (4096 bytes); an unset property or
// a failed read gives an empty string.
std::string WindowName(Display* display, Window window) {
    Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return name;
}

}  // namespace

bool FindViewableTopLevel(const std::string& title, XTopLevel* found) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned int count = 0;
    bool ok = false;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        // Children come in stacking order, bottom first, and the loop stops at the first match, so
        // with duplicate titles the lowest window wins.
        for (unsigned int i = 0; i < count && !ok; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (WindowName(display, children[i]) != title) continue;
            Window child;
            int x = 0, y = 0;
            XTranslateCoordinates(display, children[i], root, 0, 0, &x, &y, &child);
            *found = {children[i], x, y, attributes.width, attributes.height};
            ok = true;
        }
        if (children) XFree(children);
    }
    XCloseDisplay(display);
    return ok;
}

bool SendDeleteWindow(unsigned long id) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A non-zero
    // return only says the request was built, not that the window closed.
    Status sent = XSendEvent(display, id, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return sent != 0;
}
