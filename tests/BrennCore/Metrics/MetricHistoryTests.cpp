/*
 * Checks MetricHistory: append accepts only points later than the last and drops points more than
 * ten minutes older than the newest. It adds to totalIn and totalOut the traffic between
 * neighbouring points, and it builds points from a snapshot or from metrics. at() makes a point a
 * given number of seconds after start, and offsets reads the kept points back as such seconds.
 */
#include "BrennCore/Metrics/MetricHistory.h"

#include "BrennCore/Metrics/BrennSnapshot.h"
#include "BrennCore/Metrics/SnapshotSamples.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

const Date start{1'800'000'000};

MetricHistory::Point at(double seconds, double netIn = 0, double netOut = 0) {
    MetricHistory::Point point;
    point.date = start + seconds;
    point.netIn = netIn;
    point.netOut = netOut;
    return point;
}

std::vector<double> offsets(const MetricHistory& history) {
    std::vector<double> result;
    for (const auto& p : history.points)
        result.push_back(p.date - start);
    return result;
}

} // namespace

TEST(MetricHistory, TrafficCountsOnlyAcrossShortGaps) {
    MetricHistory history;
    history.append(at(0, 1000, 10));
    EXPECT_EQ(history.totalIn, 0) << "a first point adds nothing";
    // Traffic is the new point's rate times the gap: 1000 × 10 s gives 10 000 in, and 10 × 10 s
    // gives 100 out.
    history.append(at(10, 1000, 10));
    EXPECT_DOUBLE_EQ(history.totalIn, 10'000);
    EXPECT_DOUBLE_EQ(history.totalOut, 100);
    // A rate of 100 over a 59.5 s gap adds 5 950; the earlier rate of 1000 plays no part.
    history.append(at(69.5, 100));
    EXPECT_EQ(history.totalIn, 10'000 + 59.5 * 100);
    history.append(at(129.5, 100));
    EXPECT_EQ(history.totalIn, 10'000 + 59.5 * 100) << "a 60 s gap adds nothing";
}

TEST(MetricHistory, PointsNotLaterThanTheLastAreIgnored) {
    MetricHistory history;
    history.append(at(10, 5));
    history.append(at(10, 1e9));
    history.append(at(5, 1e9));
    EXPECT_EQ(offsets(history), (std::vector<double>{10}));
    EXPECT_EQ(history.totalIn, 0) << "their rates are ignored too";
}

TEST(MetricHistory, KeepsTenMinutes) {
    MetricHistory history;
    history.append(at(0));
    history.append(at(600));
    EXPECT_EQ(offsets(history), (std::vector<double>{0, 600})) << "exactly at the cut-off stays";
    // At 600.5 the first point is 600.5 s older than the newest, so it goes.
    history.append(at(600.5));
    EXPECT_EQ(offsets(history), (std::vector<double>{600, 600.5}));
    EXPECT_DOUBLE_EQ(history.span(), 0.5);
    // A single point spans nothing.
    EXPECT_EQ(MetricHistory(std::vector{at(3)}).span(), 0);
}

TEST(MetricHistory, RebuildingAppendsInOrder) {
    // The constructor appends in order, so at(3) comes after 5 and is dropped, and its rate of 100
    // never counts.
    MetricHistory history({at(0, 1), at(5, 1), at(3, 100), at(10, 1)});
    EXPECT_EQ(offsets(history), (std::vector<double>{0, 5, 10}));
    EXPECT_DOUBLE_EQ(history.totalIn, 10) << "gaps 5 and 5";
    // Each point after 30 is earlier, so only the first stays.
    MetricHistory decreasing({at(30), at(20), at(10)});
    EXPECT_EQ(offsets(decreasing), (std::vector<double>{30}));
}

TEST(MetricHistory, PointFromSnapshot) {
    auto full = test::fullSnapshot(start);
    MetricHistory history;
    history.append(full);
    const auto& p = history.points.back();
    EXPECT_EQ(p.date, start);
    EXPECT_EQ(p.cpu, 0.25);
    EXPECT_EQ(p.memory, 0.5);
    EXPECT_EQ(p.cpuSystem, 0.0625);
    EXPECT_EQ(p.cpuCelsius, 42.5);
    EXPECT_EQ(p.gpu, 0.37);
    EXPECT_EQ(p.netIn, 100);
    EXPECT_EQ(p.netOut, 50);
    EXPECT_EQ(p.diskRead, 300);
    EXPECT_EQ(p.diskWrite, 400);
    EXPECT_EQ(p.watts, 12.5);

    auto bare = test::minimalSnapshot(start);
    MetricHistory other;
    other.append(bare);
    const auto& q = other.points.back();
    EXPECT_EQ(q.memory, 0) << "no memory total divides by 1";
    EXPECT_EQ(q.netIn + q.netOut + q.diskRead + q.diskWrite, 0);
    EXPECT_FALSE(q.cpuCelsius || q.gpu || q.watts || q.cpuSystem);
}

TEST(MetricHistory, PointFromMetrics) {
    auto metrics = test::fullSnapshot(start).metrics;
    MetricHistory history;
    // The second and third arguments supply the temperature and the in and out network rates.
    history.append(metrics, 50.0, std::pair{7.0, 8.0});
    const auto& p = history.points.front();
    EXPECT_EQ(p.cpuCelsius, 50.0);
    EXPECT_EQ(p.netIn, 7);
    EXPECT_EQ(p.netOut, 8);
    EXPECT_FALSE(p.gpu || p.watts);
    EXPECT_EQ(p.diskRead + p.diskWrite, 0);
    // The timestamp is moved a second on, or the next point would not be later and would be
    // ignored. Its nullopt rates then count as zero.
    metrics.timestamp = start + 1;
    history.append(metrics, std::nullopt, std::nullopt);
    EXPECT_EQ(history.points.back().netIn + history.points.back().netOut, 0);
}
