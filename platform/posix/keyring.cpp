/*
 * Stores, looks up and removes per-account secrets in the Secret Service through libsecret,
 * running every call on a detached thread that the caller waits on for a limited time.
 * SystemKeyring builds one process-wide ThreadedKeyring around PerformWithSecretService with a
 * 2000 ms limit. Each public method first calls Available, which probes the service once and
 * caches the answer under mutex_. When a call outlives the limit, RunWithLimit throws, and
 * ThreadedKeyring turns that into false and treats the keyring as absent for every later call.
 */
#include "platform/keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/posix/keyring_internal.h"
#include "platform/thread.h"
#include "platform/trace.h"

namespace platform {
namespace {

// Items are matched by one string attribute, "account"; the attribute list ends with a null-named
// entry. The schema is static, so its pointer stays valid for threads still running after their
// caller gave up.
const SecretSchema* HistorySchema() {
    static const SecretSchema schema = {
        "org.lanternhall.LoginHistory",
        SECRET_SCHEMA_NONE,
        {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

constexpr auto kAnswerLimit = std::chrono::milliseconds(2000);

// Picks the synchronous libsecret call for the request kind and passes cancellable so RunWithLimit
// can abort it. A probe succeeds when no GError came back, a lookup only when a secret was found
// (otherwise *found is untouched), store and remove when libsecret reports success.
bool PerformWithSecretService(const KeyringRequest& request, GCancellable* cancellable, std::string* found) {
    GError* error = nullptr;
    bool ok = false;
    switch (request.kind) {
        case KeyringRequest::kProbe:
        case KeyringRequest::kLookup: {
            gchar* secret = secret_password_lookup_sync(HistorySchema(), cancellable, &error, "account",
                                                        request.account.c_str(), nullptr);
            if (request.kind == KeyringRequest::kProbe) {
                // A lookup of an account nobody has tells whether a service answers at all.
                ok = error == nullptr;
            } else if (secret) {
                *found = secret;
                ok = true;
            }
            // Freed in both the probe and the lookup case, after its text has been copied into
            // *found.
            if (secret) secret_password_free(secret);
            break;
        }
        case KeyringRequest::kStore: {
            std::string label = "lanternhall login " + request.account;
            ok = secret_password_store_sync(HistorySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                            request.secret.c_str(), cancellable, &error, "account",
                                            request.account.c_str(), nullptr) != FALSE;
            break;
        }
        case KeyringRequest::kRemove:
            ok = secret_password_clear_sync(HistorySchema(), cancellable, &error, "account", request.account.c_str(),
                                            nullptr) != FALSE;
            break;
    }
    if (error) {
        // Only probe errors are traced; the GError is freed for every kind.
        if (request.kind == KeyringRequest::kProbe) Trace(std::string("keyring: ") + error->message);
        g_error_free(error);
    }
    return ok;
}

// One call on a thread of its own, so a keyring that never answers cannot hold the caller: after the limit
// the call is cancelled and left to end by itself. Everything the thread touches lives in the shared Call.
struct Call {
    KeyringRequest request;
    KeyringPerform perform;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    std::string value;
    GCancellable* cancellable = g_cancellable_new();
    ~Call() { g_object_unref(cancellable); }
};

// The request is moved into a Call shared with a detached worker. On timeout the cancellable is
// cancelled and "no answer" is thrown; the worker still holds its shared_ptr, so the Call and its
// cancellable live until the worker returns, and its late result is dropped.
bool RunWithLimit(KeyringRequest request, const KeyringPerform& perform, std::chrono::milliseconds limit,
                  std::string* value) {
    auto call = std::make_shared<Call>();
    call->request = std::move(request);
    call->perform = perform;
    StartThread([call] {
        std::string out;
        bool ok = call->perform(call->request, call->cancellable, &out);
        std::lock_guard<std::mutex> lock(call->mutex);
        call->finished = true;
        call->ok = ok;
        call->value = std::move(out);
        call->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(call->mutex);
    // The predicate covers a worker that finished before the wait began, and spurious wakeups.
    if (!call->done.wait_for(lock, limit, [&] { return call->finished; })) {
        g_cancellable_cancel(call->cancellable);
        throw std::runtime_error("no answer");
    }
    if (value) *value = call->value;
    return call->ok;
}

class ThreadedKeyring : public Keyring {
  public:
    ThreadedKeyring(KeyringPerform perform, std::chrono::milliseconds limit)
        : perform_(std::move(perform)), limit_(limit) {}

    // Only the first call probes. mutex_ is held during the probe, so concurrent callers wait for
    // it, up to the limit.
    bool Available() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (probed_) return available_;
        probed_ = true;
        try {
            // A lookup of an account that should not exist, which tests only whether the service
            // answers.
            available_ = RunWithLimit({KeyringRequest::kProbe, "lanternhall-probe", {}}, perform_, limit_, nullptr);
        } catch (const std::exception&) {
            available_ = false;
        }
        if (!available_) Trace("keyring: none answered; passwords are not remembered");
        return available_;
    }

    bool Store(const std::string& account, const std::string& secret) override {
        if (!Available()) return false;
        return Guarded({KeyringRequest::kStore, account, secret}, nullptr);
    }

    bool Lookup(const std::string& account, std::string* secret) override {
        if (!Available()) return false;
        std::string value;
        // The result goes to a local first, so *secret is left untouched when the lookup fails.
        bool ok = Guarded({KeyringRequest::kLookup, account, {}}, &value);
        if (ok && secret) *secret = value;
        return ok;
    }

    bool Remove(const std::string& account) override {
        if (!Available()) return false;
        return Guarded({KeyringRequest::kRemove, account, {}}, nullptr);
    }

  private:
    // A timeout sets available_ to false. probed_ stays true, so later calls return false at once
    // without starting threads and without probing again.
    bool Guarded(KeyringRequest request, std::string* value) {
        try {
            return RunWithLimit(std::move(request), perform_, limit_, value);
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> lock(mutex_);
            available_ = false;  // it stopped answering: carry on without it
            return false;
        }
    }

    const KeyringPerform perform_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    bool probed_ = false;
    bool available_ = false;
};

}  // namespace

std::shared_ptr<Keyring> MakeThreadedKeyring(KeyringPerform perform, std::chrono::milliseconds limit) {
    return std::make_shared<ThreadedKeyring>(std::move(perform), limit);
}

std::shared_ptr<Keyring> SystemKeyring() {
    // A function-local static, so the whole process shares one keyring and one probe result.
    static std::shared_ptr<Keyring> keyring = MakeThreadedKeyring(PerformWithSecretService, kAnswerLimit);
    return keyring;
}

}  // namespace platform
