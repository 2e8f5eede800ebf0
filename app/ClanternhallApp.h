#pragma once
// The application object: InitInstance runs the whole life of the process on the main thread and ends it with
// exit code 1.

#include <functional>
#include <memory>
#include <string>

#include "app/IUiRunner.h"
#include "platform/instance.h"

struct AppOptions {
    std::string programFolder;            // empty: the folder of the executable
    std::string documentsFolder;          // the user's documents folder; empty: the platform's
    std::string slotFolder;               // where instance slots are held; empty: the user's runtime folder
    std::shared_ptr<IUiRunner> uiRunner;  // empty: the registered runner
    std::function<void()> terminate;      // empty: TerminateSelf (tests return instead)
    bool installCrashHandler = true;
};

class ClanternhallApp {
  public:
    explicit ClanternhallApp(AppOptions options = {});

    // Never returns in the program: the process ends at the end of start-up or after the hall. Returns false
    // only when options.terminate returns.
    bool InitInstance();

    int instanceSlot() const { return slot_.slot(); }

  private:
    bool End();

    AppOptions options_;
    platform::InstanceSlot slot_;
};
