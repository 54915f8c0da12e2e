/*
 * Tests the removal and trash code. removeItem and removeContents walk a tree without following
 * symbolic links and report each failure to a RemovalErrors callback as a path and an errno.
 * RemovalOptions supplies hooks for keeping items, watching opened folders and capping depth.
 * moveToTrash moves an item into the trash under XDG_DATA_HOME and writes an info file; it must
 * give distinct names even to processes racing on the same name. Each test works in its own
 * TempFolder, and ScopedEnv restores the environment when the test ends.
 */
#include "Platform/Removal.h"

#include "Support/ScopedEnv.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <clocale>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulmar;
using ulmar::test::TempFolder;

namespace removal_tests {

namespace fs = std::filesystem;

// Gathers reported errors. The sink captures this, so a Collected must outlive every removal call
// that was given its sink.
struct Collected {
    std::vector<std::pair<std::string, int>> errors;
    platform::RemovalErrors sink() {
        return [this](const std::string& path, int code) { errors.emplace_back(path, code); };
    }
};

// Counts only direct entries, so a link left inside a folder counts as one entry.
std::size_t countEntries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

} // namespace removal_tests

using namespace removal_tests;

TEST(Removal, ErrorTextsAreEnglishUnderAnyLocale) {
    std::setlocale(LC_ALL, "ru_RU.UTF-8"); // may be missing; the C locale is used regardless
    EXPECT_EQ(platform::errorText(EACCES), "Permission denied");
    EXPECT_EQ(platform::errorText(ENOENT), "No such file or directory");
    // Restoring the C locale keeps later tests in the process unaffected by the switch.
    std::setlocale(LC_ALL, "C");
}

TEST(Removal, RemovesATreeWithoutFollowingLinksOrOpeningPipes) {
    TempFolder tmp;
    auto canary = tmp / "canary";
    tmp.write("canary/keep.txt", "precious");
    tmp.write("tree/a/b/c.txt", "x");
    tmp.write("tree/top.txt", "y");
    // Two links lead out of the tree, one to the canary folder and one to /etc, and a FIFO sits
    // inside. Opening a FIFO for reading blocks while it has no writer, so a test that finishes
    // also shows the FIFO was unlinked, not opened.
    fs::create_directory_symlink(canary, tmp / "tree/a/to-canary");
    fs::create_directory_symlink("/etc", tmp / "tree/etc");
    ASSERT_EQ(mkfifo((tmp / "tree/a/fifo").c_str(), 0600), 0);
    Collected collected;
    EXPECT_TRUE(platform::removeItem(tmp / "tree", collected.sink()));
    EXPECT_TRUE(collected.errors.empty());
    // symlink_status is used so that a leftover link at the path would also count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tmp / "tree")));
    EXPECT_EQ(test::readText(canary / "keep.txt"), "precious");
    // The link to /etc was removed as a link, and the system files behind it remain.
    EXPECT_TRUE(fs::exists("/etc/passwd"));
}

TEST(Removal, RefusesAPathThatPassesThroughALink) {
    TempFolder tmp;
    tmp.write("real/inner/file", "x");
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    Collected collected;
    // Here link is an intermediate component, so the call fails with exactly one ELOOP error and
    // touches nothing under real.
    EXPECT_FALSE(platform::removeItem(tmp / "link/inner", collected.sink()));
    ASSERT_EQ(collected.errors.size(), 1u);
    EXPECT_EQ(collected.errors[0].second, ELOOP);
    EXPECT_TRUE(fs::exists(tmp / "real/inner/file"));
    // The link itself, as the last component, is removed as a link.
    EXPECT_TRUE(platform::removeItem(tmp / "link", collected.sink()));
    EXPECT_TRUE(fs::exists(tmp / "real/inner/file"));
}

TEST(Removal, ContentsGoAndTheFolderStaysWithKeptItemsInPlace) {
    TempFolder tmp;
    tmp.write("cache/a/.env", "SECRET=1");
    tmp.write("cache/a/b.bin", "x");
    tmp.write("cache/c.bin", "x");
    platform::RemovalOptions options;
    std::vector<std::string> kept;
    // The hook receives each full path; it keeps only .env files and records those it kept.
    options.keep = [&](const std::string& path) {
        if (!path.ends_with("/.env")) return false;
        kept.push_back(path);
        return true;
    };
    Collected collected;
    // Returns false because the folder could not be fully emptied. Kept items, and folder a that
    // still holds one, are not reported as errors.
    EXPECT_FALSE(platform::removeContents(tmp / "cache", collected.sink(), options));
    EXPECT_TRUE(collected.errors.empty()) << "kept items and their folders are not errors";
    EXPECT_EQ(kept, std::vector<std::string>{(tmp / "cache/a/.env").string()});
    EXPECT_TRUE(fs::exists(tmp / "cache/a/.env"));
    EXPECT_FALSE(fs::exists(tmp / "cache/a/b.bin"));
    EXPECT_FALSE(fs::exists(tmp / "cache/c.bin"));
}

