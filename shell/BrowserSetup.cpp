/*
 * Sets up the embedded browser engine in the order the header gives: the engine before the Qt
 * application exists, then trusted origins and the control factory, and shutdown last.
 */
#include "shell/BrowserSetup.h"

#include <string>
#include <vector>

#include "browser/BrowserHost.h"
#include "browser/CCefBrowserUI.h"
#include "log/Log.h"
#include "platform/text.h"
#include "ui/ControlFactory.h"

bool PrepareEmbeddedBrowser(int instanceSlot) {
    int multiThreadedLoop = 0;
    // Only InitBrowser's success decides start-up; the loop mode it writes is not used here.
    if (!browser::InitBrowser(instanceSlot, &multiThreadedLoop)) {
        LogPrint("PrepareEmbeddedBrowser InitBrowser failed, slot:%d", instanceSlot);
        return false;
    }
    return true;
}

void StartEmbeddedBrowser(const WorkingPaths& paths, SessionContext* context) {
    std::vector<std::string> trusted = {paths.programFolder};
    for (int i = 0; i < kProfileUrlCount; ++i) {
        std::string url = platform::Utf16ToUtf8(context->Url(static_cast<ProfileUrl>(i)));
        if (url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0) trusted.push_back(url);
    }
    browser::SetTrustedOrigins(trusted);
    RegisterControlFactory("CCefBrowserUI", [](const ControlContext& control) -> dui::CControlUI* {
        return new browser::CCefBrowserUI(control.host, 0);
    });
}

void ShutdownEmbeddedBrowser() { browser::ShutdownBrowser(); }
