/*
 * Exercises RemoteIdentity against a temporary folder: the generated identifier, key and token and
 * their file modes, how invalid or unreadable stored values are treated, pairing codes and device
 * admission, allow lists, runner settings, and use from several threads. Each test builds a Store
 * holding a temporary folder, a manual clock, fake host names and a replaceable file layer.
 * identity() constructs the RemoteIdentity on first call, so a test swaps files.read or
 * files.write before calling it. Results are checked through the API and also by reading the files
 * under the remote folder directly.
 */
#include "RemoteCore/Channel/RemoteIdentity.h"
#include "Platform/Fakes/FakeHostNames.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

using namespace ulmar;

namespace remote_identity_tests {

namespace fs = std::filesystem;

// Keeps permission and special bits only (07777); a stat failure gives 0, so a missing file shows
// up as a wrong mode rather than an error.
unsigned modeOf(const fs::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Seeds a file directly, bypassing RemoteIdentity and its modes, to set up stored values for a
// test.
void put(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

RemoteHello hello(std::string name, std::optional<std::string> code = std::nullopt) {
    RemoteHello h;
    h.name = std::move(name);
    h.pairingCode = std::move(code);
    return h;
}

struct Store {
    test::TempFolder temp;
    ManualClock clock;
    platform::FakeHostNames names;
    RemoteIdentity::FileLayer files = RemoteIdentity::FileLayer::system();
    std::optional<RemoteIdentity> made;

    RemoteIdentity& identity() {
        // Built on first use so that replacements assigned to files beforehand are the ones passed
        // in.
        if (!made) made.emplace(temp.path() / "remote", clock, names, files);
        return *made;
    }
    fs::path file(const std::string& name) { return temp.path() / "remote" / name; }
};

// 32 bytes of one character, used as a device's public key; different fills give different
// devices.
std::string keyBytes(char fill) {
    return std::string(32, fill);
}


TEST(RemoteIdentity, FoldersAndOverride) {
    test::TempFolder home;
    test::ScopedEnv data("XDG_DATA_HOME", (home.path() / "share").string());
    // Both folders follow XDG_DATA_HOME, while ULMBRENN_STORE_DIR leaves the identity folder where
    // it was.
    EXPECT_EQ(RemoteIdentity::defaultFolder(), home.path() / "share/UlmarBrenn/remote");
    EXPECT_EQ(RemoteIdentity::panelFolder(), home.path() / "share/UlmarKovel/link");
    test::ScopedEnv storeDir("ULMBRENN_STORE_DIR", (home.path() / "elsewhere").string());
    EXPECT_EQ(RemoteIdentity::defaultFolder(), home.path() / "share/UlmarBrenn/remote")
        << "the data folder's override does not move the identity";

    Store store;
    auto& identity = store.identity();
    EXPECT_EQ(identity.path("devices.json"), store.file("devices.json"));
    // After the override, the enabled flag is written as a file in the override folder.
    identity.setFolderOverride(store.temp.path() / "link");
    identity.setEnabled(true);
    EXPECT_TRUE(fs::exists(store.temp.path() / "link/enabled"));
    EXPECT_TRUE(identity.enabled());
    identity.setEnabled(false);
    EXPECT_FALSE(identity.enabled());
}

TEST(RemoteIdentity, FreshFolderMakesIdsOnceWithOwnerOnlyModes) {
    Store store;
    auto id = store.identity().macID();
    ASSERT_TRUE(id);
    // Shape checked below: 12 characters, lowercase hex with a '-' at index 8; the second call
    // returning the same value shows it is stored and not remade.
    ASSERT_EQ(id->size(), 12u);
    EXPECT_EQ((*id)[8], '-');
    for (std::size_t i = 0; i < 12; ++i) {
        if (i == 8) continue;
        auto c = static_cast<unsigned char>((*id)[i]);
        EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << *id;
    }
    EXPECT_EQ(store.identity().macID(), id);
    EXPECT_EQ(modeOf(store.temp.path() / "remote"), 0700u);
    EXPECT_EQ(modeOf(store.file("mac-id")), 0600u);
}

TEST(RemoteIdentity, InvalidStoredValuesAreReplaced) {
    Store store;
    // A 31-character token is discarded and a new 43-character one made, while a 32-character one
    // is kept as stored.
    put(store.file("relay-token"), std::string(31, 't'));
    auto token = store.identity().relayToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(token->size(), 43u);
    put(store.file("relay-token"), std::string(32, 't'));
    EXPECT_EQ(store.identity().relayToken(), std::string(32, 't'));

    // A 31-byte key is replaced, and the new key's raw bytes are what the file then holds.
    put(store.file("identity.key"), std::string(31, 'k'));
    auto key = store.identity().identityKey();
    ASSERT_TRUE(key);
    std::ifstream in(store.file("identity.key"), std::ios::binary);
    std::string onDisk((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(onDisk, key->raw());
    EXPECT_EQ(store.identity().identityKey()->raw(), key->raw());

    // "\xff\xfe" is never valid UTF-8 and is replaced with a fresh 12-character id, while odd but
    // readable text with spaces is kept as is.
    put(store.file("mac-id"), "\xff\xfe");
    EXPECT_EQ(store.identity().macID()->size(), 12u);
    put(store.file("mac-id"), " kept as is ");
    EXPECT_EQ(store.identity().macID(), " kept as is ");
}

// Secrets are owner-only from their first byte, a replaced file too, and nothing is made
// readable and then narrowed.
TEST(RemoteIdentity, FilesAreOwnerOnlyFromTheFirstByte) {
    Store store;
    std::vector<unsigned> seen;
    // The wrapper asks writeFileAtomically to report each file as it is created and records its
    // mode at that moment, before any bytes or renames follow.
    store.files.write = [&](const fs::path& file, std::string_view bytes, platform::AtomicWrite options) {
        options.created = [&](const fs::path& created) { seen.push_back(modeOf(created)); };
        return platform::writeFileAtomically(file, bytes, std::move(options));
    };
    // A short token made world-readable forces a replacement, which must still be created at 0600.
    put(store.file("relay-token"), "short");
    fs::permissions(store.file("relay-token"), fs::perms(0644));
    store.identity().relayToken();
    store.identity().identityKey();
    store.identity().startPairing();
    ASSERT_FALSE(seen.empty());
    for (auto mode : seen)
        EXPECT_EQ(mode, 0600u);
    for (auto name : {"relay-token", "identity.key", "mac-id", "pairing.json"})
        EXPECT_EQ(modeOf(store.file(name)), 0600u) << name;
}

// A file that exists but cannot be read is kept, and no key comes out of it.
TEST(RemoteIdentity, ReadErrorsKeepTheFile) {
    // Unlike a missing file (ENOENT), a read failure such as EIO or EMFILE yields no value, makes
    // no replacement and leaves every file's bytes untouched.
    for (int error : {EIO, EMFILE}) {
        Store store;
        put(store.file("identity.key"), keyBytes('k'));
        put(store.file("mac-id"), "abc");
        put(store.file("relay-token"), std::string(40, 'r'));
        store.files.read = [error](const fs::path&) { return platform::FileRead{std::nullopt, error}; };
        EXPECT_FALSE(store.identity().identityKey());
        EXPECT_FALSE(store.identity().macID());
        EXPECT_FALSE(store.identity().relayToken());
        EXPECT_FALSE(store.identity().startPairing());
        EXPECT_EQ(test::readText(store.file("identity.key")), keyBytes('k'));
        EXPECT_EQ(test::readText(store.file("mac-id")), "abc");
        EXPECT_EQ(test::readText(store.file("relay-token")), std::string(40, 'r'));
    }
}

TEST(RemoteIdentity, ConcurrentFirstUseMakesOneOfEach) {
    Store store;
    // Every thread that finds a file missing waits (a bounded while) for the others to find it
    // missing too, so that unlocked threads would all make their own.
    std::mutex m;
    std::condition_variable cv;
    std::map<fs::path, int> missing;
    store.files.read = [&](const fs::path& file) {
        auto result = platform::readFileReporting(file);
        if (result.error == ENOENT) {
            std::unique_lock lock(m);
            ++missing[file];
            cv.notify_all();
            // The 300 ms bound keeps the test from stalling when calls are serialized: then each
            // thread finds the file missing alone and just waits out the bound.
            cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return missing[file] >= 8; });
        }
        return result;
    };
    auto& identity = store.identity();
    std::vector<std::string> keys(8), ids(8), tokens(8);
    // Threads spin on go so that all eight enter the identity calls at about the same moment.
    std::atomic<int> go = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            while (go == 0) {
            }
            keys[i] = identity.identityKey()->raw();
            ids[i] = *identity.macID();
            tokens[i] = *identity.relayToken();
        });
    go = 1;
    for (auto& t : threads)
        t.join();
    for (int i = 1; i < 8; ++i) {
        EXPECT_EQ(keys[i], keys[0]);
        EXPECT_EQ(ids[i], ids[0]);
        EXPECT_EQ(tokens[i], tokens[0]);
    }
    // The key on disk is the one all eight threads received, so no thread's own key was written
    // over the shared one.
    EXPECT_EQ(test::readText(store.file("identity.key")), keys[0]);
}

TEST(RemoteIdentity, PairingAndAdmission) {
    Store store;
    auto& identity = store.identity();
    store.names.pretty = "Studio";
    auto info = identity.startPairing();
    ASSERT_TRUE(info);
    // The code has 8 characters, each from pairingAlphabet; macName comes from the pretty host
    // name and the key is the identity key's public half.
    EXPECT_EQ(info->code.size(), 8u);
    for (char c : info->code)
        EXPECT_NE(RemoteIdentity::pairingAlphabet.find(c), std::string_view::npos);
    EXPECT_EQ(info->macName, "Studio");
    EXPECT_EQ(info->key.value, identity.identityKey()->publicKey().raw());
    EXPECT_EQ(info->macID, identity.macID());
    EXPECT_TRUE(identity.hasOpenPairing());

    std::string wrong = info->code;
    // Index 3 is changed to 'B' if it was 'A' and to 'A' otherwise, so wrong differs from the code
    // in exactly one character.
    wrong[3] = wrong[3] == 'A' ? 'B' : 'A';
    struct Refusal {
        const char* name;
        std::optional<std::string> code;
    };
    for (const auto& r : {Refusal{"no code", std::nullopt}, Refusal{"one character off", wrong},
                          Refusal{"seven characters", info->code.substr(0, 7)}})
        EXPECT_FALSE(identity.admit(keyBytes('a'), hello("Phone", r.code))) << r.name;
    EXPECT_TRUE(identity.hasOpenPairing()) << "failed attempts leave the pairing open";

    EXPECT_TRUE(identity.admit(keyBytes('a'), hello("Phone", info->code)));
    // Admission consumes the pairing by deleting pairing.json, so the same code then refuses a
    // second key.
    EXPECT_FALSE(fs::exists(store.file("pairing.json")));
    EXPECT_FALSE(identity.admit(keyBytes('b'), hello("Other", info->code))) << "one device per code";
    auto devices = identity.devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "Phone");
    EXPECT_EQ(devices[0].added, store.clock.now());
    EXPECT_EQ(identity.deviceName(keyBytes('a')), "Phone");
    // An unknown key's name reads as "?".
    EXPECT_EQ(identity.deviceName(keyBytes('z')), "?");
    EXPECT_EQ(devices[0].id(), base64URLString(keyBytes('a')));

