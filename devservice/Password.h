// Password storage: PBKDF2-HMAC-SHA256 with a random salt per secret; only salt and hash are kept.
#pragma once

#include <string>
#include <string_view>

namespace lhdev {

struct PasswordHash {
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes
    int iterations = 0;
};

PasswordHash HashPassword(std::string_view password, int iterations = 20000);
bool VerifyPassword(std::string_view password, const PasswordHash& stored);

// Hex text of `bytes` random bytes from the system's secure generator (ids, tokens).
std::string RandomHex(size_t bytes);
// A random number in [low, high] from the same generator.
int RandomInt(int low, int high);

}  // namespace lhdev
