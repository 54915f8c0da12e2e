#pragma once

#include <array>
#include <cstddef>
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

/// ChaCha20-Poly1305 (RFC 8439) with a 32-byte key and a 12-byte nonce. A box is the combined
/// layout: the nonce, the ciphertext (as long as the plaintext), then the 16-byte tag.
inline constexpr std::size_t chaChaPolyKeySize = 32;
inline constexpr std::size_t chaChaPolyNonceSize = 12;
inline constexpr std::size_t chaChaPolyTagSize = 16;

/// Seals the plaintext into a box; nothing for a key or nonce of the wrong size.
std::optional<std::string> chaChaPolySeal(std::string_view key, std::string_view nonce,
                                          std::string_view plaintext,
                                          std::string_view associatedData = {});

/// The plaintext of a box, or nothing when the key has the wrong size, the box is shorter than
/// a nonce and a tag, or the tag does not match (no byte of an unverified plaintext comes out).
std::optional<std::string> chaChaPolyOpen(std::string_view key, std::string_view box,
                                          std::string_view associatedData = {});

/// Standard Base64 (RFC 4648, section 4) with "=" padding and no line breaks.
std::string base64Encode(std::string_view bytes);

/// Strict standard Base64: a length that is a multiple of 4, only the alphabet, padding only
/// at the end and bits beyond the data zero. Anything else (white space too) gives nothing.
std::optional<std::string> base64Decode(std::string_view text);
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


} // namespace ulmar::platform::crypto