    // A known key comes in with or without a code, after expiry too, and the pairing stays.
    auto second = identity.startPairing();
    // Advancing by 601 seconds is past the pairing lifetime, as hasOpenPairing shows; the already
    // admitted key still comes in, pairing.json remains since nothing consumed this pairing, and
    // lastSeen moves to the current time.
    store.clock.advance(601);
    EXPECT_FALSE(identity.hasOpenPairing());
    EXPECT_TRUE(identity.admit(keyBytes('a'), hello("Phone")));
    EXPECT_TRUE(identity.admit(keyBytes('a'), hello("Phone", second->code)));
    EXPECT_TRUE(fs::exists(store.file("pairing.json")));
    EXPECT_EQ(identity.devices()[0].lastSeen, store.clock.now());
}

TEST(RemoteIdentity, ExpiredCodeIsRefused) {
    Store store;
    auto info = store.identity().startPairing();
    // One second past pairingLifetime is enough for a correct code to be refused and no device to
    // be added.
    store.clock.advance(RemoteIdentity::pairingLifetime + 1);
    EXPECT_FALSE(store.identity().admit(keyBytes('a'), hello("Phone", info->code)));
    EXPECT_TRUE(store.identity().devices().empty());
}

TEST(RemoteIdentity, DeviceNameKeepsSixtyCharacters) {
    Store store;
    auto info = store.identity().startPairing();
    std::string name;
    for (int i = 0; i < 70; ++i)
        name += "e\xcc\x81"; // e and a combining accent: one character, three bytes
    ASSERT_TRUE(store.identity().admit(keyBytes('a'), hello(name, info->code)));
    // 70 letter-plus-accent pairs are 70 characters and 210 bytes; the stored name keeps the first
    // 60 of them, 180 bytes, without splitting a letter from its accent.
    EXPECT_EQ(store.identity().devices()[0].name, name.substr(0, 60 * 3));
}