TEST(Removal, AFolderSwappedForALinkWhileOpenIsNotFollowed) {
    TempFolder tmp;
    tmp.write("canary/keep.txt", "precious");
    tmp.write("cache/swap/file", "x");
    tmp.write("cache/other/file", "x");
    platform::RemovalOptions options;
    // Runs once the removal has opened a folder. For cache, it replaces swap with a link to
    // canary, so the walk meets a link where it had listed a folder.
    options.opened = [&](const std::string& folder) {
        if (folder != (tmp / "cache").string()) return;
        fs::remove_all(tmp / "cache/swap");
        fs::create_directory_symlink(tmp / "canary", tmp / "cache/swap");
    };
    Collected collected;
    platform::removeContents(tmp / "cache", collected.sink(), options);
    EXPECT_EQ(test::readText(tmp / "canary/keep.txt"), "precious");
    // Both swap (now a link) and other are gone, and the canary behind the link is intact.
    EXPECT_EQ(countEntries(tmp / "cache"), 0u);
}

TEST(Removal, NestingPastTheDepthLimitEndsWithAnError) {
    TempFolder tmp;
    fs::path deep = tmp / "deep";
    // Twelve levels under deep, more than the maxDepth of 5 passed below.
    for (int i = 0; i < 12; ++i)
        deep /= "d";
    fs::create_directories(deep);
    Collected collected;
    EXPECT_FALSE(platform::removeItem(tmp / "deep", collected.sink(), {.maxDepth = 5}));
    ASSERT_FALSE(collected.errors.empty());
    // The first reported error is ENAMETOOLONG, which is how passing the depth limit is reported.
    EXPECT_EQ(collected.errors[0].second, ENAMETOOLONG);
}

TEST(Trash, MovesAnItemWithItsInfoFileAndKeepsNamesApart) {
    TempFolder tmp;
    // Points the trash at data/Trash inside the temporary folder for the lifetime of the test.
    test::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    tmp.write("work/my file%.txt", "one");
    tmp.write("other/my file%.txt", "two");
    auto first = platform::moveToTrash(tmp / "work/my file%.txt");
    auto second = platform::moveToTrash(tmp / "other/my file%.txt");
    ASSERT_TRUE(first.trashed && second.trashed);
    EXPECT_EQ(*first.trashed, tmp / "data/Trash/files/my file%.txt");
    // The same file name arrives from another folder, so the second entry gets the suffix .2
    // instead of overwriting the first.
    EXPECT_EQ(*second.trashed, tmp / "data/Trash/files/my file%.txt.2");
    EXPECT_EQ(test::readText(*second.trashed), "two");
    std::string info = test::readText(platform::trashInfoFile(*first.trashed));
    // The info file records the original path with the file name percent-encoded: a space as %20
    // and % as %25.
    EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + (tmp / "work").string() +
                                 "/my%20file%25.txt\nDeletionDate="))
        << info;
    // The trash folder is created with owner-only permissions.
    EXPECT_EQ(test::permissions(tmp / "data/Trash"), 0700u);
    auto missing = platform::moveToTrash(tmp / "work/missing");
    EXPECT_FALSE(missing.trashed);
    EXPECT_EQ(missing.code, ENOENT);
}

TEST(Trash, ProcessesRacingOnOneNameGetDistinctEntries) {
    TempFolder tmp;
    test::ScopedEnv data("XDG_DATA_HOME", (tmp / "data").string());
    // Eight processes each trash fifty files all named x, so every name collides; 400 entries are
    // expected in both files and info.
    constexpr int processes = 8, items = 50;
    std::set<std::string> originals;
    for (int p = 0; p < processes; ++p)
        for (int i = 0; i < items; ++i) {
            // The content p*1000+i is unique because i stays below 50, so 400 distinct contents
            // later prove that no entry overwrote another.
            auto file = tmp.write("src/" + std::to_string(p) + "/" + std::to_string(i) + "/x",
                                  std::to_string(p * 1000 + i));
            originals.insert(file.string());
        }
    // Each child's return value becomes its exit status, and a child stops with 1 at its first
    // failed move.
    auto statuses = test::runInChildrenAtOnce(processes, [&](int p) {
        for (int i = 0; i < items; ++i) {
            auto path = tmp / "src" / std::to_string(p) / std::to_string(i) / "x";
            if (!platform::moveToTrash(path).trashed) return 1;
        }
        return 0;
    });
    for (int status : statuses)
        EXPECT_EQ(status, 0);
    EXPECT_EQ(countEntries(tmp / "data/Trash/files"), 400u);
    EXPECT_EQ(countEntries(tmp / "data/Trash/info"), 400u);
    std::set<std::string> contents;
    for (const auto& entry : fs::directory_iterator(tmp / "data/Trash/files"))
        contents.insert(test::readText(entry.path()));
    EXPECT_EQ(contents.size(), 400u) << "no item overwrote another";

    // The optional check runs trash-list with XDG_DATA_HOME and HOME pointing into the test
    // folder; each original path must appear in its output followed by a newline.
    if (access("/usr/bin/trash-list", X_OK) != 0) GTEST_SKIP() << "trash-cli is not installed";
    auto listed = test::runProgram(
        "/usr/bin/trash-list", {},
        {{"XDG_DATA_HOME", (tmp / "data").string()}, {"HOME", tmp.path().string()}}, "");
    for (const auto& original : originals)
        EXPECT_NE(listed.output.find(original + "\n"), std::string::npos) << original;
}
