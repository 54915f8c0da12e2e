/*
 * Checks keep-awake plans: which modes carry an end time, and the verdict a plan gives from queue
 * activity, VPN state, battery power and the current time.
 */
#include "BrennCore/Power/KeepAwake.h"

#include <gtest/gtest.h>

namespace ulmar::KeepAwake {
namespace {

constexpr Date ten{1'800'000'000}; // "10:00"

TEST(KeepAwake, TimedPlansEndAfterTheirLength) {
    // Only the two timed modes get an end, their start plus 1800 or 3600 s. The other modes have
    // none.
    EXPECT_EQ(Plan::make(Mode::minutes30, ten).until, ten + 1800);
    EXPECT_EQ(Plan::make(Mode::hour, ten).until, ten + 3600);
    for (Mode mode : {Mode::off, Mode::queue, Mode::vpn})
        EXPECT_EQ(Plan::make(mode, ten).until, std::nullopt);
}

TEST(KeepAwake, VerdictTable) {
    struct Case {
        Plan plan;
        bool queue, vpn, battery;
        double at; // seconds after 10:00
        Verdict verdict;
    };
    const Plan half = Plan::make(Mode::minutes30, ten);
    // Off is always over. A timed plan holds until its end and is over from then on; it is over at
    // once if it has no end, and on battery it only idles before the end. Queue and vpn modes hold
    // while their own flag is set and the Mac is not on battery; otherwise they idle, and they
    // never end.
    const Case cases[] = {
        {{Mode::off, std::nullopt}, true, true, false, 0, Verdict::over},
        {{Mode::off, ten + 60}, false, false, true, 0, Verdict::over},
        {half, false, false, false, 1799, Verdict::hold},
        {half, false, false, false, 1799.999, Verdict::hold},
        {half, false, false, false, 1800, Verdict::over},
        {half, false, false, true, 1799, Verdict::idle}, // battery: waits, never ends early
        {half, false, false, true, 1800, Verdict::over},
        {{Mode::hour, std::nullopt}, false, false, false, 0, Verdict::over},
        {Plan::make(Mode::hour, ten), false, false, false, 3599, Verdict::hold},
        {{Mode::queue, std::nullopt}, false, false, false, 0, Verdict::idle},
        {{Mode::queue, std::nullopt}, true, false, false, 1e9, Verdict::hold},
        {{Mode::queue, std::nullopt}, true, false, true, 0, Verdict::idle},
        {{Mode::vpn, std::nullopt}, false, true, false, 0, Verdict::hold},
        {{Mode::vpn, std::nullopt}, true, false, false, 0, Verdict::idle},
        {{Mode::vpn, std::nullopt}, false, true, true, 0, Verdict::idle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.plan.verdict(c.queue, c.vpn, c.battery, ten + c.at), c.verdict)
            << enumText(c.plan.mode) << " at +" << c.at << " battery " << c.battery;
}

// The raw text is the enum name, matched case-sensitively.
TEST(KeepAwake, ModesKeepTheirRawValues) {
    EXPECT_EQ(enumText(Mode::minutes30), "minutes30");
    EXPECT_EQ(enumFromText<Mode>("vpn"), Mode::vpn);
    EXPECT_EQ(enumFromText<Mode>("Hour"), std::nullopt);
}

} // namespace
} // namespace ulmar::KeepAwake
