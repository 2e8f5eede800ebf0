/*
 * Exercises the window-message layer: a window registered with a ManualDispatcher receives posted
 * and sent messages only when its owner thread pumps that dispatcher. TestWindow records each
 * wParam and the handling thread, and its handler returns msg + lParam so a send's result shows
 * the message really reached it. The tests cover per-sender ordering, blocking sends, sends on the
 * owner thread, dead handles, owned payload lifetimes, waiting senders released by unregistering
 * or clearing, timeouts, and an owner on a worker thread. PumpUntilReady bounds every wait on a
 * sender, so a broken dispatcher fails a test rather than hanging it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/message.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A window on the test thread that records what reaches it.
struct TestWindow {
    // Handed to RegisterWindow and pumped by the test thread, so the handler below always runs on
    // the test thread.
    std::shared_ptr<ManualDispatcher> dispatcher = std::make_shared<ManualDispatcher>();
    // wParam of each handled message in handling order; only the handler writes it, on the pumping
    // thread, so tests read it after pumping without a lock.
    std::vector<WPARAM> received;
    // Kept in step with received: entry n is the thread that handled message n.
    std::vector<std::thread::id> threads;
    // 0 until registration; the tests expect 0 never to be a live handle.
    WindowHandle hwnd = 0;

    TestWindow() {
        // The handler captures this, so a TestWindow must stay where it was built for as long as
        // it is registered.
        hwnd = RegisterWindow(dispatcher, [this](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
            received.push_back(wParam);
            threads.push_back(std::this_thread::get_id());
            // Returning msg + lParam lets a caller check that both values got through: message
            // 5124 with lParam 100 answers 5224.
            return static_cast<LRESULT>(msg) + lParam;
        });
    }
    // Unregistering here lets each test end with queued messages still pending and no handler left
    // holding a dead this.
    ~TestWindow() { UnregisterWindow(hwnd); }
};

// Pumps until the future is ready (or a generous limit passes, so a fault fails instead of hanging).
template <typename T>
bool PumpUntilReady(ManualDispatcher& dispatcher, std::future<T>& result) {
    // At most 2000 rounds of PumpFor(5); wait_for(0ms) only polls the future, so the loop never
    // blocks on it.
    for (int i = 0; i < 2000; ++i) {
        dispatcher.PumpFor(5);
        if (result.wait_for(0ms) == std::future_status::ready) return true;
    }
    return false;
}

// Three senders post 300 messages each; messages from different threads may interleave, but each
// thread's own order must survive.
TEST(MessageTest, PostsFromSeveralThreadsKeepEachThreadsOrder) {
    TestWindow window;
    constexpr int kThreads = 3, kPerThread = 300;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t)
        senders.emplace_back([&, t] {
            // wParam encodes sender and sequence as t * 10000 + i, so thread 2's fifth message
            // carries 20004.
            for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(PostMessage(window.hwnd, WM_USER + 1, t * 10000 + i, 0));
        });
    for (auto& s : senders) s.join();
    EXPECT_EQ(window.received.size(), 0u) << "posting must not run the handler on the sender's thread";
    // Pump returns how many messages it handled; all 900 must have been queued.
    EXPECT_EQ(window.dispatcher->Pump(), static_cast<std::size_t>(kThreads * kPerThread));

    // next[t] is the sequence number expected next from thread t.
    std::vector<int> next(kThreads, 0);
    for (WPARAM w : window.received) {
        // Decoding 20004 gives t = 2 and i = 4, which must equal next[2] before it is bumped.
        int t = static_cast<int>(w / 10000), i = static_cast<int>(w % 10000);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
    for (auto id : window.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

// A send from another thread must block until the owner pumps and then hand back the handler's
// result.
TEST(MessageTest, SendBlocksUntilTheOwnerThreadHandledIt) {
    TestWindow window;
    std::atomic<bool> returned{false};
    auto result = std::async(std::launch::async, [&] {
        LRESULT r = SendMessage(window.hwnd, 5124, 7, 100);
        returned = true;
        return r;
    });
    // The pause gives a non-blocking SendMessage time to return early and so fail the next check.
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned) << "SendMessage returned before the owner handled the message";
    EXPECT_TRUE(window.received.empty());
    ASSERT_TRUE(PumpUntilReady(*window.dispatcher, result));
    EXPECT_EQ(result.get(), 5124 + 100);
    ASSERT_EQ(window.received, std::vector<WPARAM>{7});
    EXPECT_EQ(window.threads[0], std::this_thread::get_id());
}

// One worker mixes posts and sends; a send must not overtake a post queued before it.
TEST(MessageTest, SendsAndPostsArriveInOrder) {
    TestWindow window;
    std::thread worker([&] {
        PostMessage(window.hwnd, WM_USER, 1, 0);
        SendMessage(window.hwnd, WM_USER, 2, 0);
        PostMessage(window.hwnd, WM_USER, 3, 0);
        SendMessage(window.hwnd, WM_USER, 4, 0);
    });
    // The worker blocks inside each SendMessage until a pump runs, so the test pumps first and
    // joins afterwards; joining first would deadlock.
    for (int i = 0; i < 2000 && window.received.size() < 4; ++i) window.dispatcher->PumpFor(5);
    worker.join();
    EXPECT_EQ(window.received, (std::vector<WPARAM>{1, 2, 3, 4}));
}

// On the owner thread a send runs the handler directly: 10 + 5 gives 15 and nothing is queued.
TEST(MessageTest, SendOnTheOwnerThreadRunsAtOnce) {
    TestWindow window;
    EXPECT_EQ(SendMessage(window.hwnd, 10, 1, 5), 15);
    EXPECT_EQ(window.received, std::vector<WPARAM>{1});
    EXPECT_EQ(window.dispatcher->Pending(), 0u);

    // A handler may send to its own window while it handles a message.
    WindowHandle self = 0;
    auto dispatcher = std::make_shared<ManualDispatcher>();
    self = RegisterWindow(dispatcher, [&](UINT msg, WPARAM, LPARAM) -> LRESULT {
        // Reentrant case: message 1 sends message 2 to the same window, which answers 41, so the
        // outer send returns 42; self is captured by reference and already set when the first send
        // runs.
        return msg == 1 ? SendMessage(self, 2, 0, 0) + 1 : 41;
    });
    EXPECT_EQ(SendMessage(self, 1, 0, 0), 42);
    UnregisterWindow(self);
}

// After unregistering, queued messages are dropped and every call on the old handle fails quietly.
TEST(MessageTest, DeadHandlesAreDroppedWithoutHarm) {
    TestWindow window;
    EXPECT_TRUE(PostMessage(window.hwnd, WM_USER, 1, 0));
    EXPECT_TRUE(PostMessage(window.hwnd, WM_USER, 2, 0));
    WindowHandle dead = window.hwnd;
    UnregisterWindow(dead);
    UnregisterWindow(dead);  // twice is harmless
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(PostMessage(dead, WM_USER, 3, 0));
    // A send to a dead handle answers 0 at once, from the owner thread and, on the next line, from
    // another thread where nobody pumps.
    EXPECT_EQ(SendMessage(dead, WM_USER, 4, 0), 0);
    std::thread([&] { EXPECT_EQ(SendMessage(dead, WM_USER, 5, 0), 0); }).join();
    // This pump would deliver messages 1 and 2 if unregistering had left them queued.
    window.dispatcher->Pump();
    EXPECT_TRUE(window.received.empty()) << "messages queued before unregistering must be dropped";

    EXPECT_FALSE(IsWindow(0));
    EXPECT_FALSE(PostMessage(0, WM_USER, 0, 0));
    EXPECT_EQ(SendMessage(12345678, WM_USER, 0, 0), 0);
    // A null dispatcher makes registration fail with handle 0.
    EXPECT_EQ(RegisterWindow(nullptr, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; }), 0u);

    // A new window never gets an old handle back.
    TestWindow next;
    EXPECT_NE(next.hwnd, dead);
}

// A payload posted through PostMessageOwned must live until its handler returns and be released on
// every path: after handling, when dropped by an unregistered window, when the post is refused,
// and when the queue is cleared.
TEST(MessageTest, OwnedPayloadsAreFreedAfterTheHandlerOrWhenDropped) {
    struct Packet {
        explicit Packet(std::atomic<int>* f) : freed(f) {}
        // Each destruction bumps the shared counter, so freed counts payloads released so far.
        ~Packet() { ++*freed; }
        std::atomic<int>* freed;
        int value = 42;
    };
    std::atomic<int> freed{0};
    int seenValue = 0;
    int freedWhileHandling = -1;
    auto dispatcher = std::make_shared<ManualDispatcher>();
    WindowHandle hwnd = RegisterWindow(dispatcher, [&](UINT, WPARAM wParam, LPARAM) -> LRESULT {
        // The handler sees the payload as a raw pointer in wParam.
        seenValue = reinterpret_cast<Packet*>(wParam)->value;
        // Taken inside the handler to show the payload was still alive while it ran.
        freedWhileHandling = freed;
        return 0;
    });
    ASSERT_TRUE(PostMessageOwned(hwnd, WM_USER, std::make_shared<Packet>(&freed), 0));
    EXPECT_EQ(0, freed);
    dispatcher->Pump();
    EXPECT_EQ(42, seenValue);
    EXPECT_EQ(0, freedWhileHandling);
    EXPECT_EQ(1, freed);

    // The owner closed before the message ran: dropped silently, the payload still freed.
    ASSERT_TRUE(PostMessageOwned(hwnd, WM_USER, std::make_shared<Packet>(&freed), 0));
    UnregisterWindow(hwnd);
    dispatcher->Pump();
    EXPECT_EQ(2, freed);
    // A refused post still releases its payload, which takes freed from 2 to 3.
    EXPECT_FALSE(PostMessageOwned(hwnd, WM_USER, std::make_shared<Packet>(&freed), 0));
    EXPECT_EQ(3, freed);

    // A queue that is cleared frees what it held.
    WindowHandle other = RegisterWindow(dispatcher, [](UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_TRUE(PostMessageOwned(other, WM_USER, std::make_shared<Packet>(&freed), 0));
    dispatcher->Clear();
    EXPECT_EQ(4, freed);
    UnregisterWindow(other);
}

// A sender waiting on a window must be released with 0 when the window is unregistered before the
// message is handled.
TEST(MessageTest, UnregisteringReleasesAWaitingSend) {
    TestWindow window;
    auto result = std::async(std::launch::async, [&] { return SendMessage(window.hwnd, 1, 1, 1); });
    while (window.dispatcher->Pending() == 0) std::this_thread::sleep_for(1ms);
    UnregisterWindow(window.hwnd);
    bool released = result.wait_for(5s) == std::future_status::ready;
    window.dispatcher->Pump();  // frees a stuck sender so a failure does not hang the run
    EXPECT_TRUE(released) << "SendMessage kept waiting on a dead window";
    // A released send answers 0, the same as a send to a dead handle.
    EXPECT_EQ(result.get(), 0);
    EXPECT_TRUE(window.received.empty());
}

// Clearing the queue must release a sender whose message it held.
TEST(MessageTest, DroppedQueueReleasesAWaitingSend) {
    TestWindow window;
    auto result = std::async(std::launch::async, [&] { return SendMessage(window.hwnd, 1, 1, 1); });
    while (window.dispatcher->Pending() == 0) std::this_thread::sleep_for(1ms);
    window.dispatcher->Clear();
    bool released = result.wait_for(5s) == std::future_status::ready;
    // If the send is still stuck, unregistering releases it the way the test above checks, so
    // get() below cannot hang.
    if (!released) UnregisterWindow(window.hwnd);
    EXPECT_TRUE(released) << "SendMessage kept waiting on a dropped message";
    EXPECT_EQ(result.get(), 0);
}

// The handler unregisters its own window mid-send; the waiting sender must still get its 77.
TEST(MessageTest, HandlerThatUnregistersItsWindowStillAnswersTheSend) {
    auto dispatcher = std::make_shared<ManualDispatcher>();
    WindowHandle hwnd = 0;
    hwnd = RegisterWindow(dispatcher, [&](UINT, WPARAM, LPARAM) -> LRESULT {
        UnregisterWindow(hwnd);
        return 77;
    });
    auto result = std::async(std::launch::async, [&] { return SendMessage(hwnd, 1, 0, 0); });
    ASSERT_TRUE(PumpUntilReady(*dispatcher, result));
    EXPECT_EQ(result.get(), 77);
    EXPECT_FALSE(IsWindow(hwnd));
}

// A timed-out send reports false and must not be handled later; a send with time to spare reports
// the handler's value.
TEST(MessageTest, SendMessageTimeout) {
    TestWindow window;
    LRESULT value = -1;
    std::thread([&] {
        EXPECT_FALSE(SendMessageTimeout(window.hwnd, 1, 1, 1, 30, &value)) << "nobody pumps, so it must time out";
    }).join();
    // The timed-out message is still queued; the pump below must discard it without running the
    // handler.
    EXPECT_EQ(window.dispatcher->Pending(), 1u);
    window.dispatcher->Pump();
    EXPECT_TRUE(window.received.empty()) << "a timed-out send must not be delivered late";

    auto result = std::async(std::launch::async, [&] {
        LRESULT r = -1;
        // The answer for message 3 with lParam 4 lands in r as 7.
        bool ok = SendMessageTimeout(window.hwnd, 3, 9, 4, 5000, &r);
        return ok ? r : -1;
    });
    ASSERT_TRUE(PumpUntilReady(*window.dispatcher, result));
    EXPECT_EQ(result.get(), 7);
    EXPECT_FALSE(SendMessageTimeout(0, 1, 1, 1, 10, &value));
}

// The window lives on a worker thread with its own dispatcher; the main thread sends and posts to
// it.
TEST(MessageTest, WindowsOnAWorkerThreadReceiveFromTheMainThread) {
    std::promise<WindowHandle> made;
    std::atomic<bool> quit{false};
    std::thread owner([&] {
        auto dispatcher = std::make_shared<ManualDispatcher>();
        WindowHandle hwnd = RegisterWindow(dispatcher, [&](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
            if (msg == 2) quit = true;
            return static_cast<LRESULT>(wParam) * 2;
        });
        // The promise hands the handle over only once registration has finished.
        made.set_value(hwnd);
        while (!quit) dispatcher->PumpFor(5);
        UnregisterWindow(hwnd);
    });
    WindowHandle hwnd = made.get_future().get();
    // Blocks the main thread until the worker's pump handles message 1 and answers 21 * 2.
    EXPECT_EQ(SendMessage(hwnd, 1, 21, 0), 42);
    // Message 2 sets quit, so the worker's loop ends and it unregisters the window before exiting.
    EXPECT_TRUE(PostMessage(hwnd, 2, 0, 0));
    owner.join();
    EXPECT_FALSE(IsWindow(hwnd));
}

}  // namespace
