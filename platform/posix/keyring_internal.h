#pragma once
// The parts of the Secret Service keyring that tests replace: what one call does, and how long the caller waits.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/keyring.h"

typedef struct _GCancellable GCancellable;

namespace platform {

struct KeyringRequest {
    enum Kind { kProbe, kStore, kLookup, kRemove };
    Kind kind = kProbe;
    std::string account;
    std::string secret;  // kStore only
};

// Performs one request on the keyring's call thread; a lookup puts what it found in *found. The request and
// everything else the call uses belong to the call: the caller may have given up and gone meanwhile.
using KeyringPerform =
    std::function<bool(const KeyringRequest& request, GCancellable* cancellable, std::string* found)>;

// A keyring whose every call runs perform on a thread of its own (with an alternate signal stack) and is
// cancelled after limit; from then on the keyring counts as absent.
std::shared_ptr<Keyring> MakeThreadedKeyring(KeyringPerform perform, std::chrono::milliseconds limit);

}  // namespace platform
