/*
 * Stores and checks secrets with PBKDF2-HMAC-SHA256 over a fresh 16-byte salt. Random hex text and
 * random integers come from the same OpenSSL generator. VerifyPassword derives the key again with
 * the stored salt and iteration count, then compares the two keys in constant time.
 */
#include "Password.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

namespace lhdev {

namespace {

std::string Derive(std::string_view password, const std::string& salt, int iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          iterations, EVP_sha256(), static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        // An empty result marks the failure, and VerifyPassword refuses it because it is not 32
        // bytes long.
        return {};
    }
    return out;
}

std::string RandomBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        // A failing generator throws rather than returning predictable bytes.
        throw std::runtime_error("no secure random source");
    }
    return out;
}

}  // namespace

PasswordHash HashPassword(std::string_view password, int iterations) {
    PasswordHash h;
    h.salt = RandomBytes(16);
    h.iterations = iterations;
    h.hash = Derive(password, h.salt, iterations);
    return h;
}

bool VerifyPassword(std::string_view password, const PasswordHash& stored) {
    // Records with a wrong hash length or no iteration count fail before any key is derived.
    if (stored.hash.size() != 32 || stored.iterations <= 0) return false;
    std::string candidate = Derive(password, stored.salt, stored.iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not reveal how
    // much of the hash matched.
    return candidate.size() == stored.hash.size() &&
           CRYPTO_memcmp(candidate.data(), stored.hash.data(), candidate.size()) == 0;
}

std::string RandomHex(size_t bytes) {
    static const char* hex = "0123456789abcdef";
    std::string raw = RandomBytes(bytes), out;
    out.reserve(bytes * 2);
    for (unsigned char c : raw) {
        // Each byte becomes two lowercase digits, high nibble first: 0x3f gives "3f", so n bytes
        // give 2n characters.
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

int RandomInt(int low, int high) {
    // An empty or inverted range returns low without using the generator.
    if (high <= low) return low;
    std::string raw = RandomBytes(4);
    uint32_t v = 0;
    for (unsigned char c : raw) v = (v << 8) | c;
    // The four bytes are read big-endian into v. For the range [1, 6] the result is 1 + v % 6.
    return low + static_cast<int>(v % static_cast<uint32_t>(high - low + 1));
}

}  // namespace lhdev
