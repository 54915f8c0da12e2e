/*
 * Checks ModuleAuth, which signs and verifies text commands with a 32-byte key kept in the store.
 * loadOrCreateKey reads the key file or, under a lock file, writes a new key with owner-only
 * access, so that racing processes end up sharing one key. A token is v2, seconds, nonce, a
 * lower-case hex HMAC and the command, separated by single spaces. verify checks that form, the
 * MAC, a 30-second window around now and that the nonce is new to the shared Seen memory. accept
 * lets some commands through unsigned and requires a token for others, and isSafePath screens
 * paths.
 */
#include "BrennCore/Store/ModuleAuth.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using ModuleAuth::Key;
using test::TempFolder;

namespace {

const Date now{1'700'000'000};

// Fixed key with the bytes 0, 1, 2 and so on, so the known MAC below can be reproduced.
Key sequentialKey() {
    Key key;
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i);
    return key;
}

// Builds a token by hand so that a test can vary one field at a time, including forms that sign
// does not produce.
std::string token(std::string seconds, std::string nonce, std::string mac, std::string text) {
    return "v2 " + seconds + " " + nonce + " " + mac + " " + text;
}

// Sorts the names so that folder contents compare regardless of directory order.
std::vector<std::string> folderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ModuleAuthKey, CreatedOnceWithOwnerOnlyAccess) {
    TempFolder tmp;
    auto keyFile = ModuleAuth::keyURL(tmp / "store");
    EXPECT_EQ(keyFile, tmp / "store/module-key");
    // With no umask the file's mode comes from the create call alone.
    mode_t previous = umask(0);
    auto key = ModuleAuth::loadOrCreateKey(keyFile);
    umask(previous);
    ASSERT_TRUE(key);
    // Both the key and its lock file get mode 0600 even though the umask is empty.
    EXPECT_EQ(test::permissions(keyFile), 0600u);
    EXPECT_EQ(test::permissions(tmp / "store/module-key.lock"), 0600u);
    EXPECT_EQ(test::readText(keyFile), std::string(key->begin(), key->end()));
    EXPECT_EQ(folderEntries(tmp / "store"),
              (std::vector<std::string>{"module-key", "module-key.lock"}))
        << "no temporary file is left";
    // A second load returns the stored key instead of making a new one.
    EXPECT_EQ(ModuleAuth::loadOrCreateKey(keyFile), key);
}

TEST(ModuleAuthKey, ExistingKeyIsReadWithoutLock) {
    TempFolder tmp;
    auto keyFile = tmp.write("module-key", std::string(32, 'k'));
    auto key = ModuleAuth::loadOrCreateKey(keyFile);
    ASSERT_TRUE(key);
    EXPECT_EQ(std::string(key->begin(), key->end()), std::string(32, 'k'));
    // A key of the right length is simply read, so no lock file is created.
    EXPECT_FALSE(std::filesystem::exists(tmp / "module-key.lock"));
}

TEST(ModuleAuthKey, WrongLengthIsReplaced) {
    // An empty, short or long key file is replaced with a new key, and the call returns the key
    // that was written.
    for (std::size_t length : {0, 31, 33}) {
        TempFolder tmp;
        auto keyFile = tmp.write("module-key", std::string(length, 'k'));
        auto key = ModuleAuth::loadOrCreateKey(keyFile);
        ASSERT_TRUE(key) << length;
        EXPECT_EQ(test::readText(keyFile), std::string(key->begin(), key->end())) << length;
    }
}

TEST(ModuleAuthKey, NoKeyWhereNothingCanBeMade) {
    TempFolder tmp;
    // A file where the store folder should be, or a folder at the key path, leaves nowhere to
    // write the key, so the call returns nothing.
    tmp.write("store", "a file, not a folder");
    EXPECT_FALSE(ModuleAuth::loadOrCreateKey(tmp / "store/module-key"));
    std::filesystem::create_directories(tmp / "dir/module-key");
    EXPECT_FALSE(ModuleAuth::loadOrCreateKey(tmp / "dir/module-key"))
        << "a folder in the key's place";
}

TEST(ModuleAuthKey, RacingProcessesAgreeOnOneKey) {
    TempFolder tmp;
    auto keyFile = tmp / "store/module-key";
    constexpr int racers = 12;
    // Twelve children call loadOrCreateKey at the same time, and each writes the key it received
    // to a file named after its pid. Status 0 means that the child got a key and recorded it.
    auto statuses = test::runInChildrenAtOnce(racers, [&](int) {
        auto key = ModuleAuth::loadOrCreateKey(keyFile);
        if (!key) return 1;
        auto out = tmp / ("seen-" + std::to_string(getpid()));
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        bool ok =
            fd >= 0 && write(fd, key->data(), key->size()) == static_cast<ssize_t>(key->size());
        return ok && close(fd) == 0 ? 0 : 1;
    });
    EXPECT_EQ(statuses, std::vector<int>(racers, 0));
    std::string stored = test::readText(keyFile);
    ASSERT_EQ(stored.size(), 32u);
    std::set<std::string> keys;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
        if (entry.path().filename().string().starts_with("seen-"))
            keys.insert(test::readText(entry.path()));
    // All recorded keys must equal the stored one, and only the key and its lock file may remain
    // in the store folder.
    EXPECT_EQ(keys, std::set<std::string>{stored}) << "every process got the key that stayed";
    EXPECT_EQ(folderEntries(tmp / "store"),
              (std::vector<std::string>{"module-key", "module-key.lock"}));
}

