/*
 * Checks two lookup helpers on metric records: the lowest battery level a device reports, and
 * which volume counts as the startup volume.
 */
#include "BrennCore/Metrics/DeviceBattery.h"
#include "BrennCore/Metrics/SystemMetrics.h"

#include <gtest/gtest.h>

using namespace ulmar;

TEST(MetricsQueries, LowestDeviceLevelLeavesTheCaseOut) {
    EXPECT_EQ((DeviceBattery{"AirPods", "headphones", 80, 30, 90, 5}).lowestPercent(), 30);
    // Only the last level is set here, and lowestPercent skips that field, so the device has no
    // level at all.
    EXPECT_EQ((DeviceBattery{"Case", "other", {}, {}, {}, 5}).lowestPercent(), std::nullopt);
    EXPECT_EQ((DeviceBattery{"Mouse", "mouse", 7, {}, {}, {}}).lowestPercent(), 7);
}

TEST(MetricsQueries, StartupVolume) {
    SystemMetrics metrics;
    EXPECT_EQ(metrics.startupVolume(), nullptr);
    metrics.volumes = {{"/Volumes/Data", "Data", 10, 1}};
    EXPECT_EQ(metrics.startupVolume()->name, "Data");
    // A volume mounted at "/" is expected to win even when listed later; with none at "/", the
    // single listed volume is returned.
    metrics.volumes.push_back({"/", "Macintosh HD", 10, 2});
    EXPECT_EQ(metrics.startupVolume()->name, "Macintosh HD");
}
