#pragma once
// Basic types of the window toolkit: rectangles in window pixels (left, top, right, bottom, right and bottom
// exclusive), control events, notifications and the callback interfaces windows implement. Text is UTF-8
// throughout; notification types and control names are plain ASCII.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/message.h"

namespace dui {

class CControlUI;
class CPaintManagerUI;

using platform::LPARAM;
using platform::LRESULT;
using platform::UINT;
using platform::WindowHandle;
using platform::WPARAM;

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int cx = 0;
    int cy = 0;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    Rect() = default;
    Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect Intersect(const Rect& o) const;
    // Moves each side inwards by the matching side of inset (an inset of 1,2,3,4 shrinks left by 1, top by 2, ...).
    Rect Deflate(const Rect& inset) const {
        return {left + inset.left, top + inset.top, right - inset.right, bottom - inset.bottom};
    }
    Rect Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    bool operator==(const Rect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect& o) const { return !(*this == o); }
};

// Control events, delivered to CControlUI::DoEvent.
enum EventType {
    UIEVENT_MOUSEMOVE = 1,
    UIEVENT_MOUSELEAVE,
    UIEVENT_MOUSEENTER,
    UIEVENT_MOUSEHOVER,
    UIEVENT_KEYDOWN,
    UIEVENT_KEYUP,
    UIEVENT_CHAR,
    UIEVENT_BUTTONDOWN,
    UIEVENT_BUTTONUP,
    UIEVENT_RBUTTONDOWN,
    UIEVENT_RBUTTONUP,
    UIEVENT_DBLCLICK,
    UIEVENT_CONTEXTMENU,
    UIEVENT_SCROLLWHEEL,
    UIEVENT_KILLFOCUS,
    UIEVENT_SETFOCUS,
    UIEVENT_TIMER,
};

struct TEventUI {
    int Type = 0;
    CControlUI* pSender = nullptr;
    std::uint64_t dwTimestamp = 0;
    Point ptMouse;
    int chKey = 0;           // virtual key for key events (VK_*), wheel: +1 up / -1 down
    unsigned wKeyState = 0;  // MK_SHIFT / MK_CONTROL for key events
    WPARAM wParam = 0;       // timer id for UIEVENT_TIMER
    LPARAM lParam = 0;
    bool handled = false;  // a key event the control used (the window's default keys do not see it)
};

struct TNotifyUI {
    std::string sType;
    std::string sVirtualWnd;
    CControlUI* pSender = nullptr;
    std::uint64_t dwTimestamp = 0;
    Point ptMouse;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};

class INotifyUI {
  public:
    virtual ~INotifyUI() = default;
    virtual void Notify(TNotifyUI& msg) = 0;
};

// Lets a window create its own control classes for layout tags the toolkit does not know.
class IDialogBuilderCallback {
  public:
    virtual ~IDialogBuilderCallback() = default;
    // The new control (the builder owns it from then on), or nullptr to let the toolkit decide.
    virtual CControlUI* CreateControl(const std::string& className) = 0;
};

// Notification types.
inline constexpr char DUI_MSGTYPE_WINDOWINIT[] = "windowinit";
inline constexpr char DUI_MSGTYPE_CLICK[] = "click";
inline constexpr char DUI_MSGTYPE_SELECTCHANGED[] = "selectchanged";
inline constexpr char DUI_MSGTYPE_ITEMSELECT[] = "itemselect";
inline constexpr char DUI_MSGTYPE_ITEMCLICK[] = "itemclick";
inline constexpr char DUI_MSGTYPE_ITEMACTIVATE[] = "itemactivate";
inline constexpr char DUI_MSGTYPE_TEXTCHANGED[] = "textchanged";
inline constexpr char DUI_MSGTYPE_SETFOCUS[] = "setfocus";
inline constexpr char DUI_MSGTYPE_KILLFOCUS[] = "killfocus";
inline constexpr char DUI_MSGTYPE_RETURN[] = "return";
inline constexpr char DUI_MSGTYPE_TABSELECT[] = "tabselect";
inline constexpr char DUI_MSGTYPE_DROPDOWN[] = "dropdown";
inline constexpr char DUI_MSGTYPE_MENU[] = "menu";
inline constexpr char DUI_MSGTYPE_TIMER[] = "timer";
inline constexpr char DUI_MSGTYPE_SCROLL[] = "scroll";

// Text styles (the Windows DrawText flags the layouts' "align" values map to).
inline constexpr unsigned DT_LEFT = 0x0000;
inline constexpr unsigned DT_CENTER = 0x0001;
inline constexpr unsigned DT_RIGHT = 0x0002;
inline constexpr unsigned DT_VCENTER = 0x0004;
inline constexpr unsigned DT_BOTTOM = 0x0008;
inline constexpr unsigned DT_WORDBREAK = 0x0010;
inline constexpr unsigned DT_SINGLELINE = 0x0020;
inline constexpr unsigned DT_END_ELLIPSIS = 0x8000;