TEST(ModuleAuthToken, MacIsHmacOverSecondsNonceAndText) {
    // Known-answer check that pins the MAC's inputs and its lower-case hex output.
    EXPECT_EQ(ModuleAuth::mac(1'700'000'000, "00000000-0000-4000-8000-000000000000", "herdr a b",
                              sequentialKey()),
              "10ebe03dae5e1124f8764349a97f03375ead6f86619853e496cfe0719a55d7fb");
}

TEST(ModuleAuthToken, SignedCommandsVerifyOnce) {
    auto key = sequentialKey();
    ModuleAuth::Seen seen;
    // The 0.9 of a second is dropped, so the token carries 1700000000.
    auto signed_ = ModuleAuth::sign("termpath /Users/me/My Project", now + 0.9, key);
    ASSERT_TRUE(signed_);
    EXPECT_TRUE(signed_->starts_with("v2 1700000000 "));
    EXPECT_EQ(ModuleAuth::accept(*signed_, seen, now, key), "termpath /Users/me/My Project");
    // Sent again inside the time window: only the nonce already seen refuses it.
    EXPECT_FALSE(ModuleAuth::accept(*signed_, seen, now + 1, key)) << "a replay";
    EXPECT_FALSE(ModuleAuth::accept(*signed_, seen, now + 59, key)) << "a late replay";
    // Without a key, signing fails and verification refuses the token.
    EXPECT_FALSE(ModuleAuth::sign("macs", now, std::nullopt));
    EXPECT_FALSE(ModuleAuth::verify(*ModuleAuth::sign("macs", now, key), seen, now, std::nullopt));
    Key other = key;
    other[0] ^= 1;
    // A key that differs in one bit produces a MAC that the real key refuses.
    EXPECT_FALSE(ModuleAuth::verify(*ModuleAuth::sign("macs", now, other), seen, now, key));
}

