/*
 * Checks DiskHealthState::update, which takes the verdicts of one pass and the current time, keeps
 * a memory per disk keyed "hdd:" plus the reading's id, and returns the events to tell. A disk is
 * told on first sight only when it is not ok, and at once when it gets worse. Each wear step is
 * told once, and growing counters are held back six hours. A better level is adopted only after
 * settleTime of complete readings. The Pass helper drives one disk along a manual clock, and the
 * last test saves and loads the state as JSON.
 */
#include "BrennCore/Disks/DiskHealthState.h"

#include "BrennCore/Store/Clock.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace disk_health_state_tests {

using L = DiskLevel;
using C = DiskVerdict::Counter;

/// A verdict of one disk with the given steady level, counters and wear.
DiskVerdict verdict(std::optional<L> steady, std::map<C, std::uint64_t> counts = {},
                    std::optional<std::int64_t> wear = std::nullopt, bool complete = true,
                    std::string id = "u1") {
    // The reading is value-initialised and given only an id and a name; steady and level both take
    // the steady value.
    HDDHealth reading{};
    reading.id = std::move(id);
    reading.name = "Disk";
    DiskVerdict v(reading);
    v.steady = steady;
    v.level = steady;
    v.counts = std::move(counts);
    v.wear = wear;
    v.complete = complete;
    return v;
}

// Holds a manual clock starting at a fixed instant, and one state. run advances the clock by
// `after` seconds before updating with a single verdict, so the calls in a test form one timeline.
struct Pass {
    ManualClock clock{Date::fromSeconds1970(1'800'000'000)};
    DiskHealthState state;
    std::vector<DiskHealthEvent> run(const DiskVerdict& v, double after = 0) {
        clock.advance(after);
        return state.update({v}, clock.now());
    }
    // Uses at(), so the test fails with an exception if the disk was never stored.
    const DiskHealthState::Disk& disk() const { return state.disks.at("hdd:u1"); }
};

TEST(DiskHealthStateTests, FirstSightAndSkips) {
    Pass pass;
    EXPECT_TRUE(pass.state.update({}, pass.clock.now()).empty());
    // A verdict with no steady level is not stored at all, leaving nothing for later passes to
    // compare against.
    EXPECT_TRUE(pass.run(verdict(std::nullopt)).empty());
    EXPECT_TRUE(pass.state.disks.empty());

    // An ok disk is stored on first sight but not told, so told stays empty.
    EXPECT_TRUE(pass.run(verdict(L::ok)).empty());
    EXPECT_FALSE(pass.disk().told);

    Pass watch;
    // Wear 85 on first sight reports the 80 step, the highest step at or below the wear; both that
    // step and the time of telling are stored.
    auto events = watch.run(verdict(L::watch, {}, 85));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].grown.empty());
    EXPECT_EQ(events[0].wearCrossed, 80);
    EXPECT_EQ(watch.disk().wearStep, 80);
    EXPECT_EQ(watch.disk().told, watch.clock.now());

    Pass fail;
    auto failed = fail.run(verdict(L::fail));
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_FALSE(failed[0].wearCrossed);
    // Worse one minute later is told at once.
    Pass worse;
    worse.run(verdict(L::watch));
    // A worse level is not held back: one minute after the watch reading, the fail is told.
    EXPECT_EQ(worse.run(verdict(L::fail), 60).size(), 1u);
}

TEST(DiskHealthStateTests, WearStepsAreToldOnce) {
    Pass pass;
    pass.run(verdict(L::ok, {}, 79));
    // A step is reported when the wear reaches it, so 80 exactly counts; 85 stays inside the told
    // 80 step, and 90 is the next step.
    auto at80 = pass.run(verdict(L::watch, {}, 80), 60);
    ASSERT_EQ(at80.size(), 1u);
    EXPECT_EQ(at80[0].wearCrossed, 80);
    EXPECT_TRUE(pass.run(verdict(L::watch, {}, 85), 60).empty());
    auto at90 = pass.run(verdict(L::watch, {}, 90), 60);
    ASSERT_EQ(at90.size(), 1u);
    EXPECT_EQ(at90[0].wearCrossed, 90);
}

TEST(DiskHealthStateTests, GrowthIsHeldBackSixHours) {
    Pass pass;
    pass.run(verdict(L::watch, {{C::reallocated, 5}}));
    // The growth from 5 to 7 is held back, and the stored count stays 5, so the eventual event
    // measures from the last told value.
    EXPECT_TRUE(pass.run(verdict(L::watch, {{C::reallocated, 7}}), 3600).empty());
    EXPECT_EQ(pass.disk().counts.at("reallocated"), 5u);
    EXPECT_TRUE(pass.run(verdict(L::watch, {{C::reallocated, 7}}), 5 * 3600 - 1).empty());
    // Six hours after the first reading, the change is told as 5 to 8, skipping the 7 seen in
    // between.
    auto events = pass.run(verdict(L::watch, {{C::reallocated, 8}}), 1);
    ASSERT_EQ(events.size(), 1u);
    ASSERT_EQ(events[0].grown.size(), 1u);
    EXPECT_EQ(events[0].grown[0], (DiskHealthEvent::Change{C::reallocated, 5, 8}));
    EXPECT_EQ(pass.disk().counts.at("reallocated"), 8u);

    Pass added;
    added.run(verdict(L::ok));
    // A counter that first appears on an ok disk is stored without an event, even a day later.
    EXPECT_TRUE(added.run(verdict(L::ok, {{C::reallocated, 3}}), 86400).empty());
    EXPECT_EQ(added.disk().counts.at("reallocated"), 3u);
}

