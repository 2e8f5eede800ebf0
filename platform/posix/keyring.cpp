#include "platform/keyring.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/trace.h"

namespace platform {
namespace {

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

constexpr auto kAnswerLimit = std::chrono::seconds(2);

// One call on a thread of its own, so a keyring that never answers cannot hold the caller: after the limit
// the call is cancelled and left to end by itself.
struct Call {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool ok = false;
    std::string value;
    GCancellable* cancellable = g_cancellable_new();
    ~Call() { g_object_unref(cancellable); }
};

bool RunWithLimit(const std::function<bool(GCancellable*, std::string*)>& body, std::string* value) {
    auto call = std::make_shared<Call>();
    std::thread([call, body] {
        std::string out;
        bool ok = body(call->cancellable, &out);
        std::lock_guard<std::mutex> lock(call->mutex);
        call->finished = true;
        call->ok = ok;
        call->value = out;
        call->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(call->mutex);
    if (!call->done.wait_for(lock, kAnswerLimit, [&] { return call->finished; })) {
        g_cancellable_cancel(call->cancellable);
        throw std::runtime_error("no answer");
    }
    if (value) *value = call->value;
    return call->ok;
}

class SecretServiceKeyring : public Keyring {
  public:
    bool Available() override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (probed_) return available_;
        probed_ = true;
        try {
            // A lookup of an account nobody has tells whether a service answers at all.
            available_ = RunWithLimit(
                [](GCancellable* cancellable, std::string*) {
                    GError* error = nullptr;
                    gchar* found = secret_password_lookup_sync(HistorySchema(), cancellable, &error, "account",
                                                               "lanternhall-probe", nullptr);
                    if (found) secret_password_free(found);
                    bool ok = error == nullptr;
                    if (error) {
                        Trace(std::string("keyring: ") + error->message);
                        g_error_free(error);
                    }
                    return ok;
                },
                nullptr);
        } catch (const std::exception&) {
            available_ = false;
        }
        if (!available_) Trace("keyring: none answered; passwords are not remembered");
        return available_;
    }

    bool Store(const std::string& account, const std::string& secret) override {
        if (!Available()) return false;
        return Guarded([&](GCancellable* cancellable, std::string*) {
            GError* error = nullptr;
            std::string label = "lanternhall login " + account;
            gboolean ok =
                secret_password_store_sync(HistorySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           cancellable, &error, "account", account.c_str(), nullptr);
            if (error) g_error_free(error);
            return ok != FALSE;
        });
    }

    bool Lookup(const std::string& account, std::string* secret) override {
        if (!Available()) return false;
        std::string value;
        bool ok = Guarded(
            [&](GCancellable* cancellable, std::string* out) {
                GError* error = nullptr;
                gchar* found = secret_password_lookup_sync(HistorySchema(), cancellable, &error, "account",
                                                           account.c_str(), nullptr);
                if (error) g_error_free(error);
                if (!found) return false;
                *out = found;
                secret_password_free(found);
                return true;
            },
            &value);
        if (ok && secret) *secret = value;
        return ok;
    }

    bool Remove(const std::string& account) override {
        if (!Available()) return false;
        return Guarded([&](GCancellable* cancellable, std::string*) {
            GError* error = nullptr;
            gboolean ok =
                secret_password_clear_sync(HistorySchema(), cancellable, &error, "account", account.c_str(), nullptr);
            if (error) g_error_free(error);
            return ok != FALSE;
        });
    }

  private:
    bool Guarded(const std::function<bool(GCancellable*, std::string*)>& body, std::string* value = nullptr) {
        try {
            return RunWithLimit(body, value);
        } catch (const std::exception&) {
            std::lock_guard<std::mutex> lock(mutex_);
            available_ = false;  // it stopped answering: carry on without it
            return false;
        }
    }

    std::mutex mutex_;
    bool probed_ = false;
    bool available_ = false;
};

}  // namespace

std::shared_ptr<Keyring> SystemKeyring() {
    static std::shared_ptr<Keyring> keyring = std::make_shared<SecretServiceKeyring>();
    return keyring;
}

}  // namespace platform
