/*
 * Runs DiskUsage::Walker and DiskUsage::scan on real trees in temporary folders, sizing files by
 * allocated blocks. A walker keeps state across walks: files already counted, totalBytes,
 * bigFiles, skipped and whether it stopped. A hard link seen in one walk therefore adds nothing in
 * the next, and a stopped walker yields no further result. Cancellation and the deadline are
 * checked only at every 5000th entry, which is also when progress is published. scan wraps the
 * walk in a volume, adds an uncounted remainder on the startup volume and records history; the
 * last tests feed it unreadable, very deep and very wide trees.
 */
#include "BrennCore/Disks/DiskHistory.h"
#include "BrennCore/Disks/DiskUsage.h"

#include "BrennCore/Store/BrennStore.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace ulmar;
using DiskUsage::Node;

namespace disk_scan_tests {

namespace fs = std::filesystem;
constexpr std::int64_t MiB = 1048576;

/// A file of exactly `bytes` allocated (a multiple of the block size).
void allocated(const fs::path& file, std::int64_t bytes) {
    fs::create_directories(file.parent_path());
    // O_TRUNC empties a file made again, and posix_fallocate then reserves real blocks, unlike a
    // sparse truncate, so the on-disk size matches `bytes`.
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    if (bytes > 0) {
        ASSERT_EQ(::posix_fallocate(fd, 0, bytes), 0);
    }
    ::close(fd);
}

std::int64_t onDisk(const fs::path& file) {
    struct stat info {};
    ::lstat(file.c_str(), &info);
    // st_blocks counts 512-byte units whatever the file system's block size; lstat measures a
    // symlink itself rather than its target.
    return static_cast<std::int64_t>(info.st_blocks) * 512;
}

// A deadline an hour ahead keeps these walks from stopping on time. The default home does not
// exist, so no folder such as Documents gets a home privacy lock.
DiskUsage::Walker walker(const std::string& home = "/nonexistent-home") {
    DiskUsage::Walker w;
    w.home = home;
    w.deadline = Date::now() + 3600;
    // Files changed within recentWindow seconds before now count as recent.
    w.recentCutoff = Date::now().secondsSince1970 - DiskUsage::recentWindow;
    return w;
}

// Sets access and modification time to the same moment, on the link itself if the path is a
// symlink; the birth time is untouched.
void setModified(const fs::path& file, double secondsAgo) {
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(Date::now().secondsSince1970 - secondsAgo);
    times[0].tv_nsec = 0;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(DiskScanTests, HardLinksCountOnceAcrossRootsAndSparseFilesByBlocks) {
    test::TempFolder tree;
    allocated(tree / "a/file", 2 * MiB);
    fs::create_directories(tree / "b");
    // Two more names for the same file, one inside "a" and one in "b".
    fs::create_hard_link(tree / "a/file", tree / "a/link");
    fs::create_hard_link(tree / "a/file", tree / "b/link");
    {
        // A 100 MiB file with one byte written in the middle, so only a little is allocated.
        int fd = ::open((tree / "a/sparse").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_EQ(::ftruncate(fd, 100 * MiB), 0);
        ASSERT_EQ(::pwrite(fd, "x", 1, 50 * MiB), 1);
        ::close(fd);
    }
    auto w = walker();
    // Both walks use the same walker, so the file counted in "a" adds nothing when "b" is walked.
    auto a = w.walk((tree / "a").string());
    auto b = w.walk((tree / "b").string());
    ASSERT_TRUE(a && b);
    // "a" holds the 2 MiB file once despite its second link, plus the sparse file's allocated
    // blocks rather than its 100 MiB length.
    EXPECT_EQ(a->bytes, 2 * MiB + onDisk(tree / "a/sparse"));
    EXPECT_LT(onDisk(tree / "a/sparse"), MiB);
    // The link inside "a" is not counted as another file.
    EXPECT_EQ(a->files, 2);
    EXPECT_EQ(b->bytes, 0);
    EXPECT_EQ(b->files, 0);
    // totalBytes sums over both walks and so equals the size of "a".
    EXPECT_EQ(w.totalBytes, a->bytes);
    EXPECT_EQ(a->name, (tree / "a").string()); // a root is named by its whole path
}

TEST(DiskScanTests, PrunesSmallFoldersAndKeepsLockedOnes) {
    test::TempFolder tree;
    allocated(tree / "root/big/f", MiB);
    // Just under 1 MiB, so "small" gets no node of its own.
    allocated(tree / "root/small/f", MiB - 4096);
    fs::create_directories(tree / "root/home/Documents");
    allocated(tree / "root/home/Documents/f", 5 * MiB);
    allocated(tree / "root/home/g", 2 * MiB);
    // The home is root/home, so its Documents folder is treated as private.
    auto w = walker((tree / "root/home").string());
    auto node = w.walk((tree / "root").string());
    ASSERT_TRUE(node);
    // 4 MiB − 4096 is big's 1 MiB plus small's 1 MiB − 4096 plus home's 2 MiB file; the 5 MiB in
    // Documents is not read.
    EXPECT_EQ(node->bytes, 4 * MiB - 4096); // the small folder counts, the blocked one not
    ASSERT_EQ(node->children.size(), 2u);
    // Children are sorted by size, home at 2 MiB before big at 1 MiB, and a pruned folder's bytes
    // stay in its parent's total.
    EXPECT_EQ(node->children[0].name, "home");
    EXPECT_EQ(node->children[1].name, "big");
    ASSERT_EQ(node->children[0].children.size(), 1u);
    const auto& documents = node->children[0].children[0];
    // The locked Documents folder is kept as a node with no bytes and is listed once in skipped.
    EXPECT_EQ(documents.lock, DiskUsage::Lock::privacy);
    EXPECT_EQ(documents.bytes, 0);
    ASSERT_EQ(w.skipped.size(), 1u);
    EXPECT_FALSE(node->find((tree / "root/small").string()));
}

TEST(DiskScanTests, KeepsThreeHundredBiggestChildren) {
    // Drives a frame directly: 301 sized children and one locked child, turned into a node by
    // node().
    DiskUsage::Walker::Frame frame;
    frame.path = "/p";
    frame.name = "p";
    for (int i = 0; i < 301; ++i) {
        Node child;
        child.path = "/p/" + std::to_string(i);
        // Sizes run from 1 MiB up to 1 MiB + 300 bytes, except child 150, which is one byte under
        // 1 MiB and so the smallest.
        child.bytes = MiB + (i == 150 ? -1 : i);
        frame.children.push_back(child);
    }
    Node locked;
    locked.path = "/p/locked";
    locked.lock = DiskUsage::Lock::noAccess;
    frame.children.push_back(locked);
    auto node = std::move(frame).node();
    // Children are ordered largest first, with locked ones after all sized ones, then cut to 300;
    // child 150 and the locked child are the two over the cap.
    ASSERT_EQ(node.children.size(), 300u);
    EXPECT_EQ(node.children.front().path, "/p/300");
    EXPECT_EQ(node.children.back().path, "/p/0"); // the locked one sorted last and cut
    for (const auto& child : node.children)
        EXPECT_NE(child.path, "/p/150");
    EXPECT_EQ(node.bytes, 0); // a frame's own sizes are what the walk added to it
}

TEST(DiskScanTests, BigFilesAtTheirThresholdAndNotThroughLinks) {
    test::TempFolder tree;
    // Exactly at the threshold, which shows that the threshold itself counts as big.
    allocated(tree / "d/exact", DiskUsage::bigFileBytes);
    // ext4 may add a block of its extent tree to a large file, so the file under the threshold
    // keeps a margin; sizes are compared with what the file system reports.
    allocated(tree / "d/under", DiskUsage::bigFileBytes - 64 * 1024);
    // A symlink to the big file, which must not make a second big-file entry.
    fs::create_symlink(tree / "d/exact", tree / "d/link");
    // Checks against what the file system allocated, since big-file sizes are on-disk sizes.
    ASSERT_GE(onDisk(tree / "d/exact"), DiskUsage::bigFileBytes);
    ASSERT_LT(onDisk(tree / "d/under"), DiskUsage::bigFileBytes);
    auto w = walker();
    ASSERT_TRUE(w.walk((tree / "d").string()));
    ASSERT_EQ(w.bigFiles.size(), 1u);
    EXPECT_EQ(w.bigFiles[0].path, (tree / "d/exact").string());
    EXPECT_EQ(w.bigFiles[0].bytes, onDisk(tree / "d/exact"));
    // The modification time of a big file is recorded.
    EXPECT_TRUE(w.bigFiles[0].modified);
}

TEST(DiskScanTests, RecentByTheLaterOfModificationAndBirth) {
    const double cutoff = 1000;
    // Recent means that the later of modification time (first) and birth time (last) reaches the
    // cutoff, equality included. A birth time later than the second argument, the change time, is
    // ignored.
    EXPECT_TRUE(DiskUsage::isRecent(1000, 1000, cutoff, std::nullopt));
    EXPECT_TRUE(DiskUsage::isRecent(10, 2000, cutoff, 1500)); // changed long ago, born lately
    EXPECT_FALSE(DiskUsage::isRecent(10, 2000, cutoff, 10));  // born and changed long ago
    EXPECT_FALSE(DiskUsage::isRecent(10, 2000, cutoff, std::nullopt));
    EXPECT_FALSE(DiskUsage::isRecent(10, 500, cutoff, 2000)); // birth never follows ctime

    test::TempFolder tree;
    allocated(tree / "d/old", 2 * MiB);
    // The file is dated beyond the recent window, so only its birth time can make it recent.
    setModified(tree / "d/old", 8 * 86400); // born now, modified 8 days ago
    auto w = walker();
    auto node = w.walk((tree / "d").string());
    ASSERT_TRUE(node);
    struct statx info {};
    // Whether the file system reports a birth time decides the expectation; without one, the file
    // counts as old.
    bool hasBirth = ::statx(AT_FDCWD, (tree / "d/old").c_str(), 0, STATX_BTIME, &info) == 0 &&
                    (info.stx_mask & STATX_BTIME);
    EXPECT_EQ(node->recentBytes, hasBirth ? 2 * MiB : 0);
}

TEST(DiskScanTests, StopsOnlyAtTheFiveThousandthEntry) {
    test::TempFolder tree;
    // 5200 empty files in "many", more than 5000 entries; "few" holds 10.
    for (int i = 0; i < 5200; ++i)
        allocated(tree / "many" / std::to_string(i), 0);
    for (int i = 0; i < 10; ++i)
        allocated(tree / "few" / std::to_string(i), 0);

    DiskUsage::Progress cancelled;
    // Cancelled before the walk starts, yet the walk runs until the 5000th entry, where the cancel
    // is first seen.
    cancelled.cancel();
    auto w = walker();
    w.progress = &cancelled;
    auto first = w.walk((tree / "many").string());
    ASSERT_TRUE(first); // what was counted before the stop
    EXPECT_TRUE(w.stopped);
    // The check at entry 5000 stops the walk before that entry is counted, leaving 4998 files
    // behind the root.
    EXPECT_EQ(first->files, 4999 - 1); // the root folder itself is the first entry
    // The count reaches the progress object when the walk stops.
    EXPECT_EQ(cancelled.files(), 4998);
    // A stopped walker returns nothing for further roots.
    EXPECT_FALSE(w.walk((tree / "few").string()));

    DiskUsage::Progress progress;
    auto late = walker();
    late.progress = &progress;
    // A deadline already past has no effect on a walk that ends before its 5000th entry.
    late.deadline = Date::now() - 10;
    auto few = late.walk((tree / "few").string());
    ASSERT_TRUE(few);
    EXPECT_FALSE(late.stopped);
    EXPECT_EQ(few->files, 10);
    EXPECT_EQ(progress.path(), ""); // no check before the 5000th entry
}

TEST(DiskScanTests, ANameWithByteFFScansEncodesAndDecodes) {
    test::TempFolder tree;
    // A folder name holding byte 0xFF, which is not valid UTF-8.
    allocated(tree / "t" / "bad\xff" / "f", 2 * MiB);
    test::TempFolder data;
    DiskUsage::Progress progress;
    auto report = DiskUsage::scan((tree / "t").string(), std::nullopt, {}, progress, 60,
                                  "/nonexistent-home", {}, data.path());
    ASSERT_EQ(report.root.children.size(), 1u);
    auto text = BrennStore::coder.encode(report);
    ASSERT_TRUE(text);
    auto back = BrennStore::coder.decode<DiskUsage::Report>(*text);
    ASSERT_TRUE(back);
    // The name survives the JSON round trip with the invalid byte replaced instead of making the
    // encode fail, and its size is unaffected.
    EXPECT_EQ(back->root.children[0].name, "bad\xef\xbf\xbd");
    EXPECT_EQ(back->root.children[0].bytes, 2 * MiB);
}

TEST(DiskScanTests, StartupVolumeScanAddsTheUncountedPartAndRecords) {
    test::TempFolder home, data;
    allocated(home / "stuff/f", 3 * MiB);
    DiskUsage::Volume volume;
    volume.path = "/";
    volume.name = "Disk";
    volume.isStartup = true;
    // A total of 100 MiB with 90 free means 10 MiB used, more than the 3 MiB in the home.
    volume.totalBytes = 100 * MiB;
    volume.freeBytes = 90 * MiB;
    DiskUsage::Progress progress;
    // Neither a path nor a volume is given, so the startup volume is taken from the list of
    // volumes passed in.
    auto report = DiskUsage::scan(std::nullopt, std::nullopt, {}, progress, 60,
                                  home.path().string(), {volume}, data.path());
    EXPECT_TRUE(report.complete);
    EXPECT_EQ(report.root.name, "Disk");
    EXPECT_EQ(report.root.path, "/");
    EXPECT_EQ(report.accessKey, "-");
    ASSERT_GE(report.root.children.size(), 2u);
    // Used space the walk did not count goes into an uncounted node, the first child and not a
    // folder, so the root equals the 10 MiB used.
    EXPECT_EQ(report.root.children[0].path, DiskUsage::uncountedPath);
    EXPECT_EQ(report.root.children[0].name, DiskUsage::uncountedName);
    EXPECT_FALSE(report.root.children[0].isFolder);
    EXPECT_EQ(report.root.bytes, 10 * MiB);
    EXPECT_EQ(DiskHistory::load(data.path(), "/").size(), 1u);
    // No earlier snapshot exists, so the report has no recentSince.
    EXPECT_FALSE(report.recentSince);
    ASSERT_EQ(report.recent.size(), 0u); // 3 MiB is no growth worth telling

    volume.freeBytes = 99 * MiB; // counted at or above the used space: no uncounted node
    // This time the volume is passed directly instead of being found in the list.
    auto again = DiskUsage::scan(std::nullopt, volume, {}, progress, 60, home.path().string(), {},
                                 data.path());
    for (const auto& child : again.root.children)
        EXPECT_NE(child.path, DiskUsage::uncountedPath);
    EXPECT_EQ(DiskHistory::load(data.path(), "/").size(), 1u); // same day, same access

    // With neither a volume nor a list of volumes, the report falls back to a volume named "Mac"
    // at "/".
    auto fallback = DiskUsage::scan(std::nullopt, std::nullopt, {}, progress, 60,
                                    home.path().string(), {}, data.path());
    EXPECT_EQ(fallback.volume.name, "Mac");
    EXPECT_EQ(fallback.volume.path, "/");
}

TEST(DiskScanTests, OtherVolumesAndBlockedPaths) {
    test::TempFolder tree, data;
    allocated(tree / "vol/f", 2 * MiB);
    DiskUsage::Volume volume;
    volume.path = (tree / "vol").string();
    volume.name = "Data";
    // A total of only 100 bytes allows no more used space than that, below the 2 MiB counted, so
    // no uncounted node appears.
    volume.totalBytes = 100;
    DiskUsage::Progress progress;
    auto report =
        DiskUsage::scan(std::nullopt, volume, {}, progress, 60, "/nonexistent", {}, data.path());
    // A volume other than the startup one names its root by its path, not by its name "Data".
    EXPECT_EQ(report.root.name, volume.path);
    EXPECT_EQ(report.root.bytes, 2 * MiB);

    auto home = (tree / "home").string();
    fs::create_directories(tree / "home/Documents");
    // The scanned path is the home's Documents folder itself. Its root is locked as noAccess and
    // named after its last component, and it is listed in skipped with the privacy lock.
    auto blocked =
        DiskUsage::scan(home + "/Documents", volume, {}, progress, 60, home, {}, data.path());
    EXPECT_EQ(blocked.volume.path, volume.path); // a given volume is reported as given
    EXPECT_EQ(blocked.root.lock, DiskUsage::Lock::noAccess);
    EXPECT_EQ(blocked.root.name, "Documents");
    ASSERT_EQ(blocked.skipped.size(), 1u);
    EXPECT_EQ(blocked.skipped[0].lock, DiskUsage::Lock::privacy);
    EXPECT_EQ(DiskHistory::load(data.path(), volume.path).size(), 1u); // paths record nothing
}

TEST(DiskScanTests, UnreadableFoldersAsAnUnprivilegedUser) {
    test::TempFolder tree, data;
    auto home = tree / "home";
    allocated(home / "locked/f", MiB);
    allocated(home / "deep/locked/f", MiB);
    allocated(home / "deep/f", 2 * MiB);
    // Gives these folders 0755, so a user other than the owner can list and enter tree, home and
    // deep.
    for (const auto& folder : {tree.path(), home, home / "deep"})
        fs::permissions(folder,
                        fs::perms::all & ~fs::perms::others_write & ~fs::perms::group_write);
    // No permissions at all, so the folder cannot be listed by its owner either.
    fs::permissions(home / "locked", fs::perms::none);
    fs::permissions(home / "deep/locked", fs::perms::none);
    fs::path parent = tree.path().parent_path();
    // runInChild runs the lambda in a child process, so the change of user ends with the child;
    // the lambda's return value comes back as the status.
    auto status = test::runInChild([&] {
        // Root is not held to folder permissions, so a root child first switches to an
        // unprivileged group and user; 10 marks a failed switch.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        DiskUsage::Progress progress;
        auto report = DiskUsage::scan(home.string(), std::nullopt, {}, progress, 60, home.string(),
                                      {}, data.path());
        // Each non-zero return names the check that failed.
        if (report.skipped.size() != 1) return 1;
        if (report.skipped[0].path != (home / "locked").string()) return 2;
        if (report.skipped[0].lock != DiskUsage::Lock::noAccess) return 3;
        // Only home/locked goes into skipped; the locked folder inside deep still appears in the
        // tree, marked noAccess.
        auto deep = report.root.find((home / "deep/locked").string());
        if (!deep || deep->lock != DiskUsage::Lock::noAccess) return 4;
        // home/locked is kept in the tree as well, though it has no bytes.
        if (!report.root.find((home / "locked").string())) return 5;
        return 0;
    });
    EXPECT_EQ(status, 0);
}

/// Nests `depth` folders "n" below the folder, with a 2 MiB file at level `fileAt`; made and
/// removed by changing into each folder, since the deep paths are too long to spell out.
struct DeepTree {
    // Folder under which the first "n" is made.
    fs::path top;
    int depth;
    DeepTree(fs::path folder, int levels, int fileAt) : top(std::move(folder)), depth(levels) {
        // The current folder is kept open so that fchdir can return to it; chdir changes the
        // folder of the whole process.
        int home = ::open(".", O_DIRECTORY | O_RDONLY);
        EXPECT_EQ(::chdir(top.c_str()), 0);
        // Each level is made relative to the current folder, so no path handed to the system is
        // longer than "n".
        for (int level = 1; level <= depth; ++level) {
            EXPECT_EQ(::mkdir("n", 0755), 0);
            EXPECT_EQ(::chdir("n"), 0);
            if (level == fileAt) {
                int fd = ::open("f", O_CREAT | O_WRONLY, 0644);
                EXPECT_EQ(::posix_fallocate(fd, 0, 2 * MiB), 0);
                ::close(fd);
            }
        }
        EXPECT_EQ(::fchdir(home), 0);
        ::close(home);
    }
    // Goes down as far as the levels exist, then climbs back, removing the file and the folder at
    // each step; unlink has no effect on levels without a file.
    ~DeepTree() {
        int home = ::open(".", O_DIRECTORY | O_RDONLY);
        if (::chdir(top.c_str()) == 0) {
            int level = 0;
            while (level < depth && ::chdir("n") == 0)
                ++level;
            for (; level > 0; --level) {
                ::unlink("f");
                if (::chdir("..") != 0) break;
                ::rmdir("n");
            }
        }
        if (::fchdir(home) != 0) ADD_FAILURE() << "cannot go back";
        ::close(home);
    }
};

// Counts the levels on the longest branch, a leaf being 1.
std::size_t treeDepth(const Node& node) {
    std::size_t deepest = 0;
    for (const auto& child : node.children)
        deepest = std::max(deepest, treeDepth(child));
    return deepest + 1;
}

TEST(DiskScanTests, AHostileDeepTreeStaysEncodable) {
    test::TempFolder tree, data;
    DeepTree deep(tree.path(), 2500, 300); // deeper than a path can be spelt
    DiskUsage::Progress progress;
    auto report = DiskUsage::scan(tree.path().string(), std::nullopt, {}, progress, 60,
                                  "/nonexistent-home", {}, data.path());
    // The file at level 300 is counted in the root's size whatever depth the kept tree is cut to.
    EXPECT_EQ(report.root.bytes, 2 * MiB);
    // Levels past deepestKeptLevel are dropped from the tree, so the report stays shallow enough
    // to encode and decode.
    EXPECT_LE(treeDepth(report.root), DiskUsage::deepestKeptLevel + 1);
    EXPECT_GE(treeDepth(report.root), DiskUsage::deepestKeptLevel);
    auto text = BrennStore::coder.encode(report);
    ASSERT_TRUE(text);
    EXPECT_TRUE(BrennStore::coder.decode<DiskUsage::Report>(*text));
}

TEST(DiskScanTests, AFolderOfTwoHundredThousandEntries) {
    test::TempFolder tree, data;
    // Files are created with openat relative to this one open folder.
    int folder = ::open(tree.path().c_str(), O_DIRECTORY | O_RDONLY);
    for (int i = 0; i < 200000; ++i) {
        auto name = std::to_string(i);
        int fd = ::openat(folder, name.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ::close(folder);
    DiskUsage::Progress progress;
    auto report = DiskUsage::scan(tree.path().string(), std::nullopt, {}, progress, 600,
                                  "/nonexistent-home", {}, data.path());
    // All 200000 files are counted and the scan still completes, far past the 5000-entry checks.
    EXPECT_EQ(report.root.files, 200000);
    EXPECT_TRUE(report.complete);
    EXPECT_GE(progress.files(), 195000); // published at every 5000th entry
}

} // namespace disk_scan_tests
