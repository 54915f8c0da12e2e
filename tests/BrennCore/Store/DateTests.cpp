/*
 * Checks Date's ISO 8601 text and its two numeric bases. Writing rounds down to the whole second,
 * as -1.5 becoming 23:59:58 shows, and ends in Z. Parsing accepts only whole seconds followed by Z
 * or a numeric offset.
 */
#include "BrennCore/Store/Date.h"

#include <gtest/gtest.h>

using namespace ulmar;

TEST(Date, WritesWholeSecondsInUTC) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},         {1797400000.75, "2026-12-16T05:46:40Z"},
        {951782400, "2000-02-29T00:00:00Z"}, {-1.5, "1969-12-31T23:59:58Z"},
        {978307200, "2001-01-01T00:00:00Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iso8601Text(Date{c.seconds}), c.text) << c.seconds;
}

TEST(Date, ReadsZuluAndOffsets) {
    EXPECT_EQ(parseIso8601("2026-12-16T05:46:40Z"), Date{1797400000});
    // +03:00 is three hours ahead of UTC, so 08:46:40 there is 05:46:40Z; the offset may be
    // written with or without its colon.
    EXPECT_EQ(parseIso8601("2026-12-16T08:46:40+03:00"), Date{1797400000});
    EXPECT_EQ(parseIso8601("2026-12-16T08:46:40+0300"), Date{1797400000});
    EXPECT_EQ(parseIso8601("2026-12-16T01:46:40-04:00"), Date{1797400000});
    EXPECT_EQ(parseIso8601("2000-02-29T00:00:00Z"), Date{951782400});
}

TEST(Date, RefusesAnythingElse) {
    // Refused inputs include a fraction, a missing or lower-case zone, a space as separator,
    // impossible dates such as 29 February in 2025, hour 24, a one-digit offset hour and trailing
    // text.
    for (const char* bad : {"2026-12-16T04:26:40.5Z", "2026-12-16T04:26:40", "2026-12-16 04:26:40Z",
                            "2026-13-01T00:00:00Z", "2026-02-30T00:00:00Z", "2025-02-29T00:00:00Z",
                            "2026-12-16T24:00:00Z", "2026-12-16T04:26:40z",
                            "2026-12-16T04:26:40+3:00", "2026-12-16T05:46:40Z ", "", "yesterday"})
        EXPECT_FALSE(parseIso8601(bad)) << bad;
}

TEST(Date, ReferenceDateForm) {
    // The writing cases above show that 978307200 is 2001-01-01T00:00:00Z, so the 2001 form is the
    // 1970 form minus that amount.
    EXPECT_DOUBLE_EQ(Date::fromSeconds2001(0).secondsSince1970, 978307200);
    EXPECT_DOUBLE_EQ(Date{978307210.5}.secondsSince2001(), 10.5);
}
