/*
 * Tests the file helpers: createFolders, writeFileAtomically with its mode and replace options and
 * its cleanup of old temporaries, and readFile and fileSize with the inputs they refuse. Each test
 * works in its own TempFolder. The atomic-write tests count folder entries to show no temporary
 * file is left behind. One test races a writer thread against reads to show a reader only ever
 * sees a whole file.
 */
#include "Platform/Files.h"

#include "Support/TempFolder.h"

#include <atomic>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace ulmar;
using ulmar::test::TempFolder;

TEST(Files, CreatesFolderChainsWithTheirMode) {
    TempFolder tmp;
    auto deep = tmp / "a/b/c";
    // Each created level gets the mode, not just the last: both a and a/b/c end up 0700.
    ASSERT_TRUE(platform::createFolders(deep, 0700));
    EXPECT_EQ(test::permissions(tmp / "a"), 0700u);
    EXPECT_EQ(test::permissions(deep), 0700u);
    // A folder that already exists counts as success, but a regular file at the path does not.
    EXPECT_TRUE(platform::createFolders(deep)); // exists already
    tmp.write("file", "x");
    EXPECT_FALSE(platform::createFolders(tmp / "file"));
}

TEST(Files, AtomicWriteReplacesAndKeepsTheOriginalMode) {
    TempFolder tmp;
    auto target = tmp / "secret.json";
    ASSERT_TRUE(platform::writeFileAtomically(target, "one", {.mode = 0600}));
    EXPECT_EQ(test::permissions(target), 0600u);
    ASSERT_TRUE(platform::writeFileAtomically(target, "two", {.mode = 0644}));
    EXPECT_EQ(test::readText(target), "two");
    // The file keeps its earlier 0600 even though 0644 was asked for, so the mode option only
    // applies when the file is new.
    EXPECT_EQ(test::permissions(target), 0600u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1)
        << "no temporary left";
}

TEST(Files, AtomicWriteWithoutReplaceRefusesAnExistingFile) {
    TempFolder tmp;
    auto target = tmp / "ask.json";
    ASSERT_TRUE(platform::writeFileAtomically(target, "first", {.replace = false}));
    // With replace false, the second write fails and the first content stays.
    EXPECT_FALSE(platform::writeFileAtomically(target, "second", {.replace = false}));
    EXPECT_EQ(test::readText(target), "first");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), {}), 1);
}

TEST(Files, AtomicWriteRemovesItsTargetsOldLeftovers) {
    TempFolder tmp;
    auto aged = [&](const std::string& name, int secondsAgo) {
        auto file = tmp.write(name, "left");
        struct timespec times[2] = {{time(nullptr) - secondsAgo, 0},
                                    {time(nullptr) - secondsAgo, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
        return file;
    };
    // Of these leftovers, only old is expected to be removed: fresh is only 5 seconds old, other
    // belongs to a different target, unlike lacks the twelve-character part, and the directory is
    // not a file.
    auto old = aged(".quota.json.0123456789ab.tmp", 120);
    auto fresh = aged(".quota.json.ba9876543210.tmp", 5);           // a live writer's
    auto other = aged(".quota-history.json.0123456789ab.tmp", 120); // another target's
    auto unlike = aged(".quota.json.tmp", 120);
    std::filesystem::create_directory(tmp / ".quota.json.aaaaaaaaaaaa.tmp");
    ASSERT_TRUE(platform::writeFileAtomically(tmp / "quota.json", "{}"));
    EXPECT_FALSE(std::filesystem::exists(old));
    for (const auto& kept : {fresh, other, unlike, tmp / ".quota.json.aaaaaaaaaaaa.tmp"})
        EXPECT_TRUE(std::filesystem::exists(kept)) << kept;
}

TEST(Files, AtomicWriteFailsIntoAMissingFolder) {
    TempFolder tmp;
    EXPECT_FALSE(platform::writeFileAtomically(tmp / "missing/x.json", "x"));
}

TEST(Files, ReaderSeesOnlyWholeContents) {
    TempFolder tmp;
    auto target = tmp / "shared.json";
    // The two contents differ in size, so a torn read would match neither.
    std::string a(100000, 'a'), b(200000, 'b');
    platform::writeFileAtomically(target, a);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i)
            platform::writeFileAtomically(target, i % 2 ? a : b);
        stop = true;
    });
    while (!stop) {
        auto content = platform::readFile(target);
        ASSERT_TRUE(content);
        ASSERT_TRUE(*content == a || *content == b);
    }
    writer.join();
}

TEST(Files, ReadFileRefusesWhatItShouldNotRead) {
    TempFolder tmp;
    auto file = tmp.write("data", "12345");
    EXPECT_EQ(platform::readFile(file), "12345");
    EXPECT_EQ(platform::readFile(file, 5), "12345");
    // The size limit is inclusive: five bytes pass with a limit of 5 and fail with 4.
    EXPECT_FALSE(platform::readFile(file, 4)) << "over the limit";
    EXPECT_FALSE(platform::readFile(tmp / "missing"));
    EXPECT_FALSE(platform::readFile(tmp.path())) << "a folder";
    auto fifo = tmp / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading with no writer would block, so readFile must refuse it instead.
    EXPECT_FALSE(platform::readFile(fifo)) << "must not block on a pipe";
    EXPECT_EQ(platform::fileSize(file), 5);
    EXPECT_FALSE(platform::fileSize(tmp / "missing"));
}
