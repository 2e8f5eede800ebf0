#include "platform/message.h"

#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

namespace platform {
namespace {

// The rendezvous between a SendMessage caller and the owner thread.
struct SendState {
    enum Phase { kQueued, kRunning, kDone };
    std::mutex mutex;
    std::condition_variable cv;
    Phase phase = kQueued;
    LRESULT result = 0;
    bool handled = false;  // the handler ran and produced result

    // Moves a queued send to running; false when it was already abandoned.
    bool Start() {
        std::lock_guard<std::mutex> lock(mutex);
        if (phase != kQueued) return false;
        phase = kRunning;
        return true;
    }
    void Finish(LRESULT value, bool byHandler) {
        std::lock_guard<std::mutex> lock(mutex);
        if (phase == kDone) return;
        phase = kDone;
        result = value;
        handled = byHandler;
        cv.notify_all();
    }
    // Ends a send that has not started (its window went away); one already running finishes normally.
    void Abandon() {
        std::lock_guard<std::mutex> lock(mutex);
        if (phase != kQueued) return;
        phase = kDone;
        result = 0;
        cv.notify_all();
    }
};

// Lives inside the queued closure: if the dispatcher destroys the closure without running it (queue
// cleared, dispatcher gone, handler threw), the waiting sender is released.
struct SendGuard {
    explicit SendGuard(std::shared_ptr<SendState> s) : state(std::move(s)) {}
    ~SendGuard() { state->Finish(0, false); }
    std::shared_ptr<SendState> state;
};

struct Window {
    std::shared_ptr<Dispatcher> dispatcher;
    MessageHandler handler;
    std::mutex sendsMutex;
    bool alive = true;  // guarded by sendsMutex; also read through aliveFlag without it
    std::atomic<bool> aliveFlag{true};
    std::vector<std::weak_ptr<SendState>> sends;

