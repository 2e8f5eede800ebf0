#pragma once
// The user interface as start-up sees it. The core links no toolkit: a UI library registers its runner, and
// start-up hands over to it once the process is prepared. Without one the program cannot show anything and
// ends with exit code 1.

#include <memory>

#include "context/WorkingPaths.h"

struct StartupInfo {
    WorkingPaths paths;
    int instanceSlot = -1;  // this process's browser instance slot, 0..101
};

class IUiRunner {
  public:
    virtual ~IUiRunner() = default;
    // Toolkit, shared font, skin resource folder, embedded browser (with the instance slot) and application icon.
    // false stops start-up without a window.
    virtual bool Prepare(const StartupInfo& info) = 0;
    // Runs the login window modally; true when a user logged in.
    virtual bool RunLogin() = 0;
    // Creates the hall when it does not exist (recording it in the session context) and runs it modally until the
    // user leaves it, or until the session ended elsewhere and no new login followed. Returns the process's exit
    // code: 1 either way, as the process always ends through TerminateSelf.
    virtual int RunHall() = 0;
    // Shuts the embedded browser and the toolkit down.
    virtual void Shutdown() = 0;
};

// Called by the UI library before start-up reaches the login step (e.g. from a static initializer).
void RegisterUiRunner(std::shared_ptr<IUiRunner> runner);
std::shared_ptr<IUiRunner> GetUiRunner();
