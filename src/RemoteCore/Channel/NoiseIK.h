#pragma once

#include "Platform/Crypto.h"

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace ulmar {

/// The two-message Noise_IK_25519_ChaChaPoly_SHA256 handshake. The responder is always the Mac
/// with its long-term key; the initiator knows that key from pairing. A failed step throws
/// `NoiseIK::Error` or the crypto layer's `platform::crypto::CryptoError`, unwrapped.
class NoiseIK {
public:
    using PrivateKey = platform::crypto::X25519PrivateKey;
    using PublicKey = platform::crypto::X25519PublicKey;
    using Key = std::array<std::uint8_t, 32>;

    enum class Role { initiator, responder };
    enum class Failure { badMessage, decrypt, wrongState };

    /// A `Failure` thrown; its text is the case's name.
    class Error : public std::runtime_error {
    public:
        explicit Error(Failure failure);
        Failure failure;
    };

    struct CipherState {
        std::optional<Key> key;
        std::uint64_t n = 0;
        /// Ciphertext followed by the 16-byte tag; advances `n`.
        std::string encrypt(std::string_view ad, std::string_view plaintext);
        /// Plaintext of a ciphertext with its trailing tag; advances `n` only on success.
        std::string decrypt(std::string_view ad, std::string_view ciphertext);
    };

    struct SymmetricState {
        Key ck{};
        Key h{};
        CipherState cipher;
        explicit SymmetricState(std::string_view protocolName);
        void mixHash(std::string_view data);
    };

    struct Transport {
        CipherState send;
        CipherState receive;
        Key handshakeHash{};
        std::string encrypt(std::string_view plaintext) { return send.encrypt({}, plaintext); }
        std::string decrypt(std::string_view ciphertext) { return receive.decrypt({}, ciphertext); }
    };

    static constexpr std::string_view protocolName = "Noise_IK_25519_ChaChaPoly_SHA256";

    /// An initiator needs `peerKey` (the responder's static key); a responder is given none.
    /// Throws std::invalid_argument for an initiator without it.
    NoiseIK(Role role, PrivateKey staticKey, std::optional<PublicKey> peerKey,
            std::string_view prologue);

    std::string writeFirstMessage(std::string_view payload);
    std::string readFirstMessage(std::string_view message);
    std::pair<std::string, Transport> writeSecondMessage(std::string_view payload);
    std::pair<std::string, Transport> readSecondMessage(std::string_view message);

    Role role() const { return role_; }
    int step() const { return step_; }
    /// The remote static key: given to an initiator, learned by a responder from message 1.
    const std::optional<PublicKey>& rs() const { return rs_; }
    const SymmetricState& symmetric() const { return symmetric_; }

    /// Both HKDF outputs for a chaining key and input.
    static std::pair<Key, Key> hkdf(const Key& chainingKey, std::string_view input);
    /// Four zero bytes, then n little-endian.
    static std::array<std::uint8_t, 12> nonce(std::uint64_t n);

private:
    friend struct NoiseIKTestAccess;

    PrivateKey newEphemeral() const;
    void mixKey(std::string_view dh);
    std::string encryptAndHash(std::string_view plaintext);
    std::string decryptAndHash(std::string_view ciphertext);
    Transport split(bool initiator) const;

    Role role_;
    PrivateKey s_;
    std::optional<PrivateKey> e_;
    std::optional<PublicKey> rs_;
    std::optional<PublicKey> re_;
    SymmetricState symmetric_;
    int step_ = 0;
    /// A preset ephemeral key, set only through the test access.
    std::optional<PrivateKey> ephemeralForTest_;
};

} // namespace ulmar
