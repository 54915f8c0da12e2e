/*
 * Checks UPSMeter at four levels. scaled turns a field's raw value and exponent nibble into a
 * number. reading derives a Reading (watts, a measured flag, percent load and rated watts) from a
 * list of fields, or gives nothing. read takes its fields from the devices of a fake power source.
 * Poller calls a read function on an executor, with throttling and back-off. Time is driven by
 * hand: ManualExecutor runs queued reads only at runUntilIdle, and ManualUptimeClock changes only
 * when it is set or advanced.
 */
#include "BrennCore/Power/UPSMeter.h"

#include "Platform/Fakes/FakePowerSources.h"
#include "Platform/Uptime.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace ups_meter_tests {

using UPSMeter::Field;
using UPSMeter::Reading;

// Usage codes (the first Field member) and collection codes (the second member) that the cases are
// built from; the tests refer to them only by these names.
constexpr std::uint32_t activePower = 0x34, apparent = 0x33, load = 0x35, rated = 0x44;
constexpr std::uint32_t output = 0x1C, flow = 0x1E, summary = 0x24;

// Builds a field with exponent nibble 6, so scaled gives w back; the cast truncates toward zero,
// so 0.3 becomes raw 3 and -5 becomes -50.
Field watts(std::uint32_t usage, std::uint32_t collection, double w) {
    return {usage, collection, static_cast<std::int64_t>(w * 10), 6}; // tenths of a watt
}

TEST(UPSMeter, ScalesByTheExponentNibble) {
    // Nibble 7 leaves the raw value as it is, and nibble 6 divides it by ten.
    EXPECT_DOUBLE_EQ(UPSMeter::scaled({0x34, output, 350, 7}), 350);
    EXPECT_DOUBLE_EQ(UPSMeter::scaled({0x34, output, 3500, 6}), 350);
    // Nibble 15 gives 350 × 10⁻⁸; a tolerance is used because that value is not exact in binary.
    EXPECT_NEAR(UPSMeter::scaled({0x34, output, 350, 15}), 0.0000035, 1e-15);
    EXPECT_DOUBLE_EQ(UPSMeter::scaled({0x34, output, 350, 0x17}), 350); // low four bits only
}

TEST(UPSMeter, DerivesReadings) {
    struct Case {
        const char* name;
        std::vector<Field> fields;
        std::optional<Reading> expected;
    };
    // When a reading is not measured, its watts are percent load times rated watts: 25 % of 1000
    // gives 250, 50 % of 900 gives 450 and 50 % of 800 gives 400. A measured value is rejected
    // above 1.2 × rating (1200 > 1080) or above 1.05 × apparent power (300 > 262.5, while 262
    // passes). Only the first active-power value in the output collection is considered.
    std::vector<Case> cases{
        {"measured",
         {{activePower, output, 350, 7}, watts(rated, flow, 900), {load, summary, 40, 0}},
         Reading{350, true, 40, 900}},
        {"zero watts under load: estimate",
         {watts(activePower, output, 0), watts(rated, flow, 1000), {load, summary, 25, 0}},
         Reading{250, false, 25, 1000}},
        {"tiny watts without load: measured",
         {watts(activePower, output, 0.3), {load, summary, 0, 0}},
         Reading{0.3, true, 0, {}}},
        {"above rating × 1.2: estimate",
         {watts(activePower, output, 1200), watts(rated, flow, 900), {load, summary, 50, 0}},
         Reading{450, false, 50, 900}},
        {"above apparent × 1.05 without rating: nothing",
         {watts(activePower, output, 300), watts(apparent, output, 250)},
         std::nullopt},
        {"within apparent × 1.05",
         {watts(activePower, output, 262), watts(apparent, output, 250)},
         Reading{262, true, {}, {}}},
        {"above the ceiling without rating", {watts(activePower, output, 30000)}, std::nullopt},
        {"load 151 and rating 20001 are invalid",
         {watts(rated, flow, 20001), {load, summary, 151, 0}},
         std::nullopt},
        {"only outside Output is never measured",
         {watts(activePower, flow, 300), watts(rated, flow, 1000), {load, summary, 10, 0}},
         Reading{100, false, 10, 1000}},
        {"the first Output value only",
         {watts(activePower, output, 30000), watts(activePower, output, 300)},
         std::nullopt},
        {"rating preferred from Flow, load from PowerSummary",
         {watts(rated, summary, 500),
          watts(rated, flow, 800),
          {load, output, 90, 0},
          {load, summary, 50, 0}},
         Reading{400, false, 50, 800}},
        {"negative watts rejected", {watts(activePower, output, -5)}, std::nullopt},
        {"a rating that overflows is out of range",
         {{rated, flow, INT64_MAX, 7}, {load, summary, 50, 0}},
         std::nullopt},
        {"negative exponent", {{activePower, output, 3500, 15}}, Reading{0.000035, true, {}, {}}},
    };
    // Presence must match before the fields are compared; watts use a tolerance because values
    // such as 0.3 and 0.000035 come from floating-point multiplication.
    for (const auto& c : cases) {
        auto got = UPSMeter::reading(c.fields);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.name;
        if (!got) continue;
        EXPECT_NEAR(got->watts, c.expected->watts, 1e-9) << c.name;
        EXPECT_EQ(got->measured, c.expected->measured) << c.name;
        EXPECT_EQ(got->percentLoad, c.expected->percentLoad) << c.name;
        EXPECT_EQ(got->ratedWatts, c.expected->ratedWatts) << c.name;
    }
}

