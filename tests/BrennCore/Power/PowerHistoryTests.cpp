/*
 * Checks the power history store. record takes a sample, an optional power reading, the wall time
 * and the uptime; it credits the interval since the previous sample to in-memory 5-minute buckets
 * grouped by UTC day, and opens or closes outages from UPS readings. save writes day files no more
 * often than its interval and writes outages on every call; it also compacts old days to hourly
 * buckets, deletes the oldest days and drops outages past the horizon. buckets reads a range from
 * both files and memory, and the bucket and outage types' own credit, merge, duration and coding
 * are checked last.
 */
#include "BrennCore/Power/PowerHistory.h"

#include "BrennCore/Power/PowerCoding.h"
#include "BrennCore/Store/BrennStore.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmar {
namespace power_history_tests {

namespace fs = std::filesystem;

// 2027-01-15 12:00:00 UTC.
const Date noon = Date::fromSeconds1970(1'800'000'000 + 4 * 3600);

// A sample with only the Mac's watts and the UPS battery flag set.
PowerSample watts(double mac, bool onUPSBattery = false) {
    PowerSample s;
    s.mac = mac;
    s.onUPSBattery = onUPSBattery;
    return s;
}

// A UPS reading with a fixed name, not charging, and with no minutes left or shutdown policy.
PowerReading ups(bool onBattery, std::int64_t percent) {
    return {PowerReading::Kind::ups, "Eaton 5E", percent, onBattery, false, {}, {}};
}

// A missing or unreadable day file yields an empty list.
std::vector<PowerBucket> dayFile(const fs::path& folder, Date day) {
    auto list = BrennStore::readJSON<std::vector<PowerBucket>>(
        folder / "days" / (PowerHistory::dayKey(day) + ".json"));
    return list.value_or(std::vector<PowerBucket>{});
}

std::vector<PowerOutage> outageFile(const fs::path& folder) {
    return BrennStore::readJSON<std::vector<PowerOutage>>(folder / "outages.json")
        .value_or(std::vector<PowerOutage>{});
}

class PowerHistoryTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    // The history folder sits one level down and need not exist before the history uses it.
    fs::path folder = temp / "power";
};

// noon is 12:00 UTC, so its day starts 8 hours before 1 800 000 000. dayStart rejects impossible
// dates, malformed text and file names that are not dates.
TEST(PowerHistoryKeys, DayKeysAreUTC) {
    EXPECT_EQ(PowerHistory::dayKey(noon), "2027-01-15");
    EXPECT_EQ(PowerHistory::dayKey(Date::fromSeconds1970(86'399)), "1970-01-01");
    EXPECT_EQ(PowerHistory::dayStart("2027-01-15"),
              Date::fromSeconds1970(1'800'000'000 - 8 * 3600));
    EXPECT_FALSE(PowerHistory::dayStart("2027-02-30"));
    EXPECT_FALSE(PowerHistory::dayStart("2027-1-15x"));
    EXPECT_FALSE(PowerHistory::dayStart("notes"));
}

TEST_F(PowerHistoryTest, CreditsIntervalsToTheMidpointsBucket) {
    PowerHistory history(folder);
    Date start = noon + 4 * 60 + 50; // 12:04:50
    history.record(watts(10), std::nullopt, start, 100);
    EXPECT_TRUE(history.buckets(noon, noon + 3600).empty()); // the first sample only anchors
    history.record(watts(12), std::nullopt, start + 30, 130);
    auto buckets = history.buckets(noon, noon + 3600);
    ASSERT_EQ(buckets.size(), 1u);
    EXPECT_EQ(buckets[0].start, noon + 300); // 12:05:05 lies in the bucket of 12:05
    EXPECT_EQ(buckets[0].covered, 30);
    // Energy uses the later sample's watts over the interval: 12 W × 30 s / 3600 = 0.1 Wh.
    EXPECT_NEAR(buckets[0].mac->wh, 12.0 * 30 / 3600, 1e-12);
    EXPECT_EQ(buckets[0].mac->maxW, 12);

    struct Case {
        const char* name;
        double gap, uptimeGap;
    };
    Date at = start + 30;
    double uptime = 130;
    // None of these steps is credited: wall time running ahead of uptime (20 s against 14 s), a
    // step over 30 s, a clock set back, and a zero step.
    for (auto c : {Case{"after sleep", 20, 14}, Case{"gap over 30 s", 31, 31},
                   Case{"clock set back", -10, 5}, Case{"no gap", 0, 0}}) {
        at = at + c.gap;
        uptime += c.uptimeGap;
        history.record(watts(100), std::nullopt, at, uptime);
        double covered = 0;
        for (const auto& b : history.buckets(noon, noon + 3600))
            covered += b.covered;
        EXPECT_EQ(covered, 30) << c.name;
    }
    history.record(watts(100), std::nullopt, at + 30, uptime + 33); // 3 s off: still counts
    // A sample with no meters but the UPS battery flag still counts its 10 s as covered and on
    // battery.
    history.record(PowerSample{{}, false, {}, {}, true}, std::nullopt, at + 40, uptime + 43);
    history.record(PowerSample{}, std::nullopt, at + 50, uptime + 53); // empty: anchors only
    double covered = 0, onBattery = 0;
    for (const auto& b : history.buckets(noon, noon + 3600)) {
        covered += b.covered;
        onBattery += b.onBattery.value_or(0);
    }
    // 30 + 30 + 10 from the last three credited steps; the empty sample adds nothing.
    EXPECT_EQ(covered, 70);
    EXPECT_EQ(onBattery, 10);
}

TEST_F(PowerHistoryTest, OpensAndClosesOutages) {
    PowerHistory history(folder);
    // The outage opens at the first UPS reading on battery (95 %) and tracks the lowest charge (90
    // %). The internal-battery reading and the missing reading neither close it nor change it, and
    // the first UPS reading on mains closes it with 91 %.
    history.record(watts(10), ups(true, 95), noon, 0);
    history.record(watts(10), ups(true, 90), noon + 10, 10);
    history.record(watts(10),
                   PowerReading{PowerReading::Kind::battery, "", 5, false, false, {}, {}},
                   noon + 20, 20);
    history.record(watts(10), std::nullopt, noon + 25, 25);
    history.record(watts(10), ups(false, 91), noon + 30, 30);
    ASSERT_EQ(history.outages().size(), 1u);
    // Start, end, UPS name, start, lowest and end percent, the last UPS reading on battery at noon
    // + 10, and no off time.
    PowerOutage first{noon, noon + 30, "Eaton 5E", 95, 90, 91, noon + 10, {}};
    EXPECT_EQ(history.outages()[0], first);

    // Mains seen back long after the last reading on battery: the Mac was off from then.
    history.record(watts(10), ups(true, 80), noon + 100, 100);
    // Mains is seen 121 s after the last battery reading, so offFrom is that reading's time.
    history.record(watts(10), ups(false, 70), noon + 221, 221);
    EXPECT_EQ(history.outages()[1].offFrom, noon + 100);

    // An open outage not seen for over a day ends at its last sighting.
    history.record(watts(10), ups(true, 60), noon + 300, 300);
    // The outage open since noon + 300 is closed there with no end percent, and this battery
    // reading opens a fourth outage at 50 %.
    history.record(watts(10), ups(true, 50), noon + 300 + 86'401, 400);
    ASSERT_EQ(history.outages().size(), 4u);
    EXPECT_EQ(history.outages()[2].end, noon + 300);
    EXPECT_FALSE(history.outages()[2].endPercent);
    EXPECT_FALSE(history.outages()[3].end);
    EXPECT_EQ(history.outages()[3].startPercent, 50);

    // After save the outage file equals memory, and a new history on the same folder loads the
    // same list.
    history.save(noon + 300 + 86'401, false, 60);
    EXPECT_EQ(outageFile(folder), history.outages());
    PowerHistory reopened(folder);
    EXPECT_EQ(reopened.outages(), history.outages());
}

TEST_F(PowerHistoryTest, DamagedDayFileIsMovedAside) {
    auto file = temp.write("power/days/2027-01-15.json", "[{\"start\":");
    PowerHistory history(folder);
    history.record(watts(10), std::nullopt, noon, 0);
    history.record(watts(10), std::nullopt, noon + 30, 30);
    // The broken file keeps its bytes under a name ending in .damaged- plus the Unix seconds of
    // the second record, the first one that credits into that day.
    EXPECT_EQ(test::readText(temp / ("power/days/2027-01-15.json.damaged-" +
                                     std::to_string(1'800'000'000 + 4 * 3600 + 30))),
              "[{\"start\":");
    history.save(noon + 30, true, 60);
    // A fresh day file then holds the one credited bucket.
    EXPECT_EQ(dayFile(folder, noon).size(), 1u);
}

TEST_F(PowerHistoryTest, UnreadableDayDropsItsSamples) {
    // A directory at the day file's path can be neither read nor moved aside, so that day's credit
    // is dropped and the directory is left in place.
    fs::create_directories(folder / "days" / "2027-01-15.json"); // a folder in the way
    PowerHistory history(folder);
    history.record(watts(10), std::nullopt, noon, 0);
    history.record(watts(10), std::nullopt, noon + 30, 30);
    EXPECT_TRUE(history.buckets(noon, noon + 3600).empty());
    EXPECT_TRUE(fs::is_directory(folder / "days" / "2027-01-15.json"));
}

TEST_F(PowerHistoryTest, BlockedOutageFileIsNeverOverwritten) {
    fs::create_directories(folder);
    auto file = folder / "outages.json";
    // A FIFO sits at outages.json, and save must leave it as it is rather than replace it.
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    PowerHistory history(folder);
    history.record(watts(10), ups(true, 90), noon, 0);
    history.save(noon, true, 60);
    EXPECT_TRUE(fs::is_fifo(file));

    // Once it reads again, its outages join the ones in memory.
    fs::remove(file);
    PowerOutage older{noon - 7200, noon - 7000, "Old", 100, 80, 85, noon - 7010, {}};
    ASSERT_TRUE(PowerHistory::writeFile(std::vector<PowerOutage>{older}, file));
    history.record(watts(10), ups(true, 85), noon + 40, 40);
    history.save(noon + 40, false, 60);
    auto stored = outageFile(folder);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0], older);
    // The next save merges the file's outage with the one in memory: the older one first, then the
    // open one, whose lowest fell from 90 to 85.
    EXPECT_EQ(stored[1].lowest, 85);
}

TEST_F(PowerHistoryTest, DayFilesAreWrittenAtMostEveryInterval) {
    PowerHistory history(folder);
    history.record(watts(10), ups(true, 90), noon, 0);
    history.record(watts(10), ups(true, 90), noon + 30, 30);
    history.save(noon + 30, false, 60);
    // The first save writes the day file at once, with 30 s covered.
    EXPECT_EQ(dayFile(folder, noon)[0].covered, 30);
    history.record(watts(10), ups(true, 80), noon + 59, 59);
    history.save(noon + 89, false, 60);
    EXPECT_EQ(dayFile(folder, noon)[0].covered, 30); // 59 s later: not yet
    EXPECT_EQ(outageFile(folder)[0].lowest, 80);     // outage changes are never held back
    history.save(noon + 90, false, 60);
    // At noon + 90 a full 60 s has passed since the last day write, so covered is now 30 + 29 =
    // 59.
    EXPECT_EQ(dayFile(folder, noon)[0].covered, 59);
}

TEST_F(PowerHistoryTest, CompactsOldDaysAndDeletesVeryOldOnes) {
    const Date now = noon;
    auto day = [&](int daysAgo) {
        // Midnight UTC of the day that lies daysAgo days before now.
        return Date::fromSeconds1970(
            std::floor((now - daysAgo * 86'400.0).secondsSince1970 / 86'400) * 86'400);
    };
    auto fine = [](Date start) {
        std::vector<PowerBucket> list;
        // A full day: 288 five-minute buckets, each fully covered with 1 Wh over 300 s and maxW
        // set to its index.
        for (int i = 0; i < 288; ++i) {
            auto b = PowerBucket::empty(start + i * 300.0, 300);
            b.covered = 300;
            b.mac = PowerBucket::Meter{1, 300, static_cast<double>(i)};
            list.push_back(b);
        }
        return list;
    };
    // Ages are counted from a day's start: at noon, 31 days ago is 31.5 days old.
    for (int ago : {31, 33, 729, 730})
        ASSERT_TRUE(PowerHistory::writeFile(
            fine(day(ago)), folder / "days" / (PowerHistory::dayKey(day(ago)) + ".json")));
    temp.write("power/days/readme.txt", "kept");
    PowerHistory history(folder);
    history.save(now, false, 60);

    // 31.5 days old stays at 5-minute resolution. 33.5 days old becomes 24 hourly buckets that sum
    // coverage and energy (12 × 1 Wh) and keep the highest maxW (11). 729.5 days old stays hourly,
    // 730.5 days old is deleted, and a file that is not a day file is kept.
    EXPECT_EQ(dayFile(folder, day(31)).size(), 288u);
    auto hourly = dayFile(folder, day(33));
    ASSERT_EQ(hourly.size(), 24u);
    EXPECT_EQ(hourly[0].length, 3600);
    EXPECT_EQ(hourly[0].covered, 3600);
    EXPECT_EQ(hourly[0].mac->wh, 12);
    EXPECT_EQ(hourly[0].mac->maxW, 11);
    EXPECT_EQ(dayFile(folder, day(729)).size(), 24u);
    EXPECT_FALSE(fs::exists(folder / "days" / (PowerHistory::dayKey(day(730)) + ".json")));
    EXPECT_TRUE(fs::exists(folder / "days" / "readme.txt"));
}

TEST_F(PowerHistoryTest, DropsOutagesPastTheHorizon) {
    // 1826 days back lies past the horizon and 1824 days back within it. save drops only the
    // first, leaving the kept one and the new outage.
    std::vector<PowerOutage> list{{noon - 1826 * 86'400.0,
                                   noon - 1826 * 86'400.0 + 60,
                                   "Old",
                                   100,
                                   90,
                                   95,
                                   noon - 1826 * 86'400.0 + 50,
                                   {}},
                                  {noon - 1824 * 86'400.0,
                                   noon - 1824 * 86'400.0 + 60,
                                   "Kept",
                                   100,
                                   90,
                                   95,
                                   noon - 1824 * 86'400.0 + 50,
                                   {}}};
    ASSERT_TRUE(PowerHistory::writeFile(list, folder / "outages.json"));
    PowerHistory history(folder);
    history.record(watts(10), ups(true, 90), noon, 0);
    history.save(noon, false, 60);
    auto stored = outageFile(folder);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].ups, "Kept");
}

TEST_F(PowerHistoryTest, RangesReadFilesAndMemory) {
    auto bucket = [](Date start) {
        auto b = PowerBucket::empty(start, 300);
        b.covered = 300;
        return b;
    };
    ASSERT_TRUE(PowerHistory::writeFile(
        std::vector<PowerBucket>{bucket(noon - 86'400), bucket(noon - 86'100)},
        folder / "days" / (PowerHistory::dayKey(noon - 86'400) + ".json")));
    PowerHistory::Days days{{PowerHistory::dayKey(noon), {bucket(noon), bucket(noon + 300)}}};
    // From a file for yesterday and memory for today, only buckets whose start lies in [from, to)
    // come back, in time order. noon − 86 400 lies before from, and noon + 300 equals to.
    auto got = PowerHistory::buckets(noon - 86'100, noon + 300, folder, days);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].start, noon - 86'100);
    EXPECT_EQ(got[1].start, noon);
    // A range whose end precedes its start yields nothing.
    EXPECT_TRUE(PowerHistory::buckets(noon, noon - 10, folder, days).empty());
    // A range reaching past the horizon is cut to it, also for a far-off end.
    EXPECT_TRUE(PowerHistory::buckets(Date::fromSeconds1970(-1e300), Date::fromSeconds1970(1e300),
                                      folder, {})
                    .empty());
}

TEST(PowerRecords, CreditAndMerge) {
    auto b = PowerBucket::empty(Date::fromSeconds1970(0), 300);
    PowerSample negative;
    negative.mac = -4;
    b.credit(negative, 30);
    // Negative watts lower wh (−4 W × 30 s / 3600) but do not push maxW below 0.
    EXPECT_EQ(b.mac->maxW, 0);
    EXPECT_NEAR(b.mac->wh, -4.0 * 30 / 3600, 1e-12);
    PowerSample estimated{100, true, {}, {}, false};
    b.credit(estimated, 10);
    // One estimated UPS value marks the whole bucket as estimated.
    EXPECT_EQ(b.upsEstimated, true);
    // averageW is wh per hour of metered seconds: none with no time, and 1 Wh over 3600 s gives 1
    // W.
    EXPECT_EQ(PowerBucket::Meter{}.averageW(), std::nullopt);
    EXPECT_EQ((PowerBucket::Meter{1, 3600, 1}.averageW()), 1);

    auto into = PowerBucket::empty(Date::fromSeconds1970(3600), 3600);
    auto copy = into;
    // Merging an empty bucket changes nothing.
    copy.merge(PowerBucket::empty(Date::fromSeconds1970(0), 300));
    EXPECT_EQ(copy, into);
    // Merging b keeps the target's start and length and adds coverage (30 + 10 = 40). The target
    // had no UPS meter, so its UPS meter becomes b's, and the estimated flag carries over.
    into.merge(b);
    EXPECT_EQ(into.start, Date::fromSeconds1970(3600));
    EXPECT_EQ(into.length, 3600);
    EXPECT_EQ(into.covered, 40);
    EXPECT_EQ(into.ups, b.ups);
    EXPECT_EQ(into.upsEstimated, true);

    // JSON keys are sorted and absent optionals are left out. A map keyed by measure encodes as an
    // object of measure names.
    EXPECT_EQ(BrennStore::coder.encode(PowerBucket::empty(Date::fromSeconds1970(0), 300)),
              R"({"covered":0,"length":300,"start":"1970-01-01T00:00:00Z"})");
    std::map<PowerMeasure, double> wh{{PowerMeasure::ups, 1.5}, {PowerMeasure::mac, 2}};
    EXPECT_EQ(BrennStore::coder.encode(wh), R"({"mac":2,"ups":1.5})");
    PowerOutage open{Date::fromSeconds1970(0), {}, "U", 1, 1, {}, Date::fromSeconds1970(0), {}};
    // An outage without an end has no duration; once it has one, the duration is end minus start.
    EXPECT_FALSE(open.duration());
    open.end = Date::fromSeconds1970(90'000);
    EXPECT_EQ(open.duration(), 90'000);
}

} // namespace power_history_tests
} // namespace ulmar
