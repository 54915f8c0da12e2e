/*
 * Checks BrennStore's file layer: how the store folder is chosen from the environment, how records
 * are written as JSON and read back, and the size and depth limits a reader applies. Each test
 * works inside its own TempFolder and calls BrennStore's static functions directly. The tests show
 * that writes create missing parent folders before encoding, and that a failed read returns an
 * empty result without creating or changing anything. FolderResolution runs each case in a child
 * process because the folder is fixed once a process has resolved it.
 */
#include "BrennCore/Store/BrennStore.h"

#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/ModuleAuth.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using test::TempFolder;

namespace {
// Small record with one integer and one text field; the tests compare decoded values with it
// through ==.
struct Point {
    std::int64_t value = 0;
    std::string label;
    ULMAR_RECORD(Point, value, label)
};
} // namespace

// The folder is resolved once per process, so each case runs in a child.
TEST(BrennStore, FolderResolution) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp / "work");
    // Runs one case in a fresh child and returns its exit status. It returns 0 when the first
    // folder() result equals expected, a later call after changing the variable and the working
    // folder returns the same path, and nothing exists at that path yet. It returns 1 on any
    // mismatch and 2 if chdir fails.
    auto check = [&](const char* store, const char* xdg, std::filesystem::path expected) {
        return test::runInChild([&] {
            if (store)
                setenv("ULMBRENN_STORE_DIR", store, 1);
            else
                unsetenv("ULMBRENN_STORE_DIR");
            setenv("XDG_DATA_HOME", xdg, 1);
            if (chdir((tmp / "work").c_str()) != 0) return 2;
            auto first = BrennStore::folder();
            setenv("ULMBRENN_STORE_DIR", "/elsewhere", 1);
            if (chdir("/") != 0) return 2;
            bool same = BrennStore::folder() == first;
            return first == expected && same && !std::filesystem::exists(first) ? 0 : 1;
        });
    };
    auto data = (tmp / "data").string();
    // With no variable or an empty one, the store is UlmarBrenn under XDG_DATA_HOME. A relative
    // value is taken against the working folder at first use (tmp/work here), and an absolute
    // value is used as it stands.
    EXPECT_EQ(check(nullptr, data.c_str(), tmp / "data/UlmarBrenn"), 0) << "default";
    EXPECT_EQ(check("", data.c_str(), tmp / "data/UlmarBrenn"), 0) << "empty value";
    EXPECT_EQ(check("store", data.c_str(), tmp / "work/store"), 0) << "relative value";
    auto absolute = (tmp / "abs").string();
    EXPECT_EQ(check(absolute.c_str(), data.c_str(), tmp / "abs"), 0) << "absolute value";
}

TEST(BrennStore, WriteCreatesFoldersAndReadIsSilent) {
    TempFolder tmp;
    auto file = tmp / "a/b/point.json";
    // The folders a/b do not exist yet, so the read finds nothing and returns an empty result.
    EXPECT_FALSE(BrennStore::readJSON<Point>(file));
    EXPECT_FALSE(std::filesystem::exists(tmp / "a")) << "readers create nothing";
    BrennStore::writeJSON(Point{3, "x/y"}, file);
    // Keys are written in sorted order with no spaces, and '/' is escaped as \/.
    EXPECT_EQ(test::readText(file), R"({"label":"x\/y","value":3})");
    EXPECT_EQ(BrennStore::readJSON<Point>(file), (Point{3, "x/y"}));
    // The required value key is missing, so decoding fails; the file is only read and keeps its
    // text.
    tmp.write("a/b/bad.json", R"({"label":"x"})");
    EXPECT_FALSE(BrennStore::readJSON<Point>(tmp / "a/b/bad.json"));
    EXPECT_EQ(test::readText(tmp / "a/b/bad.json"), R"({"label":"x"})") << "left untouched";
}

