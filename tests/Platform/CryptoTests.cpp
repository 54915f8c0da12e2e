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

namespace {

std::string fromHex(std::string_view hex) {
    std::string out;
    auto value = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(value(hex[i]) << 4 | value(hex[i + 1])));
        i += 2;
    }
    return out;
}

// RFC 8439, section 2.8.2: the AEAD_CHACHA20_POLY1305 example.
const std::string rfcKey = fromHex("808182838485868788898a8b8c8d8e8f"
                                   "909192939495969798999a9b9c9d9e9f");
const std::string rfcNonce = fromHex("070000004041424344454647");
const std::string rfcAssociated = fromHex("50515253c0c1c2c3c4c5c6c7");
const std::string rfcPlaintext = "Ladies and Gentlemen of the class of '99: If I could offer you "
                                 "only one tip for the future, sunscreen would be it.";
const std::string rfcCiphertext = fromHex("d31a8d34648e60db7b86afbc53ef7ec2"
                                          "a4aded51296e08fea9e2b5a736ee62d6"
                                          "3dbea45e8ca9671282fafb69da92728b"
                                          "1a71de0a9e060b2905d6a5b67ecd3b36"
                                          "92ddbd7f2d778b8c9803aee328091b58"
                                          "fab324e4fad675945585808b4831d7bc"
                                          "3ff4def08e4b7a9de576d26586cec64b"
                                          "6116");
const std::string rfcTag = fromHex("1ae10b594f09e26a7e902ecbd0600691");

} // namespace

TEST(Crypto, ChaChaPolyMatchesRfc8439InTheBoxLayout) {
    const std::string box = rfcNonce + rfcCiphertext + rfcTag;
    EXPECT_EQ(crypto::chaChaPolySeal(rfcKey, rfcNonce, rfcPlaintext, rfcAssociated), box);
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, box, rfcAssociated), rfcPlaintext);
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, box), std::nullopt) << "associated data is bound";
}

TEST(Crypto, ChaChaPolyRefusesEveryDamagedBox) {
    const std::string box = rfcNonce + rfcCiphertext + rfcTag;
    for (std::size_t i = 0; i < box.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string flipped = box;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, flipped, rfcAssociated), std::nullopt)
                << "byte " << i << " bit " << bit;
        }
        EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, box.substr(0, i), rfcAssociated), std::nullopt)
            << "cut to " << i;
    }
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, box + "x", rfcAssociated), std::nullopt);
    // An empty plaintext still carries nonce and tag; 27 bytes cannot be a box.
    auto empty = crypto::chaChaPolySeal(rfcKey, rfcNonce, "");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 28u);
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, *empty), "");
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey, empty->substr(0, 27)), std::nullopt);
}

TEST(Crypto, ChaChaPolyWantsItsKeyAndNonceSizes) {
    EXPECT_EQ(crypto::chaChaPolySeal(rfcKey.substr(0, 31), rfcNonce, "x"), std::nullopt);
    EXPECT_EQ(crypto::chaChaPolySeal(rfcKey + "x", rfcNonce, "x"), std::nullopt);
    EXPECT_EQ(crypto::chaChaPolySeal(rfcKey, rfcNonce.substr(0, 11), "x"), std::nullopt);
    auto box = crypto::chaChaPolySeal(rfcKey, rfcNonce, "x");
    ASSERT_TRUE(box);
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey.substr(0, 31), *box), std::nullopt);
    EXPECT_EQ(crypto::chaChaPolyOpen(rfcKey + "x", *box), std::nullopt);
}

TEST(Crypto, Base64RoundTripsAndRefusesAnythingLoose) {
    // RFC 4648, section 10.
    const std::pair<const char*, const char*> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [bytes, text] : vectors) {
        EXPECT_EQ(crypto::base64Encode(bytes), text);
        EXPECT_EQ(crypto::base64Decode(text), bytes);
    }
    EXPECT_EQ(crypto::base64Encode("\xfb\xff"), "+/8=");
    EXPECT_EQ(crypto::base64Decode("+/8="), "\xfb\xff");

    for (const char* loose : {"Zg", "Zg=", "Zg===", "Z===", "Zm9v\n", " Zm9v", "Zm 9v", "Zm9v====",
                              "Zg==Zm9v", "Z=g=", "=Zm9", "Zh==", "Zm9=", "Zm-v", "Zm_v"})
        EXPECT_EQ(crypto::base64Decode(loose), std::nullopt) << loose;
    EXPECT_EQ(crypto::base64Decode(std::string_view("Zm9v\0\0\0\0", 8)), std::nullopt);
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

} // namespace
} // namespace ulmar::platform::crypto

// RFC 7748, section 6.1: Alice's and Bob's keys and their shared secret.
TEST(Crypto, X25519MatchesRfc7748) {
    auto alice = crypto::X25519PrivateKey::fromRaw(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    auto bob = crypto::X25519PrivateKey::fromRaw(
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    EXPECT_EQ(alice.publicKey().raw(),
              fromHex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
    EXPECT_EQ(bob.publicKey().raw(),
              fromHex("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f"));
    EXPECT_EQ(alice.sharedSecret(bob.publicKey()), bob.sharedSecret(alice.publicKey()));
    EXPECT_EQ(alice.sharedSecret(crypto::X25519PublicKey::fromRaw(bob.publicKey().raw())),
              fromHex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742"));
}

TEST(Crypto, X25519RefusesWrongLengthsAndTheAllZeroSecret) {
    EXPECT_THROW(crypto::X25519PrivateKey::fromRaw(std::string(31, 'a')), crypto::CryptoError);
    EXPECT_THROW(crypto::X25519PublicKey::fromRaw(std::string(33, 'a')), crypto::CryptoError);
    auto key = crypto::X25519PrivateKey::generate();
    EXPECT_EQ(key.raw().size(), 32u);
    EXPECT_NE(key.raw(), crypto::X25519PrivateKey::generate().raw());
    EXPECT_THROW(key.sharedSecret(crypto::X25519PublicKey::fromRaw(std::string(32, '\0'))),
                 crypto::CryptoError);
}

TEST(Crypto, ChaChaPolyTaggedLayoutIsTheBoxWithoutItsNonce) {
    auto sealed = crypto::chaChaPolySealTagged(rfcKey, rfcNonce, rfcPlaintext, rfcAssociated);
    EXPECT_EQ(sealed, rfcCiphertext + rfcTag);
    EXPECT_EQ(crypto::chaChaPolyOpenTagged(rfcKey, rfcNonce, *sealed, rfcAssociated), rfcPlaintext);
    EXPECT_EQ(crypto::chaChaPolyOpenTagged(rfcKey, rfcNonce, *sealed), std::nullopt);
    EXPECT_EQ(crypto::chaChaPolyOpenTagged(rfcKey, rfcNonce, std::string(15, 'x')), std::nullopt);
}