    bool IsAlive() const { return aliveFlag.load(std::memory_order_acquire); }
};

std::mutex g_windowsMutex;
std::unordered_map<WindowHandle, std::shared_ptr<Window>> g_windows;
// Starts well away from 0 and small integers so a stray int is unlikely to name a window.
WindowHandle g_nextHandle = 0x10000;

std::shared_ptr<Window> FindWindow(WindowHandle hwnd) {
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    auto it = g_windows.find(hwnd);
    return it == g_windows.end() ? nullptr : it->second;
}

// Queues a send on the window's owner thread; nullptr when the window is already gone.
std::shared_ptr<SendState> QueueSend(const std::shared_ptr<Window>& window, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto state = std::make_shared<SendState>();
    {
        std::lock_guard<std::mutex> lock(window->sendsMutex);
        if (!window->alive) return nullptr;
        std::vector<std::weak_ptr<SendState>> live;
        for (auto& weak : window->sends)
            if (!weak.expired()) live.push_back(std::move(weak));
        live.push_back(state);
        window->sends.swap(live);
    }
    auto guard = std::make_shared<SendGuard>(state);
    std::weak_ptr<Window> weak = window;
    window->dispatcher->Dispatch([weak, guard, msg, wParam, lParam] {
        SendState& s = *guard->state;
        if (!s.Start()) return;
        auto target = weak.lock();
        if (!target || !target->IsAlive()) return;  // the guard answers 0
        s.Finish(target->handler(msg, wParam, lParam), true);
    });
    return state;
}

}  // namespace

WindowHandle RegisterWindow(std::shared_ptr<Dispatcher> dispatcher, MessageHandler handler) {
    if (!dispatcher || !handler) return 0;
    auto window = std::make_shared<Window>();
    window->dispatcher = std::move(dispatcher);
    window->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(g_windowsMutex);
    WindowHandle hwnd = g_nextHandle++;
    g_windows.emplace(hwnd, std::move(window));
    return hwnd;
}

void UnregisterWindow(WindowHandle hwnd) {
    std::shared_ptr<Window> window;
    {
        std::lock_guard<std::mutex> lock(g_windowsMutex);
        auto it = g_windows.find(hwnd);
        if (it == g_windows.end()) return;
        window = std::move(it->second);
        g_windows.erase(it);
    }
    std::vector<std::weak_ptr<SendState>> sends;
    {
        std::lock_guard<std::mutex> lock(window->sendsMutex);
        window->alive = false;
        window->aliveFlag.store(false, std::memory_order_release);
        sends.swap(window->sends);
    }
    for (auto& weak : sends)
        if (auto state = weak.lock()) state->Abandon();
}

bool IsWindow(WindowHandle hwnd) { return hwnd != 0 && FindWindow(hwnd) != nullptr; }

bool PostMessage(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindow(hwnd);
    if (!window) return false;
    // The closure holds the window weakly: a queue that is never pumped keeps no window alive.
    std::weak_ptr<Window> weak = window;
    window->dispatcher->Dispatch([weak, msg, wParam, lParam] {
        auto target = weak.lock();
        if (target && target->IsAlive()) target->handler(msg, wParam, lParam);
    });
    return true;
}

bool PostMessageOwned(WindowHandle hwnd, UINT msg, std::shared_ptr<void> payload, LPARAM lParam) {
    auto window = FindWindow(hwnd);
    if (!window) return false;
    std::weak_ptr<Window> weak = window;
    // The closure owns the payload: run or dropped, the payload goes with it.
    window->dispatcher->Dispatch([weak, msg, payload = std::move(payload), lParam] {
        auto target = weak.lock();
        if (target && target->IsAlive()) target->handler(msg, reinterpret_cast<WPARAM>(payload.get()), lParam);
    });
    return true;
}

LRESULT SendMessage(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto window = FindWindow(hwnd);
    if (!window) return 0;
    // On the owner thread a queued send would wait for itself.
    if (window->dispatcher->IsOwnerThread()) return window->handler(msg, wParam, lParam);
    auto state = QueueSend(window, msg, wParam, lParam);
    if (!state) return 0;
    window.reset();
    std::unique_lock<std::mutex> lock(state->mutex);
    state->cv.wait(lock, [&] { return state->phase == SendState::kDone; });
    return state->result;
}

bool SendMessageTimeout(WindowHandle hwnd, UINT msg, WPARAM wParam, LPARAM lParam, int timeoutMs, LRESULT* result) {
    auto window = FindWindow(hwnd);
    if (!window) return false;
    if (window->dispatcher->IsOwnerThread()) {
        LRESULT value = window->handler(msg, wParam, lParam);
        if (result) *result = value;
        return true;
    }
    auto state = QueueSend(window, msg, wParam, lParam);
    if (!state) return false;
    window.reset();
    std::unique_lock<std::mutex> lock(state->mutex);
    bool done = state->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                                   [&] { return state->phase == SendState::kDone; });
    if (!done) {
        if (state->phase == SendState::kQueued) state->phase = SendState::kDone;  // never delivered late
        return false;
    }
    if (!state->handled) return false;  // answered because the window went away
    if (result) *result = state->result;
    return true;
}

ManualDispatcher::ManualDispatcher() : owner_(std::this_thread::get_id()) {}

void ManualDispatcher::Dispatch(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_all();
}

bool ManualDispatcher::IsOwnerThread() const { return std::this_thread::get_id() == owner_; }

std::size_t ManualDispatcher::Pump() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (queue_.empty()) break;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
        ++ran;
    }
    return ran;
}

std::size_t ManualDispatcher::PumpFor(int timeoutMs) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [&] { return !queue_.empty(); });
    }
    return Pump();
}

std::size_t ManualDispatcher::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void ManualDispatcher::Clear() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        dropped.swap(queue_);
    }
    // Destroyed outside the lock: dropping a send releases its waiting caller.
}

}  // namespace platform
