/*
 * Checks DiskHistory, which stores under a data folder the free space of volumes over time and
 * per-volume snapshots of folder sizes taken from scan reports. It also checks
 * DiskUsage::recentChanges, which turns recent bytes, or growth against such a snapshot, into a
 * short list of folders. Free points keep at most one per hour for each path and are dropped at 30
 * days. Snapshots keep one per calendar day and access key, at most 40, and one 31 days old is
 * dropped. freeChange and baseline pick the stored entry nearest a number of days ago among those
 * old enough, so times are set relative to the fixed `now`.
 */
#include "BrennCore/Disks/DiskHistory.h"

#include "BrennCore/Store/BrennStore.h"
#include "Platform/Calendar.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using DiskUsage::Node;

namespace disk_history_tests {

constexpr std::int64_t MiB = 1048576;
const Date now = Date::fromSeconds1970(1'800'000'000); // 2027-01-15 08:00:00 UTC

// Like the advice tests' helper, but also sets recentBytes, the bytes below the node that a scan
// found recently changed.
Node node(std::string path, std::int64_t bytes, std::vector<Node> children = {},
          std::int64_t recent = 0) {
    Node n;
    n.name = path.substr(path.rfind('/') + 1);
    n.path = std::move(path);
    n.bytes = bytes;
    n.recentBytes = recent;
    n.children = std::move(children);
    return n;
}

// The access key separates snapshots taken with different access, here "-" and "fda".
DiskUsage::Report reportOf(std::string volume, std::string key, Node root) {
    DiskUsage::Report r;
    r.volume.path = std::move(volume);
    r.accessKey = std::move(key);
    r.root = std::move(root);
    return r;
}

TEST(DiskHistoryTests, FileNames) {
    // The startup volume gets a fixed file name; for any other volume path, each slash is replaced
    // by an underscore.
    EXPECT_EQ(DiskHistory::snapshotFileName("/"), "startup.json");
    EXPECT_EQ(DiskHistory::snapshotFileName("/Volumes/My Disk"), "_Volumes_My Disk.json");
}

TEST(DiskHistoryTests, FreePointsSpacingRetentionAndChange) {
    test::TempFolder data;
    // Of two points for the same path in one call, only the first (100) is kept.
    DiskHistory::recordFree(data.path(), {{"/", 100}, {"/", 101}}, now - 8 * 86400);
    // Half an hour after the last kept point for "/", the 200 is dropped; the 300 an hour after it
    // is kept.
    DiskHistory::recordFree(data.path(), {{"/", 200}}, now - 8 * 86400 + 1800);
    DiskHistory::recordFree(data.path(), {{"/", 300}}, now - 8 * 86400 + 3600);
    auto points = BrennStore::readJSON<std::vector<DiskHistory::FreePoint>>(
        DiskHistory::folder(data.path()) / "free.json");
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 2u);
    EXPECT_EQ((*points)[0].free, 100);
    EXPECT_EQ((*points)[1].free, 300);

    DiskHistory::recordFree(data.path(), {{"/", 400}}, now - 3 * 86400);
    DiskHistory::recordFree(data.path(), {{"/", 500}}, now - 1800);
    // The point 8 days less an hour old is 23 hours from a week ago, while the 3-day-old one is 4
    // days off. The pair is the current free bytes minus that point's bytes, and that point's
    // time.
    auto change = DiskHistory::freeChange(data.path(), "/", 1000, now, 7);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->first, 1000 - 300); // nearer to a week ago than the 3-day-old point
    EXPECT_EQ(change->second, now - 8 * 86400 + 3600);

    test::TempFolder fresh;
    DiskHistory::recordFree(fresh.path(), {{"/", 5}}, now - 1800);
    // The only point is 30 minutes old, too young to compare against.
    EXPECT_FALSE(DiskHistory::freeChange(fresh.path(), "/", 1, now, 7));
    DiskHistory::recordFree(fresh.path(), {{"/x", 5}}, now - 3600);
    // A point exactly one hour old does not count yet, but one second later it does. The "/x"
    // point was kept though it came half an hour after the "/" one, because spacing is per path.
    EXPECT_FALSE(DiskHistory::freeChange(fresh.path(), "/x", 1, now, 7));
    EXPECT_TRUE(DiskHistory::freeChange(fresh.path(), "/x", 1, now + 1, 7));

