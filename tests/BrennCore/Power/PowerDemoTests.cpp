/*
 * Checks the demo history writer. With a UPS it leaves two outages and a mix of hourly and
 * 5-minute day files, which the summary reads back. Without one it writes days with no UPS meter
 * and no outages, whose 5-minute buckets fall only in daytime hours.
 */
#include "BrennCore/Power/PowerHistory.h"

#include "BrennCore/Store/BrennStore.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace power_demo_tests {

namespace fs = std::filesystem;

// 2027-01-15 12:00 in Berlin.
const Date now = Date::fromSeconds1970(1'800'000'000 + 3 * 3600);

// Reads every file under days into a map keyed by the file's stem. A file that fails to decode
// fails the check and counts as empty.
std::map<std::string, std::vector<PowerBucket>> days(const fs::path& folder) {
    std::map<std::string, std::vector<PowerBucket>> result;
    for (const auto& entry : fs::directory_iterator(folder / "days")) {
        auto list = BrennStore::readJSON<std::vector<PowerBucket>>(entry.path());
        EXPECT_TRUE(list);
        result[entry.path().stem().string()] = list.value_or(std::vector<PowerBucket>{});
    }
    return result;
}

TEST(PowerDemo, UPSHistoryWithTwoOutages) {
    // The TZ override lasts for the check's scope, so local hours come out in Berlin time.
    test::ScopedEnv tz("TZ", "Europe/Berlin");
    test::TempFolder temp;
    PowerHistory::writeDemo(temp.path(), now, true);
    auto outages = BrennStore::readJSON<std::vector<PowerOutage>>(temp / "outages.json");
    ASSERT_TRUE(outages);
    ASSERT_EQ(outages->size(), 2u);
    const auto& a = (*outages)[0];
    EXPECT_EQ(a.ups, "Eaton 5E");
    // The first outage lasts about 90 minutes, has an off time and fell to 21–26 %. The second
    // lasts about 5 minutes.
    EXPECT_NEAR(*a.duration(), 5400, 300);
    EXPECT_TRUE(a.offFrom);
    EXPECT_GE(a.lowest, 21);
    EXPECT_LE(a.lowest, 26);
    const auto& b = (*outages)[1];
    EXPECT_NEAR(*b.duration(), 300, 30);
    EXPECT_TRUE(b.lowest == 93 || b.lowest == 94) << b.lowest;

    auto files = days(temp.path());
    int hourly = 0;
    for (const auto& [key, list] : files) {
        ASSERT_FALSE(list.empty()) << key;
        bool isHourly = list.front().length == 3600;
        if (isHourly) ++hourly;
        for (const auto& bucket : list)
            EXPECT_EQ(bucket.length, isHourly ? 3600 : 300) << key;
        EXPECT_TRUE(list.front().ups && list.front().mac && !list.front().charger);
    }
    EXPECT_TRUE(hourly == 3 || hourly == 4) << hourly;
    // The oldest days are the hourly ones.
    int index = 0;
    // The map iterates keys in ascending order, so with date-named files the oldest come first,
    // and exactly that many leading files must be hourly.
    for (const auto& [key, list] : files)
        EXPECT_EQ(list.front().length == 3600, index++ < hourly);

    auto summary =
        PowerHistory::summary(now - 35 * 86'400.0, now, "Europe/Berlin", now, temp.path(), 86'400);
    EXPECT_EQ(summary.main()->measure, PowerMeasure::ups);
    EXPECT_EQ(summary.outages.size(), 2u);
}

TEST(PowerDemo, ChargerHistoryHasNightGaps) {
    test::ScopedEnv tz("TZ", "Europe/Berlin");
    test::TempFolder temp;
    PowerHistory::writeDemo(temp.path(), now, false);
    auto outages = BrennStore::readJSON<std::vector<PowerOutage>>(temp / "outages.json");
    EXPECT_TRUE(!outages || outages->empty());
    const platform::Calendar berlin("Europe/Berlin");
    for (const auto& [key, list] : days(temp.path())) {
        for (const auto& bucket : list) {
            EXPECT_FALSE(bucket.ups);
            // Only 5-minute buckets are checked for their hour; hourly ones are skipped.
            if (bucket.length != 300) continue;
            auto hour = berlin.fields(bucket.start.secondsSince1970)->hour;
            EXPECT_TRUE(hour >= 7 && hour <= 22) << key << " " << hour;
        }
    }
}

} // namespace power_demo_tests
} // namespace ulmar
