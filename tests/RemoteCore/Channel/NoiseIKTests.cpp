/*
 * Tests NoiseIK, an IK handshake over X25519, ChaCha20-Poly1305 and SHA-256, and the cipher states
 * it hands over for transport. Published vector files are replayed with their static and ephemeral
 * keys injected through NoiseIKTestAccess. Other tests use fixedPair, whose byte-filled keys make
 * each run produce the same messages. A handshake goes writeFirstMessage, readFirstMessage,
 * writeSecondMessage and then readSecondMessage. Refusals arrive as NoiseIK::Error carrying a
 * Failure code.
 */
#include "RemoteCore/Channel/NoiseIK.h"
#include "Support/Hex.h"
#include "RemoteCore/Channel/NoiseIKTestAccess.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>

using namespace ulmar;

namespace noise_ik_tests {

using ulmar::test::fromHex;
using ulmar::test::toHex;
using Key = NoiseIK::PrivateKey;
using Public = NoiseIK::PublicKey;

// Copies a key's raw bytes into a string, the form that toHex and the crypto calls take.
std::string view(const NoiseIK::Key& key) {
    return {reinterpret_cast<const char*>(key.data()), key.size()};
}

// Reads a vector file from the folder named by ULMAR_FIXTURES_DIR at build time; a missing or
// malformed file surfaces as a JSON parse exception.
nlohmann::json vectorFile(const std::string& name) {
    std::ifstream in(std::string(ULMAR_FIXTURES_DIR) + "/noise/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

struct Pair {
    NoiseIK initiator;
    NoiseIK responder;
};

// Every byte equals fill, so different fills give different fixed keys.
Key fixedKey(char fill) {
    return Key::fromRaw(std::string(32, fill));
}

// The initiator holds key 1 and knows the public half of key 2. The responder holds key 2 and
// learns the initiator's key from message 1. Injected ephemerals 3 and 4 make the message bytes
// repeat across runs.
Pair fixedPair(std::string_view prologue = "UlmarKovel/1") {
    Key is = fixedKey(1), rsKey = fixedKey(2);
    Pair pair{NoiseIK(NoiseIK::Role::initiator, is, rsKey.publicKey(), prologue),
              NoiseIK(NoiseIK::Role::responder, rsKey, std::nullopt, prologue)};
    NoiseIKTestAccess::setEphemeral(pair.initiator, fixedKey(3));
    NoiseIKTestAccess::setEphemeral(pair.responder, fixedKey(4));
    return pair;
}

// Returns the Failure of the NoiseIK::Error that step throws. A step that returns normally is
// marked as a test failure, and exceptions of other types propagate.
NoiseIK::Failure failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const NoiseIK::Error& error) {
        return error.failure;
    }
    ADD_FAILURE() << "no NoiseIK failure";
    return NoiseIK::Failure::wrongState;
}

class NoiseVectors : public ::testing::TestWithParam<const char*> {};


// Both published vector files, replayed with our side in each role against the file.
TEST_P(NoiseVectors, EveryMessageTransportAndHashMatchInBothRoles) {
    // Only the first vector of each file is used, and it must name the IK suite implemented here.
    auto vector = vectorFile(GetParam())["vectors"][0];
    ASSERT_EQ(vector["protocol_name"], "Noise_IK_25519_ChaChaPoly_SHA256");
    auto hex = [&](const char* name) { return fromHex(vector[name].get<std::string>()); };
    const auto& messages = vector["messages"];
    // Both objects are built in each round, but only the one for our role is driven; the file's
    // ciphertexts play the peer.
    for (auto role : {NoiseIK::Role::initiator, NoiseIK::Role::responder}) {
        SCOPED_TRACE(role == NoiseIK::Role::initiator ? "initiator" : "responder");
        NoiseIK initiator(NoiseIK::Role::initiator, Key::fromRaw(hex("init_static")),
                          Public::fromRaw(hex("init_remote_static")), hex("init_prologue"));
        NoiseIK responder(NoiseIK::Role::responder, Key::fromRaw(hex("resp_static")),
                          std::nullopt, hex("resp_prologue"));
        NoiseIKTestAccess::setEphemeral(initiator, Key::fromRaw(hex("init_ephemeral")));
        NoiseIKTestAccess::setEphemeral(responder, Key::fromRaw(hex("resp_ephemeral")));
        auto payload = [&](std::size_t i) { return fromHex(messages[i]["payload"].get<std::string>()); };
        auto cipher = [&](std::size_t i) {
            return fromHex(messages[i]["ciphertext"].get<std::string>());
        };

        // The branch for our role fills exactly one of these.
        NoiseIK::Transport initiatorT, responderT;
        if (role == NoiseIK::Role::initiator) {
            EXPECT_EQ(toHex(initiator.writeFirstMessage(payload(0))), toHex(cipher(0)));
            auto [reply, transport] = initiator.readSecondMessage(cipher(1));
            EXPECT_EQ(reply, payload(1));
            initiatorT = transport;
        } else {
            EXPECT_EQ(responder.readFirstMessage(cipher(0)), payload(0));
            // After message 1 the responder knows the initiator's static public key, and it must
            // equal the key derived from the file's private key.
            EXPECT_EQ(responder.rs()->raw(), Key::fromRaw(hex("init_static")).publicKey().raw());
            auto [message, transport] = responder.writeSecondMessage(payload(1));
            EXPECT_EQ(toHex(message), toHex(cipher(1)));
            responderT = transport;
        }
        auto& ours = role == NoiseIK::Role::initiator ? initiatorT : responderT;
        // Not every file lists a handshake hash, so the hash is checked only where it is present.
        if (vector.contains("handshake_hash")) {
            EXPECT_EQ(toHex(view(ours.handshakeHash)), vector["handshake_hash"]);
        }
        for (std::size_t i = 2; i < messages.size(); ++i) {
            // Transport messages alternate from index 2, with even indexes sent by the initiator.
            // Our side encrypts its own and decrypts the peer's in file order, which keeps both
            // nonce counters in step with the file.
            bool fromInitiator = i % 2 == 0;
            bool weSend = fromInitiator == (role == NoiseIK::Role::initiator);
            if (weSend) {
                EXPECT_EQ(toHex(ours.encrypt(payload(i))), toHex(cipher(i))) << "message " << i;
            } else {
                EXPECT_EQ(ours.decrypt(cipher(i)), payload(i)) << "message " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Files, NoiseVectors,
                         ::testing::Values("cacophony-IK_25519_ChaChaPoly_SHA256.txt",
                                           "snow-IK_25519_ChaChaPoly_SHA256.txt"));

TEST(NoiseIK, FixedKeysGiveTheSameBytesEveryRunAndMirroredTransports) {
    std::string first;
    NoiseIK::Key hash{};
    // Two runs from fresh fixed pairs: the second must repeat the first run's bytes and hash.
    for (int run = 0; run < 2; ++run) {
        auto pair = fixedPair();
        auto m1 = pair.initiator.writeFirstMessage("hello");
        // Message 1 is 96 bytes plus the payload: 32 for the ephemeral key, 48 for the encrypted
        // static key with its tag and 16 for the payload tag. Message 2 is 48 plus the payload:
        // the ephemeral key and the payload tag.
        EXPECT_EQ(m1.size(), 96u + 5);
        EXPECT_EQ(pair.responder.readFirstMessage(m1), "hello");
        auto [m2, rt] = pair.responder.writeSecondMessage("back");
        EXPECT_EQ(m2.size(), 48u + 4);
        auto [reply, it] = pair.initiator.readSecondMessage(m2);
        EXPECT_EQ(reply, "back");
        // Each side's send key is the other side's receive key, and the two directions use
        // different keys.
        EXPECT_EQ(it.send.key, rt.receive.key);
        EXPECT_EQ(it.receive.key, rt.send.key);
        EXPECT_NE(it.send.key, it.receive.key);
        EXPECT_EQ(it.handshakeHash, rt.handshakeHash);
        if (run == 0) {
            first = m1 + m2;
            hash = it.handshakeHash;
        } else {
            EXPECT_EQ(first, m1 + m2);
            EXPECT_EQ(hash, it.handshakeHash);
        }
        // Both sides have taken two handshake steps.
        EXPECT_EQ(pair.initiator.step(), 2);
        EXPECT_EQ(pair.responder.step(), 2);
    }
}

// The handshake's refusals, one row each.
TEST(NoiseIK, RefusalsAndBoundaries) {
    // responderStep is the responder's step() after the row has run, which checks whether a
    // refused call left it unchanged.
    struct Case {
        const char* name;
        std::function<void(Pair&)> run;
        std::optional<NoiseIK::Failure> failure;
        int responderStep;
    };
    // Writes message 1 with an empty payload, so it is exactly 96 bytes long.
    auto m1 = [](Pair& p) { return p.initiator.writeFirstMessage({}); };
    std::vector<Case> cases{
        {"first message of 95 bytes", [&](Pair& p) { p.responder.readFirstMessage(m1(p).substr(0, 95)); },
         NoiseIK::Failure::badMessage, 0},
        {"first message of 96 bytes gives an empty payload",
         [&](Pair& p) { EXPECT_EQ(p.responder.readFirstMessage(m1(p)), ""); }, std::nullopt, 1},
        {"second message of 47 bytes",
         [&](Pair& p) {
             p.responder.readFirstMessage(m1(p));
             auto m2 = p.responder.writeSecondMessage({}).first;
             EXPECT_EQ(m2.size(), 48u);
             // Cut to 47 bytes, one below the minimum, so the initiator refuses it; the responder
             // already stands at 2.
             p.initiator.readSecondMessage(m2.substr(0, 47));
         },
         NoiseIK::Failure::badMessage, 2},
        {"second message of 48 bytes",
         [&](Pair& p) {
             p.responder.readFirstMessage(m1(p));
             EXPECT_EQ(p.initiator.readSecondMessage(p.responder.writeSecondMessage({}).first).first, "");
         },
         std::nullopt, 2},
        {"second message written before the first was read",
         [&](Pair& p) { p.responder.writeSecondMessage({}); }, NoiseIK::Failure::wrongState, 0},
        {"first message read twice",
         [&](Pair& p) {
             auto m = m1(p);
             p.responder.readFirstMessage(m);
             // The second read is refused as badMessage, not wrongState. Throughout this table,
             // reads out of turn report badMessage and writes out of turn report wrongState.
             p.responder.readFirstMessage(m);
         },
         NoiseIK::Failure::badMessage, 1},
        {"initiator reads a first message", [&](Pair& p) { p.initiator.readFirstMessage(std::string(96, 'x')); },
         NoiseIK::Failure::badMessage, 0},
        {"responder writes a first message", [&](Pair& p) { p.responder.writeFirstMessage({}); },
         NoiseIK::Failure::wrongState, 0},
        {"initiator writes twice",
         [&](Pair& p) {
             m1(p);
             m1(p);
         },
         NoiseIK::Failure::wrongState, 0},
        {"second message read before the first was written",
         [&](Pair& p) { p.initiator.readSecondMessage(std::string(48, 'x')); }, NoiseIK::Failure::badMessage, 0},
    };
    // Each row gets a fresh pair, so earlier rows cannot shift its steps.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pair = fixedPair();
        if (c.failure) {
            EXPECT_EQ(failureOf([&] { c.run(pair); }), *c.failure);
        } else {
            c.run(pair);
        }
        EXPECT_EQ(pair.responder.step(), c.responderStep);
    }
}

TEST(NoiseIK, AnyChangedByteAfterTheEphemeralKeyFailsTheFirstMessage) {
    auto reference = fixedPair().initiator.writeFirstMessage("payload");
    // Bytes from 32 on, the encrypted static key and the payload, are flipped one at a time, and
    // each flip must fail authentication and leave the responder at step 0. reference only
    // supplies the length, since fixedPair makes every message 1 identical.
    for (std::size_t i = 32; i < reference.size(); ++i) {
        auto pair = fixedPair();
        auto m = pair.initiator.writeFirstMessage("payload");
        m[i] = static_cast<char>(m[i] ^ 0x40);
        EXPECT_EQ(failureOf([&] { pair.responder.readFirstMessage(m); }), NoiseIK::Failure::decrypt)
            << "byte " << i;
        EXPECT_EQ(pair.responder.step(), 0);
    }
}

TEST(NoiseIK, AnotherPrologueOrAnotherResponderKeyFailsWithDecrypt) {
    {
        auto pair = fixedPair("UlmarKovel/1");
        // Same responder key but another prologue. The prologue enters the handshake hash, so the
        // encrypted static key fails to open.
        NoiseIK other(NoiseIK::Role::responder, fixedKey(2), std::nullopt, "UlmarBrenn/1");
        EXPECT_EQ(failureOf([&] { other.readFirstMessage(pair.initiator.writeFirstMessage("x")); }),
                  NoiseIK::Failure::decrypt);
    }
    {
        auto pair = fixedPair();
        // Another responder key: the initiator encrypted to the public half of key 2, so the
        // shared secret differs.
        NoiseIK other(NoiseIK::Role::responder, fixedKey(9), std::nullopt, "UlmarKovel/1");
        EXPECT_EQ(failureOf([&] { other.readFirstMessage(pair.initiator.writeFirstMessage("x")); }),
                  NoiseIK::Failure::decrypt);
    }
}

TEST(NoiseIK, TransportCountsNoncesAndRefusesReplaysWithoutAdvancing) {
    auto pair = fixedPair();
    pair.responder.readFirstMessage(pair.initiator.writeFirstMessage({}));
    auto [m2, rt] = pair.responder.writeSecondMessage({});
    auto it = pair.initiator.readSecondMessage(m2).second;

    // The k-th message is sealed under the nonce of k.
    for (std::uint64_t k = 0; k < 3; ++k) {
        // Seals each message separately with the send key and the nonce for k; the equality shows
        // that encrypt uses exactly that nonce sequence.
        auto sealed = platform::crypto::chaChaPolySealTagged(
            view(*it.send.key), std::string(reinterpret_cast<const char*>(NoiseIK::nonce(k).data()), 12),
            "m");
        EXPECT_EQ(it.encrypt("m"), sealed);
    }
    auto c0 = platform::crypto::chaChaPolySealTagged(
        view(*rt.send.key), std::string(reinterpret_cast<const char*>(NoiseIK::nonce(0).data()), 12), "a");
    auto first = rt.encrypt("a");
    auto second = rt.encrypt("b");
    EXPECT_EQ(first, c0);
    EXPECT_EQ(it.decrypt(first), "a");
    // Replaying the first message fails because the receiver now expects nonce 1. The counter
    // stays at 1, so the genuine next message still opens.
    EXPECT_EQ(failureOf([&] { it.decrypt(first); }), NoiseIK::Failure::decrypt);
    EXPECT_EQ(it.receive.n, 1u) << "a failed open leaves the counter";
    EXPECT_EQ(it.decrypt(second), "b");

    // Fifteen bytes cannot hold the 16-byte tag.
    EXPECT_EQ(failureOf([&] { it.decrypt(std::string(15, 'x')); }), NoiseIK::Failure::decrypt);
    EXPECT_EQ(it.decrypt(rt.encrypt({})), "") << "16 bytes: an empty plaintext and its tag";
    EXPECT_EQ(rt.encrypt({}).size(), 16u);
}

TEST(NoiseIK, TheLastCounterValueIsNeverUsed) {
    NoiseIK::CipherState state;
    state.key = NoiseIK::Key{};
    // The highest counter value is reserved. encrypt refuses it with wrongState and decrypt with
    // decrypt, and neither moves n.
    state.n = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(failureOf([&] { state.encrypt({}, "x"); }), NoiseIK::Failure::wrongState);
    EXPECT_EQ(failureOf([&] { state.decrypt({}, std::string(20, 'x')); }), NoiseIK::Failure::decrypt);
    EXPECT_EQ(state.n, std::numeric_limits<std::uint64_t>::max());

    // One below the maximum still works: one byte plus the 16-byte tag, after which n reaches the
    // reserved value.
    state.n = std::numeric_limits<std::uint64_t>::max() - 1;
    EXPECT_EQ(state.encrypt({}, "x").size(), 17u);
    EXPECT_EQ(state.n, std::numeric_limits<std::uint64_t>::max());
}

TEST(NoiseIK, NonceLayoutAndKeylessCipherPassThrough) {
    // The 12-byte nonce is four zero bytes followed by the counter in little-endian order.
    auto n = NoiseIK::nonce(0x0102030405060708ULL);
    EXPECT_EQ(toHex(std::string(reinterpret_cast<const char*>(n.data()), 12)), "000000000807060504030201");
    // Without a key the cipher returns the text unchanged and does not advance n.
    NoiseIK::CipherState keyless;
    EXPECT_EQ(keyless.encrypt("ad", "plain"), "plain");
    EXPECT_EQ(keyless.decrypt("ad", "plain"), "plain");
    EXPECT_EQ(keyless.n, 0u);
}

// A low-order peer key makes the library refuse the agreement: that reaches the caller as the
// crypto layer's error, not as a handshake failure.
TEST(NoiseIK, AnAllZeroPeerKeyIsAPlatformErrorNotAFailure) {
    // The refusal must come as the crypto layer's CryptoError naming X25519, not as
    // NoiseIK::Error, and step() stays 0.
    NoiseIK initiator(NoiseIK::Role::initiator, fixedKey(1), Public::fromRaw(std::string(32, '\0')),
                      "UlmarKovel/1");
    try {
        initiator.writeFirstMessage({});
        FAIL() << "the agreement was not refused";
    } catch (const NoiseIK::Error&) {
        FAIL() << "reported as a handshake failure";
    } catch (const platform::crypto::CryptoError& error) {
        EXPECT_NE(std::string(error.what()).find("X25519"), std::string::npos) << error.what();
    }
    EXPECT_EQ(initiator.step(), 0);

    // The same for a responder that meets an all-zero ephemeral key in message 1.
    NoiseIK responder(NoiseIK::Role::responder, fixedKey(2), std::nullopt, "UlmarKovel/1");
    EXPECT_THROW(responder.readFirstMessage(std::string(96, '\0')), platform::crypto::CryptoError);
}

TEST(NoiseIK, AnInitiatorNeedsTheResponderKey) {
    // An initiator given no responder key is refused at construction with std::invalid_argument.
    EXPECT_THROW(NoiseIK(NoiseIK::Role::initiator, fixedKey(1), std::nullopt, ""),
                 std::invalid_argument);
}

} // namespace noise_ik_tests
