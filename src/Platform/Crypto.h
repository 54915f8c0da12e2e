#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace ulmar::platform::crypto {

using SHA256Digest = std::array<std::uint8_t, 32>;

/// HMAC-SHA256 of the message under the key (any key length).
SHA256Digest hmacSHA256(std::string_view key, std::string_view message);

/// Whether two byte strings are equal; for equal lengths the time taken does not depend on
/// where they differ, so a secret compared with a guess leaks nothing through timing.
bool constantTimeEqual(std::string_view a, std::string_view b);

} // namespace ulmar::platform::crypto