TEST(DiskHealthStateTests, BetterLevelsSettleAfterAWeekOfCompleteReadings) {
    const double week = DiskHealthState::settleTime;
    Pass pass;
    pass.run(verdict(L::fail, {{C::pending, 4}}));
    // A better reading sets betterSince but keeps the stored level and counts until the wait is
    // over.
    EXPECT_TRUE(pass.run(verdict(L::ok, {{C::pending, 0}}), 60).empty());
    auto started = pass.clock.now();
    EXPECT_EQ(pass.disk().level, L::fail);
    EXPECT_EQ(pass.disk().betterSince, started);
    EXPECT_TRUE(pass.run(verdict(L::ok, {{C::pending, 0}}), week - 1).empty());
    EXPECT_EQ(pass.disk().level, L::fail);
    // One more second completes settleTime: the better level and counts are adopted and
    // betterSince is cleared.
    EXPECT_TRUE(pass.run(verdict(L::ok, {{C::pending, 0}}), 1).empty());
    EXPECT_EQ(pass.disk().level, L::ok);
    EXPECT_EQ(pass.disk().counts.at("pending"), 0u);
    EXPECT_FALSE(pass.disk().betterSince);

    Pass interrupted;
    interrupted.run(verdict(L::fail));
    interrupted.run(verdict(L::ok), 60);
    // A worse reading during the wait clears betterSince, and the next better reading starts a new
    // wait from its own time.
    interrupted.run(verdict(L::fail), week / 2);
    EXPECT_FALSE(interrupted.disk().betterSince);
    interrupted.run(verdict(L::ok), 60);
    EXPECT_EQ(interrupted.disk().betterSince, interrupted.clock.now());

    Pass incomplete;
    incomplete.run(verdict(L::fail));
    // Readings marked incomplete never start the wait, however long they go on.
    incomplete.run(verdict(L::ok, {}, std::nullopt, false), 60);
    incomplete.run(verdict(L::ok, {}, std::nullopt, false), 2 * week);
    EXPECT_EQ(incomplete.disk().level, L::fail);
    EXPECT_FALSE(incomplete.disk().betterSince);

    Pass dropped;
    dropped.run(verdict(L::watch, {{C::reallocated, 8}}));
    // A counter that drops counts as better even at the same level, but the stored count keeps the
    // higher 8 during the wait. Going back to 8 later is therefore not growth.
    dropped.run(verdict(L::watch, {{C::reallocated, 6}}), 60);
    EXPECT_EQ(dropped.disk().level, L::watch);
    EXPECT_TRUE(dropped.disk().betterSince);
    EXPECT_EQ(dropped.disk().counts.at("reallocated"), 8u);
    EXPECT_TRUE(dropped.run(verdict(L::watch, {{C::reallocated, 8}}), 7 * 3600).empty());

    auto before = dropped.state;
    // A pass without this disk leaves its stored entry unchanged.
    dropped.state.update({verdict(L::fail, {}, std::nullopt, true, "other")}, dropped.clock.now());
    EXPECT_EQ(dropped.state.disks.at("hdd:u1"), before.disks.at("hdd:u1"));
}

TEST(DiskHealthStateTests, SaveLoadAndDamagedFiles) {
    test::TempFolder data;
    Pass pass;
    pass.run(verdict(L::fail, {{C::pending, 4}}, 92));
    pass.run(verdict(L::ok, {{C::pending, 0}}), 60);
    // save writes the state under a file name in the data folder; loading under another name finds
    // nothing and gives an empty state.
    DiskHealthState::save(data.path(), DiskHealthState::fileName, pass.state);
    EXPECT_EQ(DiskHealthState::load(data.path(), DiskHealthState::fileName), pass.state);
    EXPECT_TRUE(DiskHealthState::load(data.path(), DiskHealthState::macFileName).disks.empty());

    // Each damaged file loads as an empty state rather than a partial one: empty, cut short, an
    // unknown level, a negative or fractional count, or no wearStep.
    for (const char* damaged :
         {"", "{", R"({"disks":{"hdd:x":{"level":"bad","counts":{},"wearStep":0}}})",
          R"({"disks":{"hdd:x":{"level":"ok","counts":{"pending":-1},"wearStep":0}}})",
          R"({"disks":{"hdd:x":{"level":"ok","counts":{"pending":1.5},"wearStep":0}}})",
          R"({"disks":{"hdd:x":{"level":"ok","counts":{}}}})"}) {
        data.write("damaged.json", damaged);
        EXPECT_TRUE(DiskHealthState::load(data.path(), "damaged.json").disks.empty()) << damaged;
    }
    // An unknown counter name is kept as it is, and a null told is accepted.
    data.write(
        "kept.json",
        R"({"disks":{"hdd:x":{"level":"watch","counts":{"other":3},"wearStep":80,"told":null}}})");
    auto kept = DiskHealthState::load(data.path(), "kept.json");
    ASSERT_EQ(kept.disks.size(), 1u);
    EXPECT_EQ(kept.disks.at("hdd:x").counts.at("other"), 3u);
}

} // namespace disk_health_state_tests