TEST(UPSMeter, ReadsDevicesInLocationOrder) {
    using platform::PowerElement;
    platform::FakePowerSources sources;
    // Of the two active-power elements at location 10, the one whose first member is 257 supplies
    // the 120 W and the one with first member 1 (999 W) is not used. The element without a value
    // is passed over, and the rated element with second member 0x85 leaves ratedWatts empty.
    PowerElement inputWatts{1, 0x84, activePower, output, 7, 999};
    PowerElement featureWatts{257, 0x84, activePower, output, 7, 120};
    PowerElement failed{257, 0x84, load, summary, 0, std::nullopt};
    PowerElement otherPage{257, 0x85, rated, flow, 7, 900};
    // Devices are given out of order. Location 5 holds only a usage that read ignores, so the
    // reading comes from location 10, and location 20's 77 W is never reached.
    sources.setDevices({
        {20, {{257, 0x84, activePower, output, 7, 77}}},
        {10, {inputWatts, featureWatts, failed, otherPage}},
        {5, {{257, 0x84, 0x30, output, 7, 230}}}, // voltage only: no reading
    });
    auto reading = UPSMeter::read(sources);
    ASSERT_TRUE(reading);
    EXPECT_EQ(*reading, (Reading{120, true, {}, {}}));
    // With no devices, read returns nothing.
    sources.setDevices({});
    EXPECT_FALSE(UPSMeter::read(sources));
}

