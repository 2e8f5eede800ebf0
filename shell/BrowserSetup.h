#pragma once
// The embedded browser as the runner starts it: the engine before the Qt application exists, then the pages
// the client trusts and the "Cef" control of the layouts, and the engine's shutdown.

#include "context/SessionContext.h"
#include "context/WorkingPaths.h"

// Before the Qt application exists: InitBrowser with this process's instance slot. false stops start-up.
bool PrepareEmbeddedBrowser(int instanceSlot);
// Once the Qt application exists: pages of the program folder and of the profile's hosts may send page
// commands; layouts' "Cef" elements become browser controls bound to their window.
void StartEmbeddedBrowser(const WorkingPaths& paths, SessionContext* context);
// After the last window is gone.
void ShutdownEmbeddedBrowser();
