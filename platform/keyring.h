#pragma once
// The system keyring (a Secret Service on the session bus) for secrets the program remembers, such as the
// passwords of the login history. When no keyring answers, nothing is stored and callers carry on without it.

#include <memory>
#include <string>

namespace platform {

class Keyring {
  public:
    virtual ~Keyring() = default;
    // True when a keyring answered; decided once, within about two seconds.
    virtual bool Available() = 0;
    virtual bool Store(const std::string& account, const std::string& secret) = 0;
    // False when there is no secret for the account (or no keyring).
    virtual bool Lookup(const std::string& account, std::string* secret) = 0;
    virtual bool Remove(const std::string& account) = 0;
};

// The keyring of the session, created on first use. A call that gets no answer within the time limit is
// cancelled and the keyring counts as absent from then on.
std::shared_ptr<Keyring> SystemKeyring();

}  // namespace platform