    test::TempFolder aged;
    // A point exactly 30 days (2592000 seconds) old is dropped when the next one is recorded,
    // while one a second younger stays.
    DiskHistory::recordFree(aged.path(), {{"/a", 1}}, now - 2592000);
    DiskHistory::recordFree(aged.path(), {{"/b", 1}}, now - 2591999);
    DiskHistory::recordFree(aged.path(), {{"/c", 1}}, now);
    auto kept = BrennStore::readJSON<std::vector<DiskHistory::FreePoint>>(
        DiskHistory::folder(aged.path()) / "free.json");
    ASSERT_EQ(kept->size(), 2u);
    EXPECT_EQ((*kept)[0].path, "/b");
}

TEST(DiskHistoryTests, SnapshotsPerDayAndAccessWithRetention) {
    test::TempFolder data;
    platform::Calendar utc("UTC");
    // "/small" at 40 MiB is below smallestStored, so snapshots leave it out.
    auto root = node("/", 200 * MiB, {node("/h", 60 * MiB), node("/small", 40 * MiB)});
    DiskHistory::record(data.path(), reportOf("/", "-", root), now - 3600, utc);
    // Same day and same access key, so the snapshot of an hour ago is replaced, not added.
    DiskHistory::record(data.path(), reportOf("/", "-", root), now, utc);
    // A different access key on the same day makes a separate snapshot, hence two in the list.
    DiskHistory::record(data.path(), reportOf("/", "fda", root), now, utc);
    auto list = DiskHistory::load(data.path(), "/");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].date, now);
    EXPECT_EQ(list[0].sizes,
              (std::map<std::string, std::int64_t>{{"/", 200 * MiB}, {"/h", 60 * MiB}}));

    // Near midnight in Berlin the day changes an hour before it does in UTC.
    test::TempFolder zoned;
    auto late = Date::fromSeconds1970(1'800'054'000); // 2027-01-15 23:00 UTC, 00:00 in Berlin
    // Both times fall on the same UTC day, so with a UTC calendar the second snapshot would
    // replace the first.
    DiskHistory::record(zoned.path(), reportOf("/", "-", root), late - 1800,
                        platform::Calendar("Europe/Berlin"));
    DiskHistory::record(zoned.path(), reportOf("/", "-", root), late + 1,
                        platform::Calendar("Europe/Berlin"));
    EXPECT_EQ(DiskHistory::load(zoned.path(), "/").size(), 2u);

    test::TempFolder many;
    for (int i = 45; i >= 0; --i) // one access key each, so none replaces another
        DiskHistory::record(many.path(), reportOf("/v", "k" + std::to_string(i), root),
                            now - i * 3600.0, utc);
    // Forty-six hourly snapshots are cut to the newest 40.
    auto kept = DiskHistory::load(many.path(), "/v");
    EXPECT_EQ(kept.size(), 40u);
    EXPECT_EQ(kept.back().date, now);

    test::TempFolder aged;
    // A snapshot 31 days (2678400 seconds) old is dropped once a newer one is recorded.
    DiskHistory::record(aged.path(), reportOf("/v", "-", root), now - 2678400, utc);
    DiskHistory::record(aged.path(), reportOf("/v", "-", root), now, utc);
    EXPECT_EQ(DiskHistory::load(aged.path(), "/v").size(), 1u);

    // A snapshot file that is not JSON loads as an empty list.
    aged.write("disk-history/_v.json", "not json");
    EXPECT_TRUE(DiskHistory::load(aged.path(), "/v").empty());
}

TEST(DiskHistoryTests, BaselineIsNearestAWeekAmongOldEnough) {
    platform::Calendar utc("UTC");
    auto root = node("/", 100 * MiB);
    test::TempFolder young;
    DiskHistory::record(young.path(), reportOf("/", "-", root), now - 10 * 3600, utc);
    // A 10-hour-old snapshot is too young to serve as a baseline.
    EXPECT_FALSE(DiskHistory::baseline(young.path(), "/", "-", now));

    test::TempFolder data;
    for (int days : {9, 6, 1})
        DiskHistory::record(data.path(), reportOf("/", "-", root), now - days * 86400.0, utc);
    // Of the snapshots 9, 6 and 1 days old, the 6-day one is nearest to a week and is chosen.
    auto base = DiskHistory::baseline(data.path(), "/", "-", now);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->date, now - 6 * 86400.0);
    // A baseline must match the access key, and none was recorded with "fda".
    EXPECT_FALSE(DiskHistory::baseline(data.path(), "/", "fda", now));
}

