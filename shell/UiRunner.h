#pragma once
// The user interface as start-up runs it: a Qt application on the main thread, the login window, later the
// hall. Registered with start-up by a static initializer of this library's object file.

#include <functional>
#include <memory>

#include "app/IUiRunner.h"

class QApplication;
class CRoomHall;

// Runs the shown hall until the user leaves it. When the session ends elsewhere (the hall hidden) or the service
// forgot it (the hall shown with its rooms), loginOverHall shows the login form over the hall; a new login
// (kOverHallLoggedIn) brings the hall back with a new session, a dismissed form (kOverHallDismissed) brings it back
// as it was. Returns the exit code (1) once the hall is left or no new login followed.
int RunHallSession(CRoomHall& hall, const std::function<int()>& loginOverHall);

class QtUiRunner : public IUiRunner {
  public:
    QtUiRunner();
    ~QtUiRunner() override;
    bool Prepare(const StartupInfo& info) override;
    bool RunLogin() override;
    int RunHall() override;
    void Shutdown() override;

  private:
    std::unique_ptr<QApplication> app_;
};
