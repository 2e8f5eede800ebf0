#pragma once
// SHA-256 and HMAC-SHA-256, enough to derive application-specific ids without a crypto library.

#include <array>
#include <cstdint>
#include <string>

namespace platform {

std::array<std::uint8_t, 32> Sha256(const std::string& data);
std::array<std::uint8_t, 32> HmacSha256(const std::string& key, const std::string& message);

}  // namespace platform
