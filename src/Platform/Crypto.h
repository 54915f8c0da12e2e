#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::platform::crypto {

using SHA256Digest = std::array<std::uint8_t, 32>;

/// HMAC-SHA256 of the message under the key (any key length).
SHA256Digest hmacSHA256(std::string_view key, std::string_view message);

/// Whether two byte strings are equal; for equal lengths the time taken does not depend on
/// where they differ, so a secret compared with a guess leaks nothing through timing.
bool constantTimeEqual(std::string_view a, std::string_view b);

/// SHA-256 over data given in pieces.
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(const SHA256&) = delete;
    SHA256& operator=(const SHA256&) = delete;
    void update(std::string_view bytes);
    SHA256Digest finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

/// ECDSA over P-256 with SHA-256 of the message, signed with the private key in PEM text (PKCS#8
/// or SEC1). The signature in its raw 64-byte form, r then s; nothing when the key is not a
/// P-256 private key or signing fails.
std::optional<std::string> signES256(std::string_view privateKeyPEM, std::string_view message);

/// Base64 of the bytes (standard alphabet, with "=" padding).
std::string base64(std::string_view bytes);
/// The bytes of Base64 text (standard alphabet; padding optional); nothing when malformed.
std::optional<std::string> base64Decoded(std::string_view text);

} // namespace ulmar::platform::crypto
