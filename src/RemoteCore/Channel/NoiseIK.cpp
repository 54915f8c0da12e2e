/*
 * Runs either side of the two-message Noise IK handshake over X25519, ChaCha20-Poly1305 and
 * SHA-256. The constructor seeds the symmetric state with the protocol name, the prologue and the
 * responder's static key. The initiator then calls writeFirstMessage and readSecondMessage, and
 * the responder calls readFirstMessage and writeSecondMessage. Each call checks role and step_ (0,
 * then 1, then 2) and throws out of order. Every DH result passes through mixKey, which rekeys the
 * cipher inside the symmetric state, and every handshake ciphertext is mixed into h. The last step
 * calls split to produce the two transport ciphers and the final hash.
 */
#include "RemoteCore/Channel/NoiseIK.h"

#include <cstring>
#include <limits>

namespace ulmar {

namespace {

namespace crypto = platform::crypto;

// A sealed text is at least this long, since the Poly1305 tag follows the ciphertext.
constexpr std::size_t tagSize = crypto::chaChaPolyTagSize;
// The highest nonce is never used: reaching it throws instead of sealing or opening under it.
constexpr std::uint64_t lastNonce = std::numeric_limits<std::uint64_t>::max();

std::string_view view(const NoiseIK::Key& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

template <std::size_t N> std::string_view view(const std::array<std::uint8_t, N>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

NoiseIK::Key keyOf(const crypto::SHA256Digest& digest) {
    NoiseIK::Key key;
    std::memcpy(key.data(), digest.data(), key.size());
    return key;
}

const char* failureName(NoiseIK::Failure failure) {
    switch (failure) {
    case NoiseIK::Failure::badMessage:
        return "badMessage";
    case NoiseIK::Failure::decrypt:
        return "decrypt";
    case NoiseIK::Failure::wrongState:
        return "wrongState";
    }
    // Reached only for a value outside the three named cases.
    return "?";
}

[[noreturn]] void fail(NoiseIK::Failure failure) {
    throw NoiseIK::Error(failure);
}

} // namespace

NoiseIK::Error::Error(Failure failure)
    : std::runtime_error(failureName(failure)), failure(failure) {}

std::string NoiseIK::CipherState::encrypt(std::string_view ad, std::string_view plaintext) {
    // Without a key the text passes through unchanged; the callers still mix it into the hash.
    if (!key) return std::string(plaintext);
    if (n == lastNonce) fail(Failure::wrongState);
    auto sealed = crypto::chaChaPolySealTagged(view(*key), view(nonce(n)), plaintext, ad);
    if (!sealed) throw crypto::CryptoError("ChaCha20-Poly1305 seal failed");
    // Advanced only after a successful seal, so a thrown error leaves the counter where it was.
    ++n;
    return std::move(*sealed);
}

std::string NoiseIK::CipherState::decrypt(std::string_view ad, std::string_view ciphertext) {
    if (!key) return std::string(ciphertext);
    // Under 16 bytes cannot hold a tag, so it fails like a bad tag, before any crypto call.
    if (ciphertext.size() < tagSize || n == lastNonce) fail(Failure::decrypt);
    auto opened = crypto::chaChaPolyOpenTagged(view(*key), view(nonce(n)), ciphertext, ad);
    if (!opened) fail(Failure::decrypt);
    ++n;
    return std::move(*opened);
}

NoiseIK::SymmetricState::SymmetricState(std::string_view name) {
    // A name of up to 32 bytes is zero-padded into h. protocolName is exactly 32 bytes, so it is
    // copied as is; a longer name would be hashed.
    if (name.size() <= h.size()) {
        h.fill(0);
        std::memcpy(h.data(), name.data(), name.size());
    } else {
        crypto::SHA256 hash;
        hash.update(name);
        h = keyOf(hash.finish());
    }
    ck = h;
}

void NoiseIK::SymmetricState::mixHash(std::string_view data) {
    crypto::SHA256 hash;
    hash.update(view(h));
    hash.update(data);
    h = keyOf(hash.finish());
}

std::pair<NoiseIK::Key, NoiseIK::Key> NoiseIK::hkdf(const Key& chainingKey,
                                                     std::string_view input) {
    // HKDF with HMAC-SHA256: temp = HMAC(ck, input), out1 = HMAC(temp, 0x01), out2 = HMAC(temp,
    // out1 || 0x02).
    auto temp = crypto::hmacSHA256(view(chainingKey), input);
    std::string_view tempKey(reinterpret_cast<const char*>(temp.data()), temp.size());
    auto out1 = crypto::hmacSHA256(tempKey, std::string_view("\x01", 1));
    std::string second(reinterpret_cast<const char*>(out1.data()), out1.size());
    second.push_back('\x02');
    auto out2 = crypto::hmacSHA256(tempKey, second);
    return {keyOf(out1), keyOf(out2)};
}

std::array<std::uint8_t, 12> NoiseIK::nonce(std::uint64_t n) {
    std::array<std::uint8_t, 12> bytes{};
    // Example: n = 0x0102 sets byte 4 to 0x02 and byte 5 to 0x01; all other bytes are zero.
    for (int i = 0; i < 8; ++i)
        bytes[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return bytes;
}

NoiseIK::NoiseIK(Role role, PrivateKey staticKey, std::optional<PublicKey> peerKey,
                 std::string_view prologue)
    : role_(role), s_(std::move(staticKey)), rs_(std::move(peerKey)),
      symmetric_(protocolName) {
    if (role_ == Role::initiator && !rs_)
        throw std::invalid_argument("a Noise initiator needs the responder's key");
    // Both sides hash the prologue and then the responder's static public key, so their h agrees
    // before message one. A different prologue makes the first decrypt fail.
    symmetric_.mixHash(prologue);
    symmetric_.mixHash(role_ == Role::responder ? s_.publicKey().raw() : rs_->raw());
}

NoiseIK::PrivateKey NoiseIK::newEphemeral() const {
    return ephemeralForTest_ ? *ephemeralForTest_ : PrivateKey::generate();
}

void NoiseIK::mixKey(std::string_view dh) {
    auto [ck, k] = hkdf(symmetric_.ck, dh);
    symmetric_.ck = ck;
    symmetric_.cipher.key = k;
    symmetric_.cipher.n = 0;
}

// The ciphertext, not the plaintext, is hashed, so both sides mix the same bytes.
std::string NoiseIK::encryptAndHash(std::string_view plaintext) {
    std::string c = symmetric_.cipher.encrypt(view(symmetric_.h), plaintext);
    symmetric_.mixHash(c);
    return c;
}

std::string NoiseIK::decryptAndHash(std::string_view ciphertext) {
    std::string p = symmetric_.cipher.decrypt(view(symmetric_.h), ciphertext);
    symmetric_.mixHash(ciphertext);
    return p;
}

NoiseIK::Transport NoiseIK::split(bool initiator) const {
    // Empty input gives the last two keys. The initiator sends with the first and the responder
    // with the second, so each side's send matches the other's receive.
    auto [k1, k2] = hkdf(symmetric_.ck, {});
    Transport transport;
    transport.send.key = initiator ? k1 : k2;
    transport.receive.key = initiator ? k2 : k1;
    transport.handshakeHash = symmetric_.h;
    return transport;
}

// Message one is 32 bytes of ephemeral key, the static key sealed into 48 bytes, then the sealed
// payload. es is mixed before sealing s, and ss before sealing the payload.
std::string NoiseIK::writeFirstMessage(std::string_view payload) {
    if (role_ != Role::initiator || step_ != 0 || !rs_) fail(Failure::wrongState);
    e_ = newEphemeral();
    std::string out = e_->publicKey().raw();
    symmetric_.mixHash(out);
    mixKey(e_->sharedSecret(*rs_));
    out += encryptAndHash(s_.publicKey().raw());
    mixKey(s_.sharedSecret(*rs_));
    out += encryptAndHash(payload);
    step_ = 1;
    return out;
}

std::string NoiseIK::readFirstMessage(std::string_view message) {
    // 96 is 32 for the ephemeral key, 48 for the sealed static key and 16 for the payload's tag. A
    // wrong role or step is also reported as badMessage here.
    if (role_ != Role::responder || step_ != 0 || message.size() < 96) fail(Failure::badMessage);
    // A key the crypto layer rejects throws its CryptoError out of this call.
    re_ = PublicKey::fromRaw(message.substr(0, 32));
    symmetric_.mixHash(message.substr(0, 32));
    // The responder uses its own static key for es and ss, matching the initiator's e·rs and s·rs.
    mixKey(s_.sharedSecret(*re_));
    rs_ = PublicKey::fromRaw(decryptAndHash(message.substr(32, 48)));
    mixKey(s_.sharedSecret(*rs_));
    std::string payload = decryptAndHash(message.substr(80));
    step_ = 1;
    return payload;
}

std::pair<std::string, NoiseIK::Transport> NoiseIK::writeSecondMessage(std::string_view payload) {
    if (role_ != Role::responder || step_ != 1 || !re_ || !rs_) fail(Failure::wrongState);
    e_ = newEphemeral();
    std::string out = e_->publicKey().raw();
    symmetric_.mixHash(out);
    // ee, then se: the responder's ephemeral key combined first with the initiator's ephemeral
    // key, then with its static key.
    mixKey(e_->sharedSecret(*re_));
    mixKey(e_->sharedSecret(*rs_));
    out += encryptAndHash(payload);
    step_ = 2;
    return {std::move(out), split(false)};
}

std::pair<std::string, NoiseIK::Transport> NoiseIK::readSecondMessage(std::string_view message) {
    // 48 is the 32-byte ephemeral key plus the tag of an empty payload.
    if (role_ != Role::initiator || step_ != 1 || !e_ || message.size() < 48)
        fail(Failure::badMessage);
    re_ = PublicKey::fromRaw(message.substr(0, 32));
    symmetric_.mixHash(message.substr(0, 32));
    mixKey(e_->sharedSecret(*re_));
    // The initiator's half of se pairs its static key with the responder's ephemeral key.
    mixKey(s_.sharedSecret(*re_));
    std::string payload = decryptAndHash(message.substr(32));
    step_ = 2;
    return {std::move(payload), split(true)};
}

} // namespace ulmar
