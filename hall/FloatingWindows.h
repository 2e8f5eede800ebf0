#pragma once
// Windows that float over the hall and its rooms (gift effects, member cards, red packets, video pop-outs):
// they register here when made, and the hall hides them all when rooms close or on its command. UI thread.

#include "platform/message.h"

void RegisterFloatingWindow(platform::WindowHandle window);
// Hides every registered window that still exists; windows that are gone are forgotten.
void HideFloatingWindows();
