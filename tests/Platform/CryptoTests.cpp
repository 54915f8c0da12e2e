#include "Platform/Crypto.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>
#include <string>

using namespace ulmar::platform;

namespace {

std::string hexOf(const crypto::SHA256Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto b : digest) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xf]);
    }
    return text;
}

std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values)
        text.push_back(static_cast<char>(v));
    return text;
}

struct Vector {
    const char* name;
    std::string key;
    std::string data;
    const char* hmacSHA256;
};

} // namespace

// Test cases 1-4, 6 and 7 of RFC 4231 ("Identifiers and Test Vectors for HMAC-SHA-224,
// HMAC-SHA-256, HMAC-SHA-384, and HMAC-SHA-512"), HMAC-SHA-256 results. Case 5 tests a
// truncated output, which nothing here uses.
TEST(Crypto, HmacSHA256MatchesRfc4231) {
    const Vector vectors[] = {
        {"case 1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"case 2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"case 3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"case 4",
         bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d,
                0x0e, 0x0f, 0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19}),
         std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"case 6", std::string(131, '\xaa'),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"case 7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. The "
         "key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& v : vectors)
        EXPECT_EQ(hexOf(crypto::hmacSHA256(v.key, v.data)), v.hmacSHA256) << v.name;
}

TEST(Crypto, ConstantTimeEqual) {
    EXPECT_TRUE(crypto::constantTimeEqual("", ""));
    EXPECT_TRUE(crypto::constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(crypto::constantTimeEqual("abc", "abd"));
    EXPECT_FALSE(crypto::constantTimeEqual("xbc", "abc"));
    EXPECT_FALSE(crypto::constantTimeEqual("abc", "abcd")) << "a longer guess is no match";
    EXPECT_FALSE(crypto::constantTimeEqual("", "a"));
}

#include "Support/TestKeys.h"

namespace ulmar::platform::crypto {
namespace {

TEST(CryptoSHA256, InPieces) {
    SHA256 digest;
    digest.update("a");
    digest.update("bc");
    auto bytes = digest.finish();
    EXPECT_EQ(text::hex(std::as_bytes(std::span(bytes))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(CryptoES256, SignsWithAP256KeyOnly) {
    auto pem = test::privateKeyPEM("P-256");
    auto signature = signES256(pem, "header.claims");
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->size(), 64u);
    EXPECT_TRUE(test::verifiesES256(pem, "header.claims", *signature));
    EXPECT_FALSE(test::verifiesES256(pem, "header.claimz", *signature));
    EXPECT_FALSE(signES256(test::privateKeyPEM("P-384"), "x"));
    EXPECT_FALSE(signES256("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", "x"));
    EXPECT_FALSE(signES256("", "x"));
}

TEST(CryptoBase64, RoundTrips) {
    for (std::string bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar", "\xff\xfe\x00"}) {
        auto text = base64(bytes);
        EXPECT_EQ(base64Decoded(text), bytes) << text;
    }
    EXPECT_EQ(base64("foobar"), "Zm9vYmFy");
    EXPECT_EQ(base64("fo"), "Zm8=");
    EXPECT_EQ(base64Decoded("Zm8"), "fo");
    EXPECT_FALSE(base64Decoded("Zm8*"));
    EXPECT_FALSE(base64Decoded("Z"));
}

} // namespace
} // namespace ulmar::platform::crypto