TEST(BrennStore, LargeOrDeepFilesReadAsUndecodable) {
    TempFolder tmp;
    // Every file starts with a valid Point plus an unknown extra key, so only the extra value's
    // depth or size can make the read fail.
    const std::string point = R"({"label":"x","value":1,"extra":)";
    // 100 nested arrays are more than a store read accepts, while the two levels in fine.json are
    // accepted.
    auto deep = tmp.write("deep.json", point + std::string(100, '[') + std::string(100, ']') + "}");
    auto large =
        tmp.write("large.json", point + "\"" + std::string(BrennStore::fileCap, 'a') + "\"}");
    auto fine = tmp.write("fine.json", point + "[[1]]}");
    EXPECT_EQ(BrennStore::readJSON<Point>(fine), (Point{1, "x"}));
    EXPECT_FALSE(BrennStore::readJSON<Point>(deep));
    EXPECT_FALSE(BrennStore::readJSON<Point>(large));
    EXPECT_FALSE(BrennStore::readData(large));
}

// The data folder holds request texts and tokens: whatever the umask, it is the user's alone.
TEST(BrennStore, EveryWriterMakesPrivateFolders) {
    TempFolder tmp;
    // Each entry writes through a different store function into its own subfolder of tmp;
    // appendAction is given the q folder itself, the others a file inside q.
    const std::pair<const char*, std::function<void(const std::filesystem::path&)>> writers[] = {
        {"writeJSON",
         [](const auto& store) {
             BrennStore::writeJSON(Point{1, "a"}, store / "q/a.json");
         }},
        {"writeData", [](const auto& store) { BrennStore::writeData(store / "q/a.json", "{}"); }},
        {"appendAction", [](const auto& store) { BrennStore::appendAction({}, store / "q"); }},
        {"module key",
         [](const auto& store) { ModuleAuth::loadOrCreateKey(store / "q/module-key"); }},
    };
    // With umask 022 new folders would normally get mode 0755, so 0700 shows that each writer sets
    // the mode itself; the old mask is put back after the loop.
    mode_t before = umask(022);
    for (const auto& [name, write] : writers) {
        auto store = tmp / name;
        write(store);
        // Both the store root and the nested q folder are created by the write, so both are
        // checked.
        EXPECT_EQ(test::permissions(store), 0700u) << name;
        EXPECT_EQ(test::permissions(store / "q"), 0700u) << name;
    }
    umask(before);
}

// Holds one double so that an encoding can be made to fail with NaN or infinity.
struct Reading {
    double value = 0;
    ULMAR_RECORD(Reading, value)
};

TEST(BrennStore, FailedEncodingLeavesTheFile) {
    TempFolder tmp;
    auto file = tmp / "r.json";
    BrennStore::writeJSON(Reading{1.5}, file);
    // NaN cannot be encoded, so this write fails and the file keeps the 1.5 written before.
    BrennStore::writeJSON(Reading{std::numeric_limits<double>::quiet_NaN()}, file);
    EXPECT_EQ(test::readText(file), R"({"value":1.5})");

    // The folder comes first, so it is there even when the encoding then fails.
    auto fresh = tmp / "new/folder/r.json";
    // writeJSON reports the failed encoding through its return value, and no partial file is
    // created.
    EXPECT_FALSE(BrennStore::writeJSON(Reading{std::numeric_limits<double>::infinity()}, fresh));
    EXPECT_TRUE(std::filesystem::is_directory(fresh.parent_path()));
    EXPECT_FALSE(std::filesystem::exists(fresh));
}

// The writer alternates 300 times between a small record and one with a 50000-character label
// while the main thread keeps reading. Every read must decode and equal one of the two, so a
// reader must not see a partly written file.
TEST(BrennStore, ConcurrentReaderSeesOldOrNewWhole) {
    TempFolder tmp;
    auto file = tmp / "p.json";
    Point small{1, "s"}, large{2, std::string(50000, 'l')};
    BrennStore::writeJSON(small, file);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i)
            BrennStore::writeJSON(i % 2 ? small : large, file);
        done = true;
    });
    while (!done) {
        auto read = BrennStore::readJSON<Point>(file);
        ASSERT_TRUE(read);
        ASSERT_TRUE(*read == small || *read == large);
    }
    writer.join();
}
