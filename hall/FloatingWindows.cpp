/*
 * Keeps a process-wide list of floating window handles. RegisterFloatingWindow adds each nonzero
 * handle once. HideFloatingWindows hides the windows it can still find and drops the handles that
 * no longer lead to a window.
 */
#include "hall/FloatingWindows.h"

#include <algorithm>
#include <vector>

#include "dui/WindowImplBase.h"

namespace {

std::vector<platform::WindowHandle>& Registered() {
    static std::vector<platform::WindowHandle> windows;
    return windows;
}

}  // namespace

void RegisterFloatingWindow(platform::WindowHandle window) {
    auto& windows = Registered();
    // Zero and duplicate handles are skipped, so a window registered twice is still hidden only
    // once.
    if (window != 0 && std::find(windows.begin(), windows.end(), window) == windows.end()) windows.push_back(window);
}

void HideFloatingWindows() {
    auto& windows = Registered();
    windows.erase(std::remove_if(windows.begin(), windows.end(),
                                 [](platform::WindowHandle handle) {
                                     dui::WindowImplBase* window = dui::WindowImplBase::FromHandle(handle);
                                     if (!window) return true;
                                     window->ShowWindow(false);
                                     return false;
                                 }),
                  windows.end());
}
