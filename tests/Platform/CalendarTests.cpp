#include "Platform/Calendar.h"

#include "Support/Subprocess.h"

#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

using ulmar::platform::Calendar;

namespace {

// 2026-03-29 00:30 in Berlin (still UTC+1); the clocks go forward at 02:00 that night.
constexpr double beforeChange = 1'774'740'600;

} // namespace

TEST(Calendar, DaysInAZone) {
    Calendar berlin("Europe/Berlin");
    auto day = berlin.day(beforeChange);
    ASSERT_TRUE(day);
    EXPECT_EQ(day->year, 2026);
    EXPECT_EQ(day->month, 2);
    EXPECT_EQ(day->day, 29);
    // That day has 23 hours: its midnight comes 22.5 hours after 00:30, not 23.5.
    EXPECT_TRUE(berlin.isSameDay(beforeChange, beforeChange + 22.5 * 3600 - 1));
    EXPECT_FALSE(berlin.isSameDay(beforeChange, beforeChange + 22.5 * 3600));
    EXPECT_FALSE(Calendar("UTC").isSameDay(beforeChange, beforeChange + 3600))
        << "in UTC the moment is 23:30 on the 28th";
}

TEST(Calendar, AddingDaysKeepsTheTimeOfDayAcrossAClockChange) {
    Calendar berlin("Europe/Berlin");
    auto next = berlin.addingDays(beforeChange, 1);
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, beforeChange + 23 * 3600) << "00:30 the next day, one hour less away";
    // 31 January plus one day is 1 February.
    auto february = berlin.addingDays(1'801'395'000, 1); // 2027-01-31 12:30 in Berlin
    ASSERT_TRUE(february);
    EXPECT_EQ(berlin.day(*february)->month, 1);
    EXPECT_EQ(berlin.day(*february)->day, 1);
    EXPECT_FALSE(berlin.addingDays(1e300, 1));
    EXPECT_FALSE(berlin.day(std::nan("")));
}

TEST(Calendar, CurrentZoneComesFromTheEnvironment) {
    int status = ulmar::test::runInChild([] {
        setenv("TZ", "Asia/Tokyo", 1);
        return Calendar::current().timeZone() == "Asia/Tokyo" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