// Window messages the toolkit delivers to WindowImplBase::HandleMessage (their Windows numbers).
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONUP = 0x0205;

// Virtual keys for key events.
inline constexpr int VK_BACK = 0x08;
inline constexpr int VK_TAB = 0x09;
inline constexpr int VK_RETURN = 0x0D;
inline constexpr int VK_SHIFT = 0x10;
inline constexpr int VK_ESCAPE = 0x1B;
inline constexpr int VK_SPACE = 0x20;
inline constexpr int VK_LEFT = 0x25;
inline constexpr int VK_UP = 0x26;
inline constexpr int VK_RIGHT = 0x27;
inline constexpr int VK_DOWN = 0x28;
inline constexpr int VK_DELETE = 0x2E;
// Modifier bits of a key event (TEventUI::wKeyState, and lParam of WM_KEYDOWN seen by message filters).
inline constexpr unsigned MK_SHIFT = 0x0004;
inline constexpr unsigned MK_CONTROL = 0x0008;

// Window styles for WindowImplBase::Create.
inline constexpr unsigned WS_OVERLAPPED = 0x00000000;
inline constexpr unsigned WS_POPUP = 0x80000000;
inline constexpr unsigned WS_CHILD = 0x40000000;
inline constexpr unsigned WS_VISIBLE = 0x10000000;
inline constexpr unsigned WS_CLIPSIBLINGS = 0x04000000;
inline constexpr unsigned WS_CLIPCHILDREN = 0x02000000;
inline constexpr unsigned WS_CAPTION = 0x00C00000;
inline constexpr unsigned WS_SYSMENU = 0x00080000;
inline constexpr unsigned WS_THICKFRAME = 0x00040000;
inline constexpr unsigned WS_MINIMIZEBOX = 0x00020000;
inline constexpr unsigned WS_MAXIMIZEBOX = 0x00010000;
inline constexpr unsigned WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
inline constexpr unsigned WS_EX_TOPMOST = 0x00000008;
inline constexpr unsigned WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr unsigned WS_EX_APPWINDOW = 0x00040000;
inline constexpr unsigned WS_EX_STATICEDGE = 0x00020000;
// A transient menu-like window: closes when the user clicks elsewhere.
inline constexpr unsigned WS_EX_POPUPMENU = 0x10000000;

inline constexpr unsigned UI_WNDSTYLE_FRAME = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
inline constexpr unsigned UI_WNDSTYLE_CHILD = WS_VISIBLE | WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
inline constexpr unsigned UI_WNDSTYLE_DIALOG =
    WS_VISIBLE | WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;

inline LPARAM MakeLParam(int lo, int hi) {
    return static_cast<LPARAM>(static_cast<std::uint32_t>((lo & 0xFFFF) | ((hi & 0xFFFF) << 16)));
}
inline int GetXLParam(LPARAM l) { return static_cast<short>(l & 0xFFFF); }
inline int GetYLParam(LPARAM l) { return static_cast<short>((l >> 16) & 0xFFFF); }

// ---- attribute value parsing (shared by every control) ----
// "#AARRGGBB" (the "#" optional, hexadecimal). false for text that is not a hexadecimal number.
bool ParseColor(const std::string& value, std::uint32_t* argb);
// "l,t,r,b": missing trailing numbers are 0. false when the text has no number at all.
bool ParseRect(const std::string& value, Rect* rc);
bool ParseSize(const std::string& value, Size* size);
bool ParseBool(const std::string& value);  // "true" (any case) or "1"
int ParseInt(const std::string& value, int fallback = 0);
std::string FormatColor(std::uint32_t argb);  // "#AARRGGBB"

// An image description: a plain file name, or "file='a.png' source='l,t,r,b' dest='l,t,r,b' corner='l,t,r,b'
// fade='255' hole='false' xtiled='false' ytiled='false' mask='#FFRRGGBB'".
struct TImageInfo {
    std::string file;
    Rect source;  // empty = the whole picture
    Rect dest;    // empty = the whole control
    Rect corner;  // nine-grid borders kept unscaled
    int fade = 255;
    bool hole = false;
    bool xtiled = false;
    bool ytiled = false;
    bool hasSource = false;
    bool hasDest = false;
    std::uint32_t mask = 0;
};
// false when the text names no file.
bool ParseImageString(const std::string& text, TImageInfo* info);

}  // namespace dui