TEST(ModuleAuthToken, SigningNeedsATimeThatFitsSixtyFourBits) {
    auto key = sequentialKey();
    // The largest double below 2^63 still fits; 2^63 itself and non-numbers do not.
    const Date latest{9'223'372'036'854'774'784.0};
    auto signed_ = ModuleAuth::sign("macs", latest, key);
    ASSERT_TRUE(signed_);
    EXPECT_TRUE(signed_->starts_with("v2 9223372036854774784 "));
    ModuleAuth::Seen seen;
    EXPECT_EQ(ModuleAuth::verify(*signed_, seen, latest, key), "macs");
    // -2^63 is the lowest int64 value, so it is accepted.
    EXPECT_TRUE(ModuleAuth::sign("macs", Date{-0x1p63}, key));
    for (double outside : {0x1p63, -0x1p64, std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(ModuleAuth::sign("macs", Date{outside}, key)) << outside;
}

TEST(ModuleAuthToken, MalformedOrStaleTokensAreRefused) {
    auto key = sequentialKey();
    const std::string nonce = "11111111-2222-4333-8444-555555555555";
    // Computes the MAC for the given seconds over the fixed nonce and text, so that the ahead
    // cases carry a MAC that is valid for their own time.
    auto macAt = [&](std::int64_t s) { return ModuleAuth::mac(s, nonce, "resume abc", key); };
    std::string good = macAt(1'700'000'000);
    std::string upper = good;
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    struct Case {
        const char* name;
        std::string text;
        Date now;
        bool accepted;
    };
    // The window includes 30 seconds in both directions. Seconds may carry a plus sign or leading
    // zeros, but not an exponent, two signs, no digits or more than 64 bits. The version tag and
    // the MAC are case-sensitive, and fields are split on single spaces.
    const Case cases[] = {
        {"plain", token("1700000000", nonce, good, "resume abc"), now, true},
        {"plus sign", token("+1700000000", nonce, good, "resume abc"), now, true},
        {"leading zeros", token("0001700000000", nonce, good, "resume abc"), now, true},
        {"30 s old", token("1700000000", nonce, good, "resume abc"), now + 30, true},
        {"31 s old", token("1700000000", nonce, good, "resume abc"), now + 31, false},
        {"31 s ahead", token("1700000031", nonce, macAt(1'700'000'031), "resume abc"), now, false},
        {"30 s ahead", token("1700000030", nonce, macAt(1'700'000'030), "resume abc"), now, true},
        {"four fields", "v2 1700000000 " + nonce + " " + good, now, false},
        {"version in capitals", "V2 1700000000 " + nonce + " " + good + " resume abc", now, false},
        {"upper-case mac", token("1700000000", nonce, upper, "resume abc"), now, false},
        {"short mac", token("1700000000", nonce, good.substr(1), "resume abc"), now, false},
        {"other text", token("1700000000", nonce, good, "resume abd"), now, false},
        {"seconds not a number", token("17e8", nonce, good, "resume abc"), now, false},
        {"plus then minus", token("+-1700000000", nonce, good, "resume abc"), now, false},
        {"empty seconds", token("", nonce, good, "resume abc"), now, false},
        {"seconds past 64 bits", token("99999999999999999999", nonce, good, "resume abc"), now,
         false},
        {"double space", "v2  1700000000 " + nonce + " " + good + " resume abc", now, false},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh Seen, so no case is refused as a replay of another.
        ModuleAuth::Seen seen;
        auto command = ModuleAuth::verify(c.text, seen, c.now, key);
        EXPECT_EQ(command.has_value(), c.accepted) << c.name;
        if (command) {
            EXPECT_EQ(*command, "resume abc") << c.name;
        }
    }
}

TEST(ModuleAuthToken, ForgedTokenLeavesNoTraceInTheMemory) {
    auto key = sequentialKey();
    const std::string nonce = "11111111-2222-4333-8444-555555555555";
    std::string good = ModuleAuth::mac(1'700'000'000, nonce, "macs", key);
    std::string forged = good;
    // Changing one hex digit makes the MAC wrong.
    forged[10] = forged[10] == '0' ? '1' : '0';
    ModuleAuth::Seen seen;
    EXPECT_FALSE(ModuleAuth::verify(token("1700000000", nonce, forged, "macs"), seen, now, key));
    // The forged token was refused without its nonce being recorded, so the genuine token with the
    // same nonce still passes.
    EXPECT_EQ(ModuleAuth::verify(token("1700000000", nonce, good, "macs"), seen, now, key), "macs");
}

TEST(ModuleAuthToken, UnsignedCommands) {
    auto key = sequentialKey();
    struct Case {
        const char* text;
        bool passes;
    };
    // resume, herdr, newherdr, macs and termpath need a signature even after a leading space, and
    // so does text starting with v2. Other text passes unchanged, including the empty text, a
    // different case and a command after a leading tab.
    const Case cases[] = {
        {"resume 123", false},
        {" resume 123", false},
        {"resume", false},
        {"herdr %1", false},
        {"newherdr claude", false},
        {"macs", false},
        {"termpath /tmp", false},
        {"Resume 123", true},
        {"section overview", true},
        {"suggestion", true},
        {"", true},
        {"v2 not signed", false},
        {"\tresume 123", true},
    };
    for (const auto& c : cases) {
        ModuleAuth::Seen seen;
        auto command = ModuleAuth::accept(c.text, seen, now, key);
        EXPECT_EQ(command.has_value(), c.passes) << '"' << c.text << '"';
        if (command) {
            EXPECT_EQ(*command, c.text);
        }
    }
}

TEST(ModuleAuthSeen, RemembersNoncesForSixtySeconds) {
    ModuleAuth::Seen seen;
    // n is still refused 60 s after it was first seen.
    EXPECT_TRUE(seen.check("n", now));
    EXPECT_FALSE(seen.check("n", now + 60));
    EXPECT_TRUE(seen.check("n", now + 120.5)) << "forgotten once more than 60 s old";
    EXPECT_TRUE(seen.check("m", now + 120.5));

    // Eight threads check the same 100 nonces against one Seen; each nonce must be reported fresh
    // to only one thread.
    ModuleAuth::Seen shared;
    std::atomic<int> fresh{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100; ++i)
                if (shared.check("nonce-" + std::to_string(i), now)) ++fresh;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(fresh.load(), 100) << "each nonce passes exactly once";
}

TEST(ModuleAuthPath, SafePaths) {
    struct Case {
        const char* name;
        std::string path;
        bool safe;
    };
    // A safe path is valid UTF-8, absolute and not empty. It contains no control characters, no
    // DEL and none of the line breaks U+0085, U+2028 and U+2029; other non-ASCII letters and the
    // no-break space are allowed.
    const Case cases[] = {
        {"absolute with spaces and letters", "/Users/me/Мои проекты/שלום/日本", true},
        {"root", "/", true},
        {"empty", "", false},
        {"relative", "Users/me", false},
        {"line feed", "/tmp/a\nb", false},
        {"tab", "/tmp/a\tb", false},
        {"NUL", std::string("/tmp/a\0b", 8), false},
        {"DEL", "/tmp/a\x7f", false},
        {"U+0085", "/tmp/a\u0085", false},
        {"U+2028", "/tmp/a\u2028", false},
        {"U+2029", "/tmp/a\u2029", false},
        {"U+00A0 is no control", "/tmp/a\u00a0b", true},
        {"invalid UTF-8", "/tmp/a\xff", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleAuth::isSafePath(c.path), c.safe) << c.name;
}
