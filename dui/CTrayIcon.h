#pragma once
// The notification-area icon of a window. Mouse releases on it reach the window as a posted message with the
// mouse message in lParam: 514 left button up, 517 right button up. Without a notification area Available()
// is false and nothing is shown.

#include <memory>
#include <string>

#include "dui/UIDefs.h"

namespace dui {

class ITrayIcon {
  public:
    virtual ~ITrayIcon() = default;
    virtual bool Available() const = 0;
    virtual void Show(const std::string& iconFile, const std::string& tooltip) = 0;
    virtual void Hide() = 0;
    virtual bool IsShown() const = 0;
};

std::unique_ptr<ITrayIcon> CreateTrayIcon(WindowHandle owner, UINT notifyMessage);
// Where the pointer is, in screen pixels (menus open there).
Point CursorPos();

}  // namespace dui
