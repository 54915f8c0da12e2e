#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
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

/// The same AEAD in the Noise layout: ciphertext then the 16-byte tag, no nonce in front. Nothing
/// for a key or nonce of the wrong size, or (open) a tag that does not match.
std::optional<std::string> chaChaPolySealTagged(std::string_view key, std::string_view nonce,
                                                std::string_view plaintext,
                                                std::string_view associatedData = {});
std::optional<std::string> chaChaPolyOpenTagged(std::string_view key, std::string_view nonce,
                                                std::string_view sealed,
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

/// A key operation the crypto library refused; the text is the library's own.
class CryptoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t x25519KeySize = 32;

/// An X25519 public key (RFC 7748), 32 raw bytes.
class X25519PublicKey {
public:
    /// Throws CryptoError unless the bytes are exactly 32.
    static X25519PublicKey fromRaw(std::string_view raw);
    const std::string& raw() const { return raw_; }
    bool operator==(const X25519PublicKey& other) const { return raw_ == other.raw_; }

private:
    friend class X25519PrivateKey;
    struct Handle;
    std::shared_ptr<Handle> handle_;
    std::string raw_;
};

/// An X25519 private key. Copies share one library key; the public key is worked out once.
class X25519PrivateKey {
public:
    /// A new key from the kernel's random source.
    static X25519PrivateKey generate();
    /// Throws CryptoError unless the bytes are exactly 32.
    static X25519PrivateKey fromRaw(std::string_view raw);
    /// The 32 raw private bytes: a secret.
    const std::string& raw() const { return raw_; }
    const X25519PublicKey& publicKey() const { return public_; }
    /// The raw 32-byte shared secret; throws CryptoError where the library refuses the
    /// agreement (a low-order peer key gives the all-zero secret, which it refuses).
    std::string sharedSecret(const X25519PublicKey& peer) const;

private:
    std::shared_ptr<X25519PublicKey::Handle> handle_;
    std::string raw_;
    X25519PublicKey public_;
};

} // namespace ulmar::platform::crypto
