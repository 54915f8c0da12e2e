/*
 * Wraps OpenSSL for the primitives the program uses: HMAC-SHA-256, constant-time comparison,
 * ChaCha20-Poly1305 sealing in two layouts, strict base64, streaming SHA-256, ES256 signing and
 * X25519 key agreement. Library objects sit in unique_ptr with small deleters, so every early
 * return frees them. The sealing entry points check sizes with usable, get a prepared context from
 * chaChaPolyContext, and share sealInto and openParts. The box layout puts the nonce in front of
 * the ciphertext, while the tagged layout leaves the nonce to the caller. Hash and MAC failures
 * abort, sealing and opening give nothing on failure, and the X25519 code throws CryptoError with
 * the library's reason.
 */
#include "Platform/Crypto.h"

#include "Platform/SecureRandom.h"

#include <array>
#include <climits>
#include <cstdlib>
#include <memory>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/pem.h>

namespace ulmar::platform::crypto {

namespace {
// Deleters for the OpenSSL objects held in unique_ptr below; each calls the matching free
// function.
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct ContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// An empty view may carry a null data pointer; the static byte gives the library a valid address
// while the length passed beside it stays zero.
const unsigned char* bytesOf(std::string_view text) {
    static const unsigned char none = 0;
    return text.empty() ? &none : reinterpret_cast<const unsigned char*>(text.data());
}

// EVP counts lengths in int.
bool fitsInt(std::string_view text) {
    // Keeps room for the tag, so a length plus the tag size still fits in the int the library
    // takes.
    return text.size() <= static_cast<std::size_t>(INT_MAX) - chaChaPolyTagSize;
}

// Fetched once: an implicit fetch on every chunk costs a provider look-up each time.
const EVP_CIPHER* chaChaPolyCipher() {
    // The lambda runs once, on the first call. If the provider fetch fails, it falls back to the
    // built-in cipher, which is const, hence the const_cast. The cipher is kept for the life of
    // the program.
    static EVP_CIPHER* cipher = [] {
        EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
        return fetched ? fetched : const_cast<EVP_CIPHER*>(EVP_chacha20_poly1305());
    }();
    return cipher;
}

/// A context set up for one direction with the key and nonce, the associated data fed in.
CipherContext chaChaPolyContext(bool encrypt, std::string_view key, std::string_view nonce,
                                std::string_view associatedData) {
    CipherContext context{EVP_CIPHER_CTX_new()};
    if (!context) return nullptr;
    // The encrypt and decrypt entry points share one signature, so picking them here lets one
    // setup serve both directions.
    auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
    auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
    int length = 0;
    // The cipher is set first with no key or nonce, so the nonce length can be fixed before the
    // second init supplies key and nonce. Associated data goes through update with a null output
    // buffer, which only authenticates it, and is skipped when empty.
    bool ok =
        init(context.get(), chaChaPolyCipher(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_IVLEN,
                            static_cast<int>(chaChaPolyNonceSize), nullptr) == 1 &&
        init(context.get(), nullptr, nullptr, bytesOf(key), bytesOf(nonce)) == 1 &&
        (associatedData.empty() || update(context.get(), nullptr, &length, bytesOf(associatedData),
                                          static_cast<int>(associatedData.size())) == 1);
    // If any step fails, the result is null and the unique_ptr frees the half-set context.
    return ok ? std::move(context) : nullptr;
}

constexpr char base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Builds a 256-entry reverse table at compile time: each alphabet character maps to its 6-bit
// value and every other byte to -1, which base64Decode rejects except as allowed padding.
constexpr std::array<signed char, 256> base64Values() {
    std::array<signed char, 256> values{};
    for (auto& v : values)
        v = -1;
    for (int i = 0; i < 64; ++i)
        values[static_cast<unsigned char>(base64Alphabet[i])] = static_cast<signed char>(i);
    return values;
}

} // namespace

SHA256Digest hmacSHA256(std::string_view key, std::string_view message) {
    // Static, so HMAC is fetched once. A failed fetch leaves it null, and every call then aborts
    // through the ok check.
    static const std::unique_ptr<EVP_MAC, MacFree> hmac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    std::unique_ptr<EVP_MAC_CTX, ContextFree> context{hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr};
    // A writable array because the param constructor takes a non-const pointer; the size 0 lets
    // the library measure the string itself.
    char digestName[] = "SHA256";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_end(),
    };
    // An empty key still needs a valid pointer.
    static const unsigned char none = 0;
    auto keyBytes = key.empty() ? &none : reinterpret_cast<const unsigned char*>(key.data());
    SHA256Digest digest{};
    std::size_t length = 0;
    // Each step runs only if the previous one succeeded, and a final length short of the full
    // digest also counts as failure.
    bool ok = context && EVP_MAC_init(context.get(), keyBytes, key.size(), params) == 1 &&
              EVP_MAC_update(context.get(), reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1 &&
              EVP_MAC_final(context.get(), digest.data(), &length, digest.size()) == 1 &&
              length == digest.size();
    // A missing SHA-256 means a broken crypto library; a made-up MAC would be worse than none.
    if (!ok) std::abort();
    return digest;
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only equal lengths reach the byte comparison, so a length mismatch returns at once; two
    // empty inputs are equal without calling the library.
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

namespace {

// Seals into `out`, which has room for the ciphertext and the tag.
bool sealInto(unsigned char* out, std::string_view key, std::string_view nonce,
              std::string_view plaintext, std::string_view associatedData) {
    // Ciphertext is written from out and the tag right after it, at out + plaintext.size(). The
    // length check confirms the cipher produced exactly as many bytes as it took, and the tag is
    // read only after Final.
    auto context = chaChaPolyContext(true, key, nonce, associatedData);
    if (!context) return false;
    int length = 0, tail = 0;
    return EVP_EncryptUpdate(context.get(), out, &length, bytesOf(plaintext),
                             static_cast<int>(plaintext.size())) == 1 &&
           EVP_EncryptFinal_ex(context.get(), out + length, &tail) == 1 &&
           static_cast<std::size_t>(length + tail) == plaintext.size() &&
           EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG,
                               static_cast<int>(chaChaPolyTagSize), out + plaintext.size()) == 1;
}

std::optional<std::string> openParts(std::string_view key, std::string_view nonce,
                                     std::string_view sealed, std::string_view tagView,
                                     std::string_view associatedData) {
    // A copy, because the tag control takes a writable pointer.
    std::string tag(tagView);
    auto context = chaChaPolyContext(false, key, nonce, associatedData);
    if (!context) return std::nullopt;
    // The output is as long as the ciphertext, since this cipher does not change length.
    std::string plaintext(sealed.size(), '\0');
    auto out = reinterpret_cast<unsigned char*>(plaintext.data());
    int length = 0, tail = 0;
    // The tag is set after the ciphertext update but before Final, where the library checks it; a
    // mismatch makes Final fail.
    if (EVP_DecryptUpdate(context.get(), out, &length, bytesOf(sealed),
                          static_cast<int>(sealed.size())) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG,
                            static_cast<int>(chaChaPolyTagSize), tag.data()) != 1 ||
        EVP_DecryptFinal_ex(context.get(), out + length, &tail) != 1 ||
        static_cast<std::size_t>(length + tail) != sealed.size()) {
        // Whatever was decrypted before the tag failed must not get out.
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

bool usable(std::string_view key, std::string_view nonce, std::string_view data,
            std::string_view associatedData) {
    // Key and nonce must have exactly the cipher's sizes, and both the data and the associated
    // data must fit an int with room for the tag.
    return key.size() == chaChaPolyKeySize && nonce.size() == chaChaPolyNonceSize &&
           fitsInt(data) && fitsInt(associatedData);
}

} // namespace

// Box layout: nonce, then ciphertext, then tag. For a 5-byte plaintext the box holds nonce size +
// 5 + tag size bytes, with the ciphertext starting right after the nonce.
std::optional<std::string> chaChaPolySeal(std::string_view key, std::string_view nonce,
                                          std::string_view plaintext,
                                          std::string_view associatedData) {
    if (!usable(key, nonce, plaintext, associatedData)) return std::nullopt;
    std::string box(nonce);
    box.resize(nonce.size() + plaintext.size() + chaChaPolyTagSize);
    auto out = reinterpret_cast<unsigned char*>(box.data()) + nonce.size();
    if (!sealInto(out, key, nonce, plaintext, associatedData)) return std::nullopt;
    return box;
}

std::optional<std::string> chaChaPolyOpen(std::string_view key, std::string_view box,
                                          std::string_view associatedData) {
    // A box shorter than nonce plus tag cannot hold even an empty message, so it is refused before
    // any substr.
    if (box.size() < chaChaPolyNonceSize + chaChaPolyTagSize) return std::nullopt;
    auto nonce = box.substr(0, chaChaPolyNonceSize);
    // The whole box is size-checked here, which also bounds the ciphertext inside it.
    if (!usable(key, nonce, box, associatedData)) return std::nullopt;
    // The ciphertext is what lies between the leading nonce and the trailing tag; a box of nonce +
    // tag + 10 bytes gives 10 bytes.
    auto sealed =
        box.substr(chaChaPolyNonceSize, box.size() - chaChaPolyNonceSize - chaChaPolyTagSize);
    return openParts(key, nonce, sealed, box.substr(box.size() - chaChaPolyTagSize),
                     associatedData);
}

// Seals the same way without the nonce in front: the caller keeps the nonce, and the result is
// ciphertext followed by the tag.
std::optional<std::string> chaChaPolySealTagged(std::string_view key, std::string_view nonce,
                                                std::string_view plaintext,
                                                std::string_view associatedData) {
    if (!usable(key, nonce, plaintext, associatedData)) return std::nullopt;
    std::string sealed(plaintext.size() + chaChaPolyTagSize, '\0');
    if (!sealInto(reinterpret_cast<unsigned char*>(sealed.data()), key, nonce, plaintext,
                  associatedData))
        return std::nullopt;
    return sealed;
}

std::optional<std::string> chaChaPolyOpenTagged(std::string_view key, std::string_view nonce,
                                                std::string_view sealed,
                                                std::string_view associatedData) {
    // The tag is the last tag-size bytes, so anything shorter is refused.
    if (sealed.size() < chaChaPolyTagSize || !usable(key, nonce, sealed, associatedData))
        return std::nullopt;
    return openParts(key, nonce, sealed.substr(0, sealed.size() - chaChaPolyTagSize),
                     sealed.substr(sealed.size() - chaChaPolyTagSize), associatedData);
}

// Each 3 bytes become 4 characters from a 24-bit group. For the two bytes "Ma", n = 0x4D6100,
// whose 6-bit groups 19, 22 and 4 give "TWE", then one '='.
std::string base64Encode(std::string_view bytes) {
    std::string text;
    // Reserves the exact output length: groups rounded up, four characters each.
    text.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        for (int shift : {18, 12, 6, 0})
            text.push_back(base64Alphabet[(n >> shift) & 63]);
    }
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (std::size_t rest = bytes.size() - i) {
        std::uint32_t n = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
        text.push_back(base64Alphabet[(n >> 18) & 63]);
        text.push_back(base64Alphabet[(n >> 12) & 63]);
        text.push_back(rest == 2 ? base64Alphabet[(n >> 6) & 63] : '=');
        text.push_back('=');
    }
    return text;
}

// Decodes strictly: the length must be a multiple of four, '=' may appear only as trailing padding
// of the last group, and unused padding bits must be zero.
std::optional<std::string> base64Decode(std::string_view text) {
    static constexpr auto values = base64Values();
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    // Non-empty text here has at least four characters, so the index size - 2 is in range. Padding
    // is counted only from the end; "TWE=" gives 1.
    if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        std::uint32_t n = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            int v = values[static_cast<unsigned char>(c)];
            if (v < 0) {
                // Elsewhere, '=' fails like any byte outside the alphabet; in an allowed padding
                // position it counts as six zero bits.
                if (!(last && c == '=' && k >= 4 - padding)) return std::nullopt;
                v = 0;
            }
            n = n << 6 | static_cast<std::uint32_t>(v);
        }
        // The last group yields 3 - padding bytes, so "TWE=" gives two.
        std::size_t count = last ? 3 - padding : 3;
        // The bits below the last whole byte must be zero, so each box has one text.
        if (last && padding && (n & ((1u << (8 * padding)) - 1)) != 0) return std::nullopt;
        // Bytes are taken from the top of the 24 bits: k = 0 shifts by 16, k = 1 by 8, k = 2 by 0.
        for (std::size_t k = 0; k < count; ++k)
            bytes.push_back(static_cast<char>((n >> (16 - 8 * k)) & 0xff));
    }
    return bytes;
}

