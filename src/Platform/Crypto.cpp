#include "Platform/Crypto.h"

#include <cstdlib>
#include <memory>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace ulmar::platform::crypto {

namespace {
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct ContextFree {
    void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};
} // namespace

SHA256Digest hmacSHA256(std::string_view key, std::string_view message) {
    static const std::unique_ptr<EVP_MAC, MacFree> hmac{EVP_MAC_fetch(nullptr, "HMAC", nullptr)};
    std::unique_ptr<EVP_MAC_CTX, ContextFree> context{hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr};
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
    return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace ulmar::platform::crypto
