#include "Platform/Calendar.h"

#include <gtest/gtest.h>

using namespace ulmar;
using platform::ZonedCalendar;

TEST(ZonedCalendar, ZonesFieldsAndLenientMoments) {
    EXPECT_FALSE(ZonedCalendar::named("Not/AZone"));
    EXPECT_FALSE(ZonedCalendar::named(""));
    ASSERT_TRUE(ZonedCalendar::current());
    auto paris = ZonedCalendar::named("Europe/Paris");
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
        ZonedCalendar::Fields fields;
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
    EXPECT_EQ(paris->adding(before, ZonedCalendar::Unit::day, 1), before + 23 * 3600);
    EXPECT_EQ(paris->adding(before, ZonedCalendar::Unit::year, 1),
              paris->moment({2027, 3, 28, 12, 0, 0}));
}
