#pragma once
// The window-message dispatcher of the Qt UI thread: closures posted from any thread run in the UI thread's
// event loop, in order. Every window of the toolkit registers its handle with it.

#include <memory>

#include "platform/message.h"

class QObject;

namespace dui {

class QtDispatcher : public platform::Dispatcher {
  public:
    // Must be constructed on the UI thread once the Qt application exists.
    QtDispatcher();
    ~QtDispatcher() override;
    void Dispatch(std::function<void()> task) override;
    bool IsOwnerThread() const override;

  private:
    std::unique_ptr<QObject> receiver_;
};

// The process's UI dispatcher, created on first use (on the UI thread).
std::shared_ptr<QtDispatcher> GetUiDispatcher();

}  // namespace dui
