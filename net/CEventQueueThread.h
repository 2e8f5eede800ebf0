#pragma once
// A thread that drains a locked queue of int indexes through one callable. The owner pushes indexes from any
// thread; the thread takes the whole pending vector at once and calls the callable for each index in order.
// Used by the HTTP request queue, the background loader, the push channel and the rooms' task queues, so it
// depends on nothing but the standard library.
//
// The callable runs without the queue's lock held, so it may push again (the index is drained in the same
// round). Its boolean result is not acted on.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CEventQueueThread {
  public:
    using Callable = std::function<bool(std::int32_t index)>;

    CEventQueueThread() = default;
    // Stops the thread and waits for it; the program's long-lived queues are never destroyed.
    ~CEventQueueThread();
    CEventQueueThread(const CEventQueueThread&) = delete;
    CEventQueueThread& operator=(const CEventQueueThread&) = delete;

    // Names the wake-up event "%d_%d_%s" (the two owner values and a fresh GUID without braces) and starts the
    // thread. False when it runs already or the callable is empty.
    bool Start(int nameValue1, int nameValue2, Callable callable);
    // Appends an index and wakes the thread unless it is draining (it then sees the index in the same round).
    void Push(std::int32_t index);
    // Ends the thread after the index being handled; indexes still pending are dropped. Not from the callable.
    void Stop();

    bool IsRunning() const;
    bool IsBusy() const;
    std::size_t Pending() const;
    // Waits until nothing is pending and nothing is being handled; false on time-out.
    bool WaitIdle(std::chrono::milliseconds timeout) const;
    std::string EventName() const;

  private:
    void Run();

    mutable std::mutex lock_;
    mutable std::condition_variable event_;  // the auto-reset event: signalled_ is its state
    mutable std::condition_variable idle_;
    std::vector<std::int32_t> pending_;
    Callable callable_;
    bool running_ = false;
    bool busy_ = false;
    bool signalled_ = false;
    std::string eventName_;
    std::thread thread_;
};

// A fresh GUID in text form without braces ("6B29FC40-CA47-1067-B31D-00DD010662DA").
std::string NewGuidText();
