#pragma once
// The user interface as start-up runs it: a Qt application on the main thread, the login window, later the
// hall. Registered with start-up by a static initializer of this library's object file.

#include <memory>

#include "app/IUiRunner.h"

class QApplication;

class QtUiRunner : public IUiRunner {
  public:
    QtUiRunner();
    ~QtUiRunner() override;
    bool Prepare(const StartupInfo& info) override;
    bool RunLogin() override;
    void RunHall() override;
    void Shutdown() override;

  private:
    std::unique_ptr<QApplication> app_;
    int exitCode_ = 0;  // 1 when the session ended elsewhere and no new login followed
};