TEST(RemoteIdentity, UnpairAndAllowLists) {
    Store store;
    auto& identity = store.identity();
    // Unpairing an unknown id still writes all three lists, each as an empty JSON array.
    identity.unpair("nobody");
    EXPECT_EQ(test::readText(store.file("devices.json")), "[]");
    EXPECT_EQ(test::readText(store.file("screen.json")), "[]");
    EXPECT_EQ(test::readText(store.file("runner.json")), "[]");

    identity.setAllowed("b", true, "screen.json");
    identity.setAllowed("a", true, "screen.json");
    // Entries are stored sorted: "b" then "a" gives ["a","b"].
    EXPECT_EQ(test::readText(store.file("screen.json")), R"(["a","b"])");
    EXPECT_TRUE(identity.isScreenAllowed("a"));
    identity.setRunnerAllowed(base64URLString(keyBytes('k')), true);
    EXPECT_TRUE(identity.isRunnerAllowedKey(keyBytes('k')));

    auto info = identity.startPairing();
    identity.admit(keyBytes('a'), hello("Phone", info->code));
    auto id = base64URLString(keyBytes('a'));
    identity.setScreenAllowed(id, true);
    // Unpairing removes the device and its id from the screen list, while unrelated entries such
    // as "a" stay.
    identity.unpair(id);
    EXPECT_TRUE(identity.devices().empty());
    EXPECT_FALSE(identity.isScreenAllowed(id));
    EXPECT_TRUE(identity.isScreenAllowed("a"));
}

