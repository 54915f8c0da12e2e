/*
 * OpenSSL helpers for signature tests: one makes a fresh elliptic-curve private key as PEM text,
 * the other checks a raw ES256 signature of a message against the public half of such a key.
 */
#include "Support/TestKeys.h"

#include <memory>
#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace ulmar::test {

std::string privateKeyPEM(const char* curve) {
    EVP_PKEY* key = EVP_EC_gen(curve);
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    // The memory BIO's data is not NUL-terminated, so it is copied with its length before the BIO
    // is freed.
    long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

bool verifiesES256(const std::string& privateKeyPEM, const std::string& message,
                   const std::string& signature) {
    // A raw ES256 signature is r then s, 32 big-endian bytes each, so any other length is refused.
    if (signature.size() != 64) return false;
    BIO* bio = BIO_new_mem_buf(privateKeyPEM.data(), static_cast<int>(privateKeyPEM.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    auto bytes = reinterpret_cast<const unsigned char*>(signature.data());
    // ECDSA_SIG_set0 takes ownership of both numbers, which are freed with sig.
    ECDSA_SIG_set0(sig, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // EVP_DigestVerify wants the DER form, so the raw pair is encoded; the SHA-256 digest of the
    // message is computed inside the verify.
    int derLength = i2d_ECDSA_SIG(sig, &der);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool ok = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1 &&
              EVP_DigestVerify(context, der, static_cast<std::size_t>(derLength),
                               reinterpret_cast<const unsigned char*>(message.data()),
                               message.size()) == 1;
    EVP_MD_CTX_free(context);
    OPENSSL_free(der);
    ECDSA_SIG_free(sig);
    EVP_PKEY_free(key);
    return ok;
}

} // namespace ulmar::test
