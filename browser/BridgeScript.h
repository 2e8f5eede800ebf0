#pragma once
// Scripts put into every page of a browser control.

#include <QString>

namespace browser {

// Runs in the control's own script world, invisible to the page. Catches navigations to command URLs before
// the engine parses them (the engine's URL type would turn "tryroom://1234" into a host "0.0.4.210" and
// lower-case "Abc") and hands the text exactly as the page wrote it to the control, together with the
// address of the page; the navigation itself is cancelled. Also carries the page's "test3" calls over.
QString BridgeScriptSource();
// Runs in the page's own world: defines window.test3, which forwards its typed arguments to the control.
QString PageFunctionsSource();

// Name of the bridge object on the web channel.
inline constexpr const char* kBridgeObjectName = "lhBridge";

}  // namespace browser
