#pragma once
// Window handles and window messages across threads.
//
// A window registers a handle with a dispatcher that runs closures on the window's own thread and a
// handler that receives its messages. PostMessage never blocks; SendMessage blocks the caller until the
// target's thread has handled the message (or runs it directly when called on that thread). A message to a
// handle that was never registered or has been unregistered is dropped: Post returns false, Send returns 0.
// Messages and closures reach a window in the order they were posted or sent. Handles are never reused.
//
// UnregisterWindow is meant to be called on the window's own thread (as a window is destroyed there); then
// no message reaches the handler after it returns. Called from another thread it cannot stop a delivery
// that has already begun. A SendMessage waiting on a window that is unregistered, or whose dispatcher drops
// its queue, returns 0 instead of waiting forever. A thread blocked in SendMessage does not handle messages
// sent to its own windows meanwhile, so two owner threads must not send to each other's windows.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform {

using WindowHandle = std::uintptr_t;  // 0 is never a window
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using UINT = unsigned int;

constexpr UINT WM_USER = 1024;

// Runs closures on the thread that owns a set of windows (the Qt UI thread, or a test's pump).
class Dispatcher {
  public:
    virtual ~Dispatcher() = default;
    // Queues a closure to run on the owner thread. Callable from any thread; never blocks.
    virtual void Dispatch(std::function<void()> task) = 0;
    // True when called on the owner thread.
    virtual bool IsOwnerThread() const = 0;
};

using MessageHandler = std::function<LRESULT(UINT msg, WPARAM wParam, LPARAM lParam)>;

// Returns 0 (no window) when the dispatcher or the handler is missing.
WindowHandle RegisterWindow(std::shared_ptr<Dispatcher> dispatcher, MessageHandler handler);
// After this returns no new message reaches the handler; messages already queued are dropped.
void UnregisterWindow(WindowHandle hwnd);
bool IsWindow(WindowHandle hwnd);

bool PostMessage(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts a message whose wParam points at payload. The bus owns the payload: it stays alive until the handler
// has returned and is freed then, or when the message is dropped (window gone, queue cleared), so an
// allocated packet never leaks. The handler copies what it keeps. false (payload freed) for a dead handle.
bool PostMessageOwned(WindowHandle hwnd, UINT msg, std::shared_ptr<void> payload, LPARAM lParam);
LRESULT SendMessage(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// SendMessage that gives up after timeoutMs: false when the window is gone or the message was not handled
// in time (a message still queued then is dropped); result receives the handler's result otherwise.
bool SendMessageTimeout(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result);

// A dispatcher for tests and for core code without a UI: closures wait until the owner calls Pump().
// The owner thread is the thread that constructed it.
class ManualDispatcher : public Dispatcher {
  public:
    ManualDispatcher();
    void Dispatch(std::function<void()> task) override;
    bool IsOwnerThread() const override;
    // Runs every queued closure (including ones queued while pumping); returns how many ran.
    std::size_t Pump();
    // Waits up to timeoutMs for at least one closure, then pumps. Returns how many ran.
    std::size_t PumpFor(int timeoutMs);
    std::size_t Pending() const;
    // Drops every queued closure without running it; a SendMessage waiting on one of them returns 0.
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::thread::id owner_;
};

}  // namespace platform