// The asks at 100 and 109.9 queue nothing, and the first read is queued at 110, ten seconds after
// the first ask. While that read is pending no second one is queued, and after a success the next
// read is due 10 s after the previous start (110 → 120).
TEST(UPSMeter, PollerThrottlesAndBacksOff) {
    ManualExecutor queue;
    platform::ManualUptimeClock uptime(0);
    int reads = 0;
    std::optional<Reading> next = Reading{100, true, {}, {}};
    UPSMeter::Poller poller(queue, uptime, [&] {
        ++reads;
        return next;
    });
    // Keeps the uptime clock equal to now, so every read run here takes no uptime and counts as
    // quick.
    auto ask = [&](double now) {
        uptime.set(now);
        return poller.value(true, now);
    };
    EXPECT_FALSE(ask(100));
    EXPECT_FALSE(ask(109.9));
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_FALSE(ask(110));
    EXPECT_EQ(queue.pending(), 1u);
    EXPECT_FALSE(ask(111)); // busy: nothing more queued
    EXPECT_EQ(queue.pending(), 1u);
    queue.runUntilIdle();
    EXPECT_EQ(ask(112), next);
    EXPECT_EQ(queue.pending(), 0u);
    ask(120);
    queue.runUntilIdle();
    EXPECT_EQ(reads, 2);

    // Failures: 10 s waits until three in a row, then 30, 120 and 600 s.
    next = std::nullopt;
    // Three failed reads at 130, 140 and 150 keep the 10 s wait, which brings reads to 5.
    double t = 130;
    for (int i = 0; i < 3; ++i, t += 10) {
        ask(t);
        queue.runUntilIdle();
    }
    EXPECT_EQ(reads, 5);
    struct Wait {
        double early, due;
    };
    // Waits are counted from the last queued read, starting at 150. After the third failure in a
    // row the wait is 30 s, after the fourth 120 s, and after the fifth and later 600 s. Each
    // round checks that nothing is queued just before the wait ends and that one read is queued at
    // its end.
    double last = t - 10;
    for (auto wait : {Wait{29.9, 30}, Wait{119.9, 120}, Wait{599.9, 600}, Wait{599.9, 600}}) {
        ask(last + wait.early);
        EXPECT_EQ(queue.pending(), 0u) << wait.due;
        ask(last + wait.due);
        EXPECT_EQ(queue.pending(), 1u) << wait.due;
        queue.runUntilIdle();
        last += wait.due;
    }
    next = Reading{50, false, 10, 500};
    ask(last + 600);
    queue.runUntilIdle();
    // The good result is returned by the next ask, and one good read brings the wait back to 10 s.
    EXPECT_EQ(ask(last + 600), next);
    ask(last + 610);
    EXPECT_EQ(queue.pending(), 1u); // one good read: back to 10 s
    queue.runUntilIdle();
}

TEST(UPSMeter, SlowReadsBusyReadsAndVanishedUPS) {
    ManualExecutor queue;
    platform::ManualUptimeClock uptime(0);
    Reading good{100, true, {}, {}};
    // Held in a std::function so the read's behaviour can be swapped between runs.
    std::function<std::optional<Reading>()> body = [&] { return good; };
    UPSMeter::Poller poller(queue, uptime, [&] { return body(); });

    poller.value(true, 0);
    poller.value(true, 10);
    // Uptime moves only inside this body, so the uptime clock, not the now argument, measures how
    // long a read took; 3.5 s counts as slow, and the result is discarded as a failure.
    body = [&] {
        uptime.advance(3.5);
        return std::optional<Reading>(good);
    };
    queue.runUntilIdle();
    EXPECT_FALSE(poller.value(true, 14)); // a slow read shows nothing and counts as failed

    body = [&] { return std::optional<Reading>(good); };
    poller.value(true, 24);
    queue.runUntilIdle();
    EXPECT_EQ(poller.value(true, 25), good);
    poller.value(true, 34); // started, still busy
    // At 64, exactly 30 s after the read at 34 began, the last good value is still shown.
    EXPECT_EQ(poller.value(true, 64), good);
    EXPECT_FALSE(poller.value(true, 64.5)); // busy longer than 30 s blanks the value
    queue.runUntilIdle();

    // The UPS goes while a read runs: the late result is dropped, busy is cleared.
    poller.value(true, 80);
    EXPECT_EQ(queue.pending(), 1u);
    // A false first argument means no UPS is present, and nothing is returned at once.
    EXPECT_FALSE(poller.value(false, 81));
    queue.runUntilIdle();
    EXPECT_FALSE(poller.value(true, 82));
    // With the UPS back, the asks at 82 and 91.9 queue nothing and the ask at 92 does, ten seconds
    // after the first ask with the UPS present, just as the first read in the previous test came
    // 10 s after the first ask.
    EXPECT_FALSE(poller.value(true, 91.9));
    EXPECT_EQ(queue.pending(), 0u);
    poller.value(true, 92);
    EXPECT_EQ(queue.pending(), 1u); // not busy any more
    queue.runUntilIdle();
    EXPECT_EQ(poller.value(true, 93), good);
}

} // namespace ups_meter_tests
} // namespace ulmar
