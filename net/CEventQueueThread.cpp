/*
 * Runs a queue's worker thread. Push appends under lock_ and sets signalled_; Run wakes, swaps out
 * the whole pending vector and calls the callable for each index with the lock released. busy_
 * marks a drain in progress: Push skips the signal then, because the drain loop checks pending_
 * again before going idle. idle_ is notified whenever a drain ends, which is what WaitIdle waits
 * on.
 */
#include "net/CEventQueueThread.h"

#include <cstdio>
#include <random>

#include "platform/thread.h"

std::string NewGuidText() {
    std::random_device device;
    std::mt19937_64 generator((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::uint64_t high = generator();
    std::uint64_t low = generator();
    high = (high & ~0xF000ULL) | 0x4000ULL;                       // version 4
    low = (low & 0x3FFFFFFFFFFFFFFFULL) | 0x8000000000000000ULL;  // variant 1
    char text[40];
    std::snprintf(text, sizeof text, "%08X-%04X-%04X-%04X-%012llX", static_cast<unsigned>(high >> 32),
                  static_cast<unsigned>((high >> 16) & 0xFFFF), static_cast<unsigned>(high & 0xFFFF),
                  static_cast<unsigned>(low >> 48), static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
    return text;
}

CEventQueueThread::~CEventQueueThread() { Stop(); }

// A stopped queue can be started again once Stop has joined its thread. After a Stop from the
// callable the thread stays joinable, so Start refuses.
bool CEventQueueThread::Start(int nameValue1, int nameValue2, Callable callable) {
    if (!callable) return false;
    std::lock_guard<std::mutex> lock(lock_);
    if (running_ || thread_.joinable()) return false;
    char name[128];
    std::snprintf(name, sizeof name, "%d_%d_%s", nameValue1, nameValue2, NewGuidText().c_str());
    eventName_ = name;
    callable_ = std::move(callable);
    running_ = true;
    thread_ = platform::StartThread([this] { Run(); });
    return true;
}

void CEventQueueThread::Push(std::int32_t index) {
    std::lock_guard<std::mutex> lock(lock_);
    pending_.push_back(index);
    // While busy_ is set no signal is needed: the drain loop takes the new index in its next
    // batch.
    if (!busy_) {
        signalled_ = true;
        event_.notify_one();
    }
}

void CEventQueueThread::Stop() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        running_ = false;
        // Setting signalled_ lets the wait predicate pass even with nothing pending, so the thread
        // wakes and sees running_ false.
        signalled_ = true;
        event_.notify_all();
    }
    // A thread cannot join itself, so a Stop from the worker thread skips the join.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CEventQueueThread::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (running_) {
        // The predicate also covers indexes pushed before the thread first waited.
        event_.wait(lock, [this] { return signalled_ || !pending_.empty(); });
        signalled_ = false;
        busy_ = true;
        // Take the whole vector; take it again when it refilled while the callable ran.
        while (running_ && !pending_.empty()) {
            std::vector<std::int32_t> batch;
            // Swapping leaves pending_ empty, so Pushes made while the batch runs collect in a
            // fresh vector.
            batch.swap(pending_);
            lock.unlock();
            for (std::int32_t index : batch) callable_(index);
            lock.lock();
        }
        busy_ = false;
        idle_.notify_all();
    }
    // Indexes left on exit are dropped, and idle_ is notified so WaitIdle callers return true.
    pending_.clear();
    busy_ = false;
    idle_.notify_all();
}

bool CEventQueueThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(lock_);
    return running_;
}

bool CEventQueueThread::IsBusy() const {
    std::lock_guard<std::mutex> lock(lock_);
    return busy_;
}

std::size_t CEventQueueThread::Pending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_.size();
}

bool CEventQueueThread::WaitIdle(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(lock_);
    return idle_.wait_for(lock, timeout, [this] { return !busy_ && pending_.empty(); });
}

std::string CEventQueueThread::EventName() const {
    std::lock_guard<std::mutex> lock(lock_);
    return eventName_;
}