// Holds the library's digest context; the destructor frees it.
struct SHA256::State {
    EVP_MD_CTX* context = nullptr;
};

// Aborts if the context cannot be made or set to SHA-256, so an object that exists has a ready
// context.
SHA256::SHA256() : state_(std::make_unique<State>()) {
    state_->context = EVP_MD_CTX_new();
    if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
        std::abort();
}

SHA256::~SHA256() {
    EVP_MD_CTX_free(state_->context);
}

// May be called any number of times before finish; each call feeds more bytes to the running hash.
void SHA256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) std::abort();
}

// Ends the digest without resetting the context, so one object serves a single message. The length
// must be 32, SHA-256's output size.
SHA256Digest SHA256::finish() {
    SHA256Digest digest{};
    unsigned length = 0;
    if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1 || length != 32)
        std::abort();
    return digest;
}

namespace {
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct SignatureFree {
    void operator()(ECDSA_SIG* signature) const { ECDSA_SIG_free(signature); }
};
} // namespace

// Reads a PEM private key and requires an EC key on prime256v1. It then signs the SHA-256 of the
// message and turns the DER signature into a fixed 64-byte r then s, each half left-padded to 32
// bytes.
std::optional<std::string> signES256(std::string_view privateKeyPEM, std::string_view message) {
    // Caps the PEM at 64 KiB, which also keeps its size within the int the memory BIO takes.
    if (privateKeyPEM.size() > 64 * 1024) return std::nullopt;
    std::unique_ptr<BIO, BioFree> bio(
        BIO_new_mem_buf(privateKeyPEM.data(), static_cast<int>(privateKeyPEM.size())));
    if (!bio) return std::nullopt;
    std::unique_ptr<EVP_PKEY, KeyFree> key(
        PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return std::nullopt;
    char group[64] = {};
    std::size_t groupLength = 0;
    // Any other curve, or a failed read of the name, gives nothing.
    if (EVP_PKEY_get_utf8_string_param(key.get(), OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &groupLength) != 1 ||
        std::string_view(group, groupLength) != "prime256v1")
        return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // The first sign call, with a null buffer, only reports the maximum DER length; the second
    // fills the buffer and sets length to the real size, which may be shorter.
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return std::nullopt;
    std::string der(length, '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return std::nullopt;
    // d2i advances the pointer it is given, hence a separate variable; it reads back only length
    // bytes.
    const unsigned char* at = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, SignatureFree> signature(
        d2i_ECDSA_SIG(nullptr, &at, static_cast<long>(length)));
    if (!signature) return std::nullopt;
    std::string raw(64, '\0');
    // BN_bn2binpad returns the padded width, so anything but 32 means the value did not fit. An r
    // of 31 significant bytes gets one leading zero.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()),
                     reinterpret_cast<unsigned char*>(raw.data()), 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()),
                     reinterpret_cast<unsigned char*>(raw.data()) + 32, 32) != 32)
        return std::nullopt;
    return raw;
}
namespace {

// Appends the reason for the oldest queued library error to the label, then empties the queue so
// stale errors cannot show up in a later message.
std::string libraryError(std::string_view what) {
    std::string text(what);
    unsigned long code = ERR_get_error();
    if (code != 0) {
        char reason[256] = {};
        ERR_error_string_n(code, reason, sizeof reason);
        text += ": ";
        text += reason;
    }
    ERR_clear_error();
    return text;
}

// Throws CryptoError with the library's reason if the key yields no raw public key, or one of
// another length.
std::string rawPublic(EVP_PKEY* key) {
    std::string raw(x25519KeySize, '\0');
    std::size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(raw.data()), &length) !=
            1 ||
        length != x25519KeySize)
        throw CryptoError(libraryError("X25519 public key"));
    return raw;
}

} // namespace