TEST(DiskHistoryTests, SizesStopAtLocksSmallFoldersAndDepth) {
    // Builds the chain /r/1 to /r/11, each one level deeper and each 60 MiB, so only depth
    // decides: /r/10 is stored and /r/11 lies past deepestStored.
    Node chain = node("/r/10", 60 * MiB, {node("/r/11", 60 * MiB)});
    for (int level = 9; level >= 1; --level)
        chain = node("/r/" + std::to_string(level), 60 * MiB, {chain});
    auto locked = node("/r/locked", 60 * MiB);
    locked.lock = DiskUsage::Lock::noAccess;
    // The locked node is left out whatever its size, and "/r/small" is one byte under 50 MiB.
    auto root = node("/r", 60 * MiB, {chain, locked, node("/r/small", 50 * MiB - 1)});
    auto sizes = DiskHistory::sizes(root, DiskHistory::smallestStored, DiskHistory::deepestStored);
    EXPECT_TRUE(sizes.contains("/r/10"));
    EXPECT_FALSE(sizes.contains("/r/11"));
    EXPECT_FALSE(sizes.contains("/r/locked"));
    EXPECT_FALSE(sizes.contains("/r/small"));
}

TEST(DiskHistoryTests, RecentGrowthCases) {
    const std::string h = "/home/u";
    const std::int64_t G = DiskHistory::recentGrowthBytes;
    // Puts the children under home, whose recentBytes is the given total, inside a root of zero
    // size.
    auto grow = [&](std::vector<Node> children, std::int64_t total) {
        return node("/", 0, {node(h, 0, std::move(children), total)});
    };
    // Without a baseline, growth is the recent bytes.
    auto split =
        grow({node(h + "/a", 0, {}, 1500 * MiB), node(h + "/b", 0, {}, 300 * MiB)}, 2000 * MiB);
    // With no baseline, recentBytes count as growth. "a", with 1500 of the 2000 MiB, is reported
    // instead of home, and "b" at 300 MiB is not. The 12 caps the list.
    auto changes = DiskUsage::recentChanges(split, std::nullopt, G, 12, h);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].path, h + "/a");
    EXPECT_EQ(changes[0].bytes, 1500 * MiB);

    std::vector<Node> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(node(h + "/f" + std::to_string(i), 0, {}, 200 * MiB));
    // When no child holds enough of the growth, it is reported at the home folder itself.
    auto spread = DiskUsage::recentChanges(grow(ten, 2000 * MiB), std::nullopt, G, 12, h);
    ASSERT_EQ(spread.size(), 1u);
    EXPECT_EQ(spread[0].path, h);

    // A folder of a specific kind is reported whole.
    auto cache =
        node("/", 0,
             {node(h + "/.npm", 0, {node(h + "/.npm/_cacache", 0, {}, 1000 * MiB)}, 1000 * MiB)});
    // ".npm" is reported whole, although all its growth sits in "_cacache" below it.
    auto whole = DiskUsage::recentChanges(cache, std::nullopt, G, 12, h);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].path, h + "/.npm");

    // Against a baseline: a folder too small to be stored counts whole; one that shrank never.
    std::map<std::string, std::int64_t> baseline{{h + "/shrank", 900 * MiB}};
    auto measured = node("/", 0, {node(h + "/new", 600 * MiB), node(h + "/shrank", 100 * MiB)});
    // "new" is absent from the baseline and counts in full at 600 MiB, while "shrank" fell from
    // 900 to 100 MiB and adds nothing.
    auto vsBase = DiskUsage::recentChanges(measured, baseline, G, 12, h);
    ASSERT_EQ(vsBase.size(), 1u);
    EXPECT_EQ(vsBase[0].bytes, 600 * MiB);
}

} // namespace disk_history_tests
