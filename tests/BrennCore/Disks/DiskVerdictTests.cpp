/*
 * Checks how DiskVerdict grades drives. An NVMe reading or a hard-disk SMART reading goes in, and
 * a level, a steady level, a reason, counters, an id and a completeness flag come out. nvme and
 * hdd build readings that vary only the fields these tests need and leave the rest zero or empty.
 * collect turns a whole monitor result into verdicts, and wearStep buckets the wear value.
 */
#include "BrennCore/Disks/DiskVerdict.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ulmar;

namespace {

// Arguments are spare, threshold, media errors, percent used and warning. serial defaults to "S1",
// and the model is always "APPLE SSD".
DriveHealth nvme(std::int64_t spare, std::int64_t threshold, std::uint64_t media, std::int64_t used,
                 std::int64_t warning, std::optional<std::string> serial = "S1") {
    return {"APPLE SSD", serial, {}, used, spare, threshold, 0, 0, 0, media, 0, 0, warning, true};
}

// Only the SMART result and the reallocated, pending and uncorrectable counters vary; the id is
// "u1".
HDDHealth hdd(std::optional<bool> passed, std::optional<std::uint64_t> reallocated,
              std::optional<std::uint64_t> pending, std::optional<std::uint64_t> uncorrectable) {
    return {"u1", "WD", passed,  reallocated, pending, uncorrectable, {}, {},
            {},   {},   Date{0}, {},          {}};
}

} // namespace

TEST(DiskVerdict, NVMeDrives) {
    using L = DiskLevel;
    using R = DiskReason;
    // Spare is graded against twice its threshold, capped at 100: 19 against 20 is watch, 20 is
    // ok, and with threshold 60 the limit is 100, so 99 is watch. Spare under the threshold, or
    // any media error, fails, and media wins the reason. Wear of 80 or more is watch. Warning 2
    // fails level but not steady, warning 4 fails both, and alongside wear 85 the reason stays
    // wear.
    struct Case {
        const char* name;
        DriveHealth drive;
        std::optional<L> level, steady;
        std::optional<R> reason;
    } cases[] = {
        {"healthy", nvme(100, 10, 0, 5, 0), L::ok, L::ok, std::nullopt},
        {"spare near its threshold", nvme(19, 10, 0, 5, 0), L::watch, L::watch, R::spare},
        {"spare at twice the threshold", nvme(20, 10, 0, 5, 0), L::ok, L::ok, std::nullopt},
        {"watch limit capped at 100", nvme(99, 60, 0, 5, 0), L::watch, L::watch, R::spare},
        {"spare under threshold", nvme(5, 10, 0, 5, 0), L::fail, L::fail, R::spare},
        {"media errors", nvme(5, 10, 3, 5, 0), L::fail, L::fail, R::media},
        {"worn", nvme(100, 10, 0, 80, 0), L::watch, L::watch, R::wear},
        {"nearly worn", nvme(100, 10, 0, 79, 0), L::ok, L::ok, std::nullopt},
        {"temperature warning", nvme(100, 10, 0, 5, 2), L::fail, L::ok, R::critical},
        {"persistent warning", nvme(100, 10, 0, 5, 4), L::fail, L::fail, R::critical},
        {"temperature and wear", nvme(100, 10, 0, 85, 2), L::fail, L::watch, R::wear},
        {"hostile threshold", nvme(50, std::numeric_limits<std::int64_t>::min(), 0, 5, 0), L::ok,
         L::ok, std::nullopt},
    };
    for (const auto& c : cases) {
        DiskVerdict v(c.drive);
        EXPECT_EQ(v.level, c.level) << c.name;
        EXPECT_EQ(v.steady, c.steady) << c.name;
        EXPECT_EQ(v.reason, c.reason) << c.name;
        // Every NVMe verdict is complete, marked SSD and not SMART-failed.
        EXPECT_TRUE(v.complete && v.isSSD && !v.smartFailed) << c.name;
    }
    DiskVerdict healthy(nvme(100, 10, 0, 5, 0));
    // The id is "ssd:" plus the serial, or plus the model when there is no serial.
    EXPECT_EQ(healthy.id, "ssd:S1");
    EXPECT_EQ(healthy.counts,
              (std::map<DiskVerdict::Counter, std::uint64_t>{{DiskVerdict::Counter::media, 0}}));
    EXPECT_EQ(healthy.spare, 100);
    EXPECT_EQ(healthy.wear, 5);
    EXPECT_EQ(DiskVerdict(nvme(100, 10, 0, 5, 0, std::nullopt)).id, "ssd:APPLE SSD");
    // A spare above 100 or a media count of 2^32 leaves no counters, grades or values, yet the
    // verdict still counts as complete.
    for (auto drive : {nvme(101, 10, 0, 5, 0), nvme(100, 10, std::uint64_t{1} << 32, 5, 0)}) {
        DiskVerdict v(drive);
        EXPECT_TRUE(v.counts.empty());
        EXPECT_FALSE(v.level || v.steady || v.reason || v.spare || v.wear);
        EXPECT_TRUE(v.complete);
    }
}

