/*
 * Checks the focus and rest timer: its end time from start and minutes, the time left, the single
 * rest that follows a focus period, and its JSON form.
 */
#include "BrennCore/Notices/RevurTimer.h"
#include "BrennCore/Store/BrennStore.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Kind = RevurTimer::Kind;

TEST(RevurTimer, TimeArithmetic) {
    Date ten{1'800'000'000}; // stands for 10:00:00
    RevurTimer timer(Kind::focus, 25, ten);
    EXPECT_EQ(timer.ends, ten + 1500);
    EXPECT_EQ(timer.minutes, 25);
    // minutesLeft rounds the remaining seconds up, so half a second left reads as one minute and
    // 1499 s left still reads 25. At or past the end it is 0, while remaining goes negative.
    EXPECT_EQ(timer.minutesLeft(ten + 1499.5), 1);
    EXPECT_FALSE(timer.isOver(ten + 1499.5));
    EXPECT_TRUE(timer.isOver(ten + 1500));
    EXPECT_EQ(timer.minutesLeft(ten + 1500), 0);
    EXPECT_EQ(timer.minutesLeft(ten + 1560), 0);
    EXPECT_EQ(timer.remaining(ten + 1560), -60);
    EXPECT_EQ(timer.minutesLeft(ten), 25);
    EXPECT_EQ(timer.minutesLeft(ten + 1), 25);
    EXPECT_TRUE(RevurTimer(Kind::plain, 0, ten).isOver(ten));
}

TEST(RevurTimer, AFocusPeriodIsFollowedByOneRest) {
    Date now{1'800'000'000};
    // A focus period that ends now yields a 5-minute rest starting at the given time. Rest and
    // plain timers have no successor.
    auto rest = RevurTimer(Kind::focus, 25, now - 1500).next(now);
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, RevurTimer(Kind::rest, 5, now));
    EXPECT_EQ(rest->ends, now + 300);
    EXPECT_FALSE(rest->next(now));
    EXPECT_FALSE(RevurTimer(Kind::plain, 10, now).next(now));
}

TEST(RevurTimer, JSONRoundTrip) {
    RevurTimer timer(Kind::rest, 5, Date{1'800'000'000});
    auto text = BrennStore::coder.encode(timer);
    ASSERT_TRUE(text);
    // Keys come out sorted and ends is written as a UTC ISO string. An unknown kind or a missing
    // ends fails to decode.
    EXPECT_EQ(*text, R"({"ends":"2027-01-15T08:05:00Z","kind":"rest","minutes":5})");
    EXPECT_EQ(BrennStore::coder.decode<RevurTimer>(*text), timer);
    EXPECT_FALSE(BrennStore::coder.decode<RevurTimer>(
        R"({"ends":"2027-01-15T08:05:00Z","kind":"pause","minutes":5})"));
    EXPECT_FALSE(BrennStore::coder.decode<RevurTimer>(R"({"kind":"rest","minutes":5})"));
}
