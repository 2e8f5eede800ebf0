// The keyring's call threads: a call that outlives its caller, and the signal stack it runs on.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/posix/keyring_internal.h"

using namespace platform;
using namespace std::chrono_literals;

namespace {

// A backend whose probe answers at once and whose other calls wait until the test lets them go, recording
// what they were asked and whether their thread had an alternate signal stack.
struct HeldBackend {
    std::mutex mu;
    std::condition_variable cv;
    bool released = false;
    std::vector<KeyringRequest> seen;
    std::vector<bool> signalStack;

    void Release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
    bool WaitSeen(std::size_t count) {
        std::unique_lock<std::mutex> lock(mu);
        return cv.wait_for(lock, 10s, [&] { return seen.size() >= count; });
    }
};

// The calls hold the backend too: a given-up call may finish after the test has moved on.
KeyringPerform PerformOn(std::shared_ptr<HeldBackend> backend) {
    return [backend](const KeyringRequest& request, GCancellable*, std::string* found) {
        stack_t current{};
        bool hasStack = sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
        std::unique_lock<std::mutex> lock(backend->mu);
        if (request.kind != KeyringRequest::kProbe) backend->cv.wait(lock, [&] { return backend->released; });
        backend->seen.push_back(request);
        backend->signalStack.push_back(hasStack);
        *found = "found";
        backend->cv.notify_all();
        return true;
    };
}

}  // namespace

TEST(Keyring, CallsGivenUpByTheirCallerStillUseWhatTheyWereGiven) {
    struct Case {
        const char* name;
        KeyringRequest::Kind kind;
    } cases[] = {
        {"store", KeyringRequest::kStore}, {"lookup", KeyringRequest::kLookup}, {"remove", KeyringRequest::kRemove}};
    for (const Case& c : cases) {
        auto backend = std::make_shared<HeldBackend>();
        std::shared_ptr<Keyring> keyring = MakeThreadedKeyring(PerformOn(backend), 100ms);
        ASSERT_TRUE(keyring->Available()) << c.name;
        {
            std::string account = "account-of-some-length-" + std::string(c.name);
            std::string secret(48, 's');
            std::string out = "untouched";
            bool ok = c.kind == KeyringRequest::kStore    ? keyring->Store(account, secret)
                      : c.kind == KeyringRequest::kLookup ? keyring->Lookup(account, &out)
                                                          : keyring->Remove(account);
            EXPECT_FALSE(ok) << c.name << ": the call was given up";
            EXPECT_EQ(out, "untouched") << c.name;
            // The caller's strings change and go before the call gets to run.
            account.assign(account.size(), 'X');
            secret.assign(secret.size(), 'X');
        }
        backend->Release();
        ASSERT_TRUE(backend->WaitSeen(2)) << c.name;
        std::lock_guard<std::mutex> lock(backend->mu);
        EXPECT_EQ(backend->seen[1].kind, c.kind) << c.name;
        EXPECT_EQ(backend->seen[1].account, "account-of-some-length-" + std::string(c.name));
        EXPECT_EQ(backend->seen[1].secret, c.kind == KeyringRequest::kStore ? std::string(48, 's') : "") << c.name;
        EXPECT_FALSE(keyring->Available()) << c.name << ": a keyring that stopped answering counts as absent";
    }
}

TEST(Keyring, CallsRunOnThreadsWithAnAlternateSignalStack) {
    auto backend = std::make_shared<HeldBackend>();
    backend->Release();
    std::shared_ptr<Keyring> keyring = MakeThreadedKeyring(PerformOn(backend), 10s);
    ASSERT_TRUE(keyring->Available());
    std::string secret;
    ASSERT_TRUE(keyring->Lookup("bob", &secret));
    EXPECT_EQ(secret, "found");
    ASSERT_TRUE(keyring->Store("bob", std::string(64, 'p')));
    std::lock_guard<std::mutex> lock(backend->mu);
    ASSERT_EQ(backend->seen.size(), 3u);
    EXPECT_EQ(backend->seen[2].secret, std::string(64, 'p')) << "stored whole";
    for (bool hasStack : backend->signalStack) EXPECT_TRUE(hasStack);
}