TEST(DiskVerdict, HardDisks) {
    using L = DiskLevel;
    using R = DiskReason;
    // grown has 8 reallocated sectors against 5 before, same has 8 against 8, and crc has 12 CRC
    // errors against 3.
    auto grown = hdd(true, 8, 0, 0);
    grown.reallocatedBefore = 5;
    auto same = hdd(true, 8, 0, 0);
    same.reallocatedBefore = 8;
    auto crc = hdd(true, 0, 0, 0);
    crc.crcErrors = 12;
    crc.crcErrorsBefore = 3;
    // An unread pending count leaves the verdict incomplete and ungraded. Unchanged reallocated
    // sectors give watch, and grown ones fail the current level only. Rising CRC errors give watch
    // with no reason. A count of 65535 is implausible and leaves the verdict ungraded unless SMART
    // itself failed.
    struct Case {
        const char* name;
        HDDHealth disk;
        std::optional<L> level, steady;
        std::optional<R> reason;
        bool complete;
    } cases[] = {
        {"clean", hdd(true, 0, 0, 0), L::ok, L::ok, std::nullopt, true},
        {"pending not read", hdd(true, 0, std::nullopt, 0), std::nullopt, std::nullopt,
         std::nullopt, false},
        {"SMART failing", hdd(false, 0, 0, 0), L::fail, L::fail, R::smart, true},
        {"pending sectors", hdd(true, 0, 2, 0), L::fail, L::fail, R::unreadable, true},
        {"reallocated, unchanged", same, L::watch, L::watch, R::sectors, true},
        {"reallocated, grown", grown, L::fail, L::watch, R::sectors, true},
        {"CRC errors grew", crc, L::watch, L::ok, std::nullopt, true},
        {"implausible counter", hdd(true, 65'535, 0, 0), std::nullopt, std::nullopt, std::nullopt,
         false},
        {"implausible and failing", hdd(false, 65'535, 0, 0), L::fail, L::fail, R::smart, false},
    };
    for (const auto& c : cases) {
        DiskVerdict v(c.disk);
        EXPECT_EQ(v.level, c.level) << c.name;
        EXPECT_EQ(v.steady, c.steady) << c.name;
        EXPECT_EQ(v.reason, c.reason) << c.name;
        EXPECT_EQ(v.complete, c.complete) << c.name;
        EXPECT_EQ(v.id, "hdd:u1");
        EXPECT_FALSE(v.spare || v.wear);
    }
    // The implausible counter leaves no counts, while a single unread counter leaves two.
    EXPECT_TRUE(DiskVerdict(hdd(true, 65'535, 0, 0)).counts.empty());
    EXPECT_EQ(DiskVerdict(hdd(true, 1, std::nullopt, 0)).counts.size(), 2u);
}

TEST(DiskVerdict, HardDiskTests) {
    auto grown = hdd(true, 8, 0, 0);
    grown.reallocatedBefore = 5;
    EXPECT_TRUE(grown.reallocatedGrew() && grown.failing() && !grown.warning());
    auto crc = hdd(true, 0, 0, 0);
    crc.crcErrors = 12;
    // With no earlier CRC count there is nothing to compare, so crcGrew is false.
    EXPECT_FALSE(crc.crcGrew());
    auto clean = hdd(true, 0, 0, 0);
    EXPECT_FALSE(clean.failing() || clean.warning() || clean.unknown());
    EXPECT_TRUE(hdd(true, 0, std::nullopt, 0).unknown());
    // A failed SMART result is enough for failing, and the disk is not unknown even with every
    // counter unread.
    auto failing = hdd(false, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(failing.failing());
    EXPECT_FALSE(failing.unknown());
}

TEST(DiskVerdict, CollectAndWearSteps) {
    EXPECT_TRUE(DiskVerdict::collect(std::nullopt).empty());
    EXPECT_TRUE(DiskVerdict::collect(MonitorExtras{}).empty());
    MonitorExtras extras;
    extras.hdds = std::vector<HDDHealth>{hdd(true, 0, 0, 0)};
    extras.drives =
        std::vector<DriveHealth>{nvme(100, 10, 0, 5, 0, "A"), nvme(100, 10, 0, 5, 0, "B")};
    // SSDs come first in their given order, then hard disks; missing or empty extras give no
    // verdicts.
    auto verdicts = DiskVerdict::collect(extras);
    ASSERT_EQ(verdicts.size(), 3u);
    EXPECT_EQ(verdicts[0].id, "ssd:A");
    EXPECT_EQ(verdicts[1].id, "ssd:B");
    EXPECT_EQ(verdicts[2].id, "hdd:u1");

    // wearStep is 0 for unknown wear or wear under 80. Otherwise it is wear rounded down to a tens
    // step, capped at 100: 95 gives 90 and 130 gives 100.
    struct Case {
        std::optional<std::int64_t> wear;
        std::int64_t step;
    } cases[] = {{std::nullopt, 0}, {79, 0}, {80, 80}, {95, 90}, {130, 100}};
    for (const auto& c : cases) {
        DiskVerdict v(nvme(100, 10, 0, 5, 0));
        v.wear = c.wear;
        EXPECT_EQ(v.wearStep(), c.step);
    }
}
