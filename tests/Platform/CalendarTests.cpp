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

TEST(Calendar, ZonesFieldsAndLenientMoments) {
    EXPECT_FALSE(Calendar::named("Not/AZone"));
    EXPECT_FALSE(Calendar::named(""));
    auto paris = Calendar::named("Europe/Paris");
    ASSERT_TRUE(paris);

    // 2026-03-29 01:30 UTC is 03:30 in Paris, just after the clocks went forward.
    auto fields = paris->fields(1774747800);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->year, 2026);
    EXPECT_EQ(fields->month, 3);
    EXPECT_EQ(fields->day, 29);
    EXPECT_EQ(fields->hour, 3);
    EXPECT_EQ(fields->minute, 30);
    EXPECT_EQ(paris->moment(*fields), 1774747800);

    struct Case {
        Calendar::Fields fields;
        std::optional<double> moment;
    };
    const Case cases[] = {
        {{2026, 2, 31, 1, 0, 0}, 1772496000},   // 3 March 01:00 CET
        {{2026, 3, 10, 15, 75, 0}, 1773155700}, // 16:15
        {{2026, 3, 10, 24, 0, 0}, 1773183600},  // midnight starting 11 March
        {{2026, 3, 10, 1, 3'000'000'000, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(paris->moment(c.fields), c.moment) << c.fields.day << " " << c.fields.minute;

    // One calendar day across the change keeps the clock time: 23 hours.
    double before = *paris->moment({2026, 3, 28, 12, 0, 0});
    EXPECT_EQ(paris->adding(before, Calendar::Unit::day, 1), before + 23 * 3600);
    EXPECT_EQ(paris->adding(before, Calendar::Unit::year, 1),
              paris->moment({2027, 3, 28, 12, 0, 0}));
}

TEST(Calendar, HourAndMinutesAsTheLocaleWritesThem) {
    // 2026-03-09 14:05:00 UTC.
    const double moment = 1773065100;
    struct Case {
        const char* zone;
        const char* locale;
        const char* expected;
    } cases[] = {
        {"UTC", "ru_RU", "14:05"},
        {"UTC", "de_DE", "14:05"},
        {"UTC", "en_US", "2:05\u202fPM"},
        {"Asia/Jerusalem", "he_IL", "16:05"},
        {"America/New_York", "en_GB", "10:05"},
    };
    for (const auto& c : cases) {
        auto text = ulmar::platform::Calendar(c.zone).formatted(moment, "jm", c.locale);
        ASSERT_TRUE(text) << c.locale;
        // Older ICU data separates "PM" with a plain space.
        std::string shown = *text;
        if (auto at = shown.find(' '); at != std::string::npos) shown.replace(at, 1, "\u202f");
        EXPECT_EQ(shown, c.expected) << c.locale;
    }
    EXPECT_FALSE(ulmar::platform::Calendar("UTC").formatted(NAN, "jm", "ru_RU"));
    EXPECT_FALSE(ulmar::platform::Calendar("UTC").formatted(moment, "jm\xff", "ru_RU"));
}
