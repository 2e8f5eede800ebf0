// The index-queue thread other layers share: order, pushes from the callable itself, and stopping.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include "net/CEventQueueThread.h"

using namespace std::chrono_literals;

TEST(EventQueue, IndexesFromSeveralThreadsAreAllHandledInTheirPushOrder) {
    CEventQueueThread queue;
    std::mutex lock;
    std::vector<int> seen;
    // Start takes two numbers and the callable. They appear as the 7_0_ prefix of the event name
    // checked below.
    ASSERT_TRUE(queue.Start(7, 0, [&](std::int32_t index) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(index);
        return true;
    }));
    EXPECT_FALSE(queue.Start(7, 0, [](std::int32_t) { return true; })) << "started once";
    EXPECT_TRUE(std::regex_match(queue.EventName(),
                                 std::regex("7_0_[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << queue.EventName();
    std::vector<std::thread> threads;
    // Four pushers push 500 each, 2000 in all. The index t*1000+i keeps the pusher in index/1000.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) queue.Push(t * 1000 + i);
        });
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(queue.WaitIdle(5s));
    ASSERT_EQ(seen.size(), 2000u);
    // Each pusher's indexes keep their order.
    for (int t = 0; t < 4; ++t) {
        int last = -1;
        // One pusher's indexes must arrive in increasing order, even though the pushers
        // interleave.
        for (int index : seen)
            if (index / 1000 == t) {
                EXPECT_GT(index, last);
                last = index;
            }
    }
}

TEST(EventQueue, TheCallableMayPushAndAStoppedQueueEnds) {
    CEventQueueThread queue;
    std::atomic<int> handled{0};
    // Each call below 100 pushes the next index, so Push(0) leads to indexes 0 through 100, which
    // is 101 calls.
    queue.Start(0, 0, [&](std::int32_t index) {
        ++handled;
        if (index < 100) queue.Push(index + 1);
        return true;
    });
    queue.Push(0);
    ASSERT_TRUE(queue.WaitIdle(5s));
    EXPECT_EQ(handled.load(), 101);
    queue.Stop();
    EXPECT_FALSE(queue.IsRunning());
    // A push after Stop is not handled. The 20 ms sleep would give a running thread time to handle
    // it.
    queue.Push(5);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(handled.load(), 101);
}