// Shared through shared_ptr, so copies of a key, and a private key's public half, all point to one
// library object.
struct X25519PublicKey::Handle {
    std::unique_ptr<EVP_PKEY, KeyFree> key;
};

// Rejects any length but 32 before the library sees it: 33 bytes throws "X25519 public key: 33
// bytes, not 32". The raw bytes are kept beside the library key.
X25519PublicKey X25519PublicKey::fromRaw(std::string_view raw) {
    if (raw.size() != x25519KeySize)
        throw CryptoError("X25519 public key: " + std::to_string(raw.size()) +
                          " bytes, not 32");
    X25519PublicKey result;
    result.handle_ = std::make_shared<Handle>();
    result.handle_->key.reset(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
    if (!result.handle_->key) throw CryptoError(libraryError("X25519 public key"));
    result.raw_ = std::string(raw);
    return result;
}

// Draws random bytes for the private key, builds the key from them, then wipes the stack buffer;
// the key keeps its own copy in raw_.
X25519PrivateKey X25519PrivateKey::generate() {
    std::array<std::byte, x25519KeySize> random;
    secureRandomBytes(random);
    auto key = fromRaw(std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    OPENSSL_cleanse(random.data(), random.size());
    return key;
}

// Uses the same length check as the public key. Both raw halves are kept: the private bytes as
// given, the public ones read back from the library key.
X25519PrivateKey X25519PrivateKey::fromRaw(std::string_view raw) {
    if (raw.size() != x25519KeySize)
        throw CryptoError("X25519 private key: " + std::to_string(raw.size()) +
                          " bytes, not 32");
    X25519PrivateKey result;
    result.handle_ = std::make_shared<X25519PublicKey::Handle>();
    result.handle_->key.reset(EVP_PKEY_new_raw_private_key(
        EVP_PKEY_X25519, nullptr, reinterpret_cast<const unsigned char*>(raw.data()), raw.size()));
    if (!result.handle_->key) throw CryptoError(libraryError("X25519 private key"));
    result.raw_ = std::string(raw);
    // The public half shares the library key, which already holds it.
    result.public_.handle_ = result.handle_;
    result.public_.raw_ = rawPublic(result.handle_->key.get());
    return result;
}

// A key without a library handle throws at once. Otherwise it derives from this key and the
// peer's, and the secret must come out exactly 32 bytes or CryptoError is thrown.
std::string X25519PrivateKey::sharedSecret(const X25519PublicKey& peer) const {
    if (!handle_ || !peer.handle_) throw CryptoError("X25519 key agreement: no key");
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, handle_->key.get(), nullptr));
    std::string secret(x25519KeySize, '\0');
    std::size_t length = secret.size();
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 ||
        EVP_PKEY_derive_set_peer_ex(context.get(), peer.handle_->key.get(), 0) != 1 ||
        EVP_PKEY_derive(context.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) !=
            1 ||
        length != x25519KeySize)
        throw CryptoError(libraryError("X25519 key agreement refused"));
    return secret;
}

} // namespace ulmar::platform::crypto