TEST(RemoteIdentity, RunnerSettings) {
    Store store;
    auto& identity = store.identity();
    // Defaults are 10 minutes and 6144 MB.
    EXPECT_EQ(identity.idleMinutes(), 10);
    EXPECT_EQ(identity.guestCeilingMB(), 6144);
    put(store.file("runner-settings.json"), R"({"idleMinutes":7})");
    // The hand-written 7 still reads as 10, yet setGuestCeilingMB keeps it in the file while
    // storing -5 as 0; later 15 reads back while 16 reads as the default 10.
    EXPECT_EQ(identity.idleMinutes(), 10);
    identity.setGuestCeilingMB(-5);
    EXPECT_EQ(nlohmann::json::parse(test::readText(store.file("runner-settings.json"))),
              nlohmann::json::parse(R"({"idleMinutes":7,"guestCeilingMB":0})"));
    EXPECT_EQ(identity.guestCeilingMB(), 0);
    identity.setIdleMinutes(15);
    EXPECT_EQ(identity.idleMinutes(), 15);
    identity.setIdleMinutes(16);
    EXPECT_EQ(identity.idleMinutes(), 10);
}

TEST(RemoteIdentity, DamagedFilesReadAsEmpty) {
    Store store;
    // A device entry without "added" makes the list read as empty, a truncated pairing.json means
    // no open pairing, and a folder where screen.json belongs gives an empty allow list.
    put(store.file("devices.json"),
        R"([{"name":"x","key":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}])");
    EXPECT_TRUE(store.identity().devices().empty()) << "an entry without added";
    put(store.file("pairing.json"), "{");
    EXPECT_FALSE(store.identity().hasOpenPairing());
    fs::create_directories(store.file("screen.json"));
    EXPECT_TRUE(store.identity().screenAllowed().empty()) << "a folder in a file's place";
}

TEST(RemoteIdentity, MacNameFallsBack) {
    Store store;
    store.names.host = "box";
    // The name falls back from the pretty host name to the host name, and to "Mac" when both are
    // absent.
    EXPECT_EQ(store.identity().macName(), "box");
    store.names.pretty = "Anna's desk";
    EXPECT_EQ(store.identity().macName(), "Anna's desk");
    store.names.pretty.reset();
    store.names.host.reset();
    EXPECT_EQ(store.identity().macName(), "Mac");
}

// Admissions of a known device and unpairings on two threads: neither loses the other's edit.
TEST(RemoteIdentity, AdmitAndUnpairLoseNoChange) {
    Store store;
    auto& identity = store.identity();
    std::vector<RemoteIdentity::Device> list;
    for (char c = 'a'; c <= 'z'; ++c) {
        RemoteIdentity::Device device;
        device.name = std::string(1, c);
        device.key = Bytes{keyBytes(c)};
        device.added = store.clock.now();
        list.push_back(device);
    }
    identity.saveDevices(list);
    // Each admission of the known key rewrites the device list to update lastSeen, so an unlocked
    // read-modify-write here would bring back devices the main thread just removed.
    std::thread admitter([&] {
        for (int i = 0; i < 200; ++i)
            identity.admit(keyBytes('a'), hello("a"));
    });
    for (char c = 'b'; c <= 'z'; ++c)
        identity.unpair(base64URLString(keyBytes(c)));
    admitter.join();
    auto left = identity.devices();
    // After 25 unpairings and 200 admissions only device 'a' may remain.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].name, "a");
}

} // namespace remote_identity_tests
