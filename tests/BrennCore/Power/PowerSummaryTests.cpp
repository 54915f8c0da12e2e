/*
 * Tests how PowerHistory summarizes stored power buckets. It checks how a period in a time zone
 * splits into bars at a requested step, and how buckets add up into per-bar watt-hours,
 * per-measure totals and coverage. It also checks which outages fall in the period, when a kWh
 * projection is offered, and that building a long summary reads at most one file per day. local
 * builds moments in the zone, and bucket builds 300-second buckets whose meters hold watts times
 * seconds over 3600 as watt-hours.
 */
#include "BrennCore/Power/PowerHistory.h"

#include "BrennCore/Power/PowerCoding.h"
#include "BrennCore/Store/BrennStore.h"
#include "Support/TempFolder.h"

#include <cmath>
#include <gtest/gtest.h>

namespace ulmar {
namespace power_summary_tests {

const std::string zone = "Europe/Berlin";
const platform::Calendar berlin(zone);

Date local(int year, int month, int day, int hour = 0) {
    // The optional moment is dereferenced, so only valid local times may be passed.
    return Date::fromSeconds1970(*berlin.moment({year, month, day, hour, 0, 0}));
}

PowerBucket bucket(Date start, std::optional<double> mac, std::optional<double> charger = {},
                   std::optional<double> ups = {}, double seconds = 300) {
    auto b = PowerBucket::empty(start, 300);
    b.covered = seconds;
    // For example, 10 W over 300 s stores 10 × 300 / 3600 ≈ 0.83 Wh with a maximum of 10 W.
    if (mac) b.mac = PowerBucket::Meter{*mac * seconds / 3600, seconds, *mac};
    if (charger) b.charger = PowerBucket::Meter{*charger * seconds / 3600, seconds, *charger};
    if (ups) b.ups = PowerBucket::Meter{*ups * seconds / 3600, seconds, *ups};
    return b;
}

PowerSummary summarize(const std::vector<PowerBucket>& buckets, Date from, Date to, Date now,
                       double length, const std::vector<PowerOutage>& outages = {}) {
    return PowerHistory::makeSummary(buckets, outages, from, to, now, berlin, length);
}

TEST(PowerSummary, BarsFollowTheStep) {
    test::TempFolder empty;
    struct Case {
        const char* name;
        Date from, to;
        double step;
        std::size_t bars;
        double firstLength;
    };
    const Date now = local(2030, 1, 1);
    // Bar counts follow local days, so the day the clocks skip an hour has 23 hourly bars, and a
    // single bar for it lasts 82,800 s. A year at a day step becomes 53 weekly bars, and a minute
    // step over 90 minutes becomes 18 bars of 300 s. A NaN, negative or infinite step falls back
    // to 300 s.
    std::vector<Case> cases{
        {"a day of hours", local(2027, 1, 15), local(2027, 1, 16), 3600, 24, 3600},
        {"spring forward", local(2027, 3, 28), local(2027, 3, 29), 3600, 23, 3600},
        {"fall back", local(2027, 10, 31), local(2027, 11, 1), 3600, 25, 3600},
        {"a day in one bar", local(2027, 3, 28), local(2027, 3, 29), 86'400, 1, 82'800},
        {"a year of days is weeks", local(2027, 1, 1), local(2028, 1, 1), 86'400, 53, 604'800},
        {"two hours by the minute", local(2027, 1, 15), local(2027, 1, 15, 2), 60, 1, 7200},
        {"ninety minutes by the minute", local(2027, 1, 15), local(2027, 1, 15) + 5400, 60, 18,
         300},
        {"no step is five minutes", local(2027, 1, 15), local(2027, 1, 15, 1), NAN, 12, 300},
        {"negative step", local(2027, 1, 15), local(2027, 1, 15, 1), -5, 12, 300},
        {"infinite step", local(2027, 1, 15), local(2027, 1, 15, 1), INFINITY, 12, 300},
        {"huge step", local(2027, 1, 15), local(2027, 1, 16), 1e300, 1, 86'400},
        {"an empty period", local(2027, 1, 15), local(2027, 1, 15), 3600, 0, 0},
    };
    for (const auto& c : cases) {
        auto s = PowerHistory::summary(c.from, c.to, zone, now, empty.path(), c.step);
        EXPECT_EQ(s.bars.size(), c.bars) << c.name;
        if (!s.bars.empty()) {
            EXPECT_EQ(s.bars[0].length, c.firstLength) << c.name;
        }
    }
    auto five = PowerHistory::summary(now - 1825 * 86'400.0, now, zone, now, empty.path(), 86'400);
    // Five years at a day step gives bars 21 days apart.
    EXPECT_EQ(std::round((five.bars[2].start - five.bars[1].start) / 86'400), 21);
    auto empty0 = PowerHistory::summary(now, now, zone, now, empty.path(), 3600);
    // An empty period has zero elapsed time and a coverage of zero rather than a division by zero.
    EXPECT_EQ(empty0.elapsed, 0);
    EXPECT_EQ(empty0.coverage(), 0);
}

TEST(PowerSummary, TotalsBarsAndCoverage) {
    const Date from = local(2027, 1, 15, 10);
    const Date now = from + 5400; // half of the second bar has passed
    std::vector<PowerBucket> buckets;
    for (int i = 0; i < 18; ++i)
        buckets.push_back(bucket(from + i * 300.0, 10, 30));
    buckets.push_back(bucket(from - 300, 50)); // before the first bar: in the totals only
    auto s = summarize(buckets, from, from + 4 * 3600, now, 3600);
    ASSERT_EQ(s.bars.size(), 4u);
    EXPECT_EQ(s.bars[0].coverage, 1);
    EXPECT_EQ(s.bars[1].coverage, 1);
    // The third bar starts after now, so it has no elapsed time and no coverage.
    EXPECT_EQ(s.bars[2].coverage, 0);
    // Six buckets in the second bar, each 30 × 300 / 3600 = 2.5 Wh, give 15 Wh.
    EXPECT_EQ(s.bars[1].wh.at(PowerMeasure::charger), 15);
    EXPECT_EQ(s.bars[0].wh.count(PowerMeasure::ups), 0u);
    ASSERT_EQ(s.totals.size(), 2u);
    EXPECT_EQ(s.totals[0].measure, PowerMeasure::mac);
    EXPECT_EQ(s.totals[0].maxW, 50);
    // The charger leads even though mac comes first in totals.
    EXPECT_EQ(s.main()->measure, PowerMeasure::charger);
    EXPECT_EQ(s.orderedTotals()[0].measure, PowerMeasure::charger);
    EXPECT_NEAR(*s.totals[1].averageW, 30, 1e-9);
    EXPECT_EQ(s.elapsed, 5400);
    // Nineteen buckets of 300 s count toward covered, including the one before the first bar.
    EXPECT_EQ(s.covered, 19 * 300);
    EXPECT_EQ(s.coverage(), 1);

    // With UPS data the UPS covers and leads; an estimate marks its total.
    buckets.push_back(bucket(from + 3600, {}, {}, 100, 60));
    buckets.back().upsEstimated = true;
    s = summarize(buckets, from, from + 4 * 3600, now, 3600);
    EXPECT_EQ(s.main()->measure, PowerMeasure::ups);
    EXPECT_TRUE(s.totals[0].estimated);
    // The UPS covers 60 s of the second bar's 1800 elapsed seconds, and the bar's coverage follows
    // the UPS alone.
    EXPECT_NEAR(s.bars[1].coverage, 60.0 / 1800, 1e-12);

    auto json = BrennStore::coder.encode(s.bars[1]);
    ASSERT_TRUE(json);
    // Bar energies are encoded under wh keyed by measure name, with charger before mac.
    EXPECT_NE(json->find(R"("wh":{"charger":15,"mac":)"), std::string::npos) << *json;
}

TEST(PowerSummary, OutagesAndProjection) {
    const Date from = local(2027, 1, 1);
    const Date to = from + 30 * 86'400.0;
    const Date now = to;
    std::vector<PowerOutage> outages{
        {from + 100, from + 200, "U", 100, 90, 95, from + 200, {}},
        {now - 3000, {}, "U", 100, 80, {}, now - 540, {}},     // running
        {now - 3000 + 1, {}, "U", 100, 80, {}, now - 660, {}}, // ended at lastSeen
        {from - 9000, {}, "U", 100, 80, {}, from - 660, {}},   // ended before
        {from - 100, from - 50, "U", 100, 80, 90, from - 60, {}}};
    auto s = summarize({bucket(from, 10, {}, {}, 5 * 3600)}, from, to, now, 86'400, outages);
    // Three outages overlap the period: the first and the two that are still open. The two that
    // ended before from are dropped.
    ASSERT_EQ(s.outages.size(), 3u);
    EXPECT_EQ(s.outages[0].start, now - 3000 + 1); // newest first
    EXPECT_EQ(s.outages[2].start, from + 100);
    // 5 hours of data gives no projection. With 7 hours, 10 W over 30 days of 24 hours gives 7.2
    // kWh.
    EXPECT_FALSE(s.projectedKWh(s.totals[0]));
    s = summarize({bucket(from, 10, {}, {}, 7 * 3600)}, from, to, now, 86'400);
    ASSERT_TRUE(s.projectedKWh(s.totals[0]));
    EXPECT_NEAR(*s.projectedKWh(s.totals[0]), 10.0 * 30 * 24 / 1000, 1e-9);
}

TEST(PowerSummary, ReadsAtMostOneFilePerDay) {
    test::TempFolder folder;
    int reads = 0;
    // Every file reads as missing, so only the number of day files asked for matters.
    PowerHistory::FileReader counting = [&](const std::filesystem::path& file) {
        if (file.parent_path().filename() == "days") ++reads;
        return std::optional<std::string>();
    };
    const Date now = local(2030, 6, 1, 12);
    PowerHistory::summary(now - 5000 * 86'400.0, now, zone, now, folder.path(), 86'400, counting);
    // The span is 5000 days, but only about 1825 day files are requested.
    EXPECT_LE(reads, 1826);
    EXPECT_GE(reads, 1825);
}

} // namespace power_summary_tests
} // namespace ulmar
