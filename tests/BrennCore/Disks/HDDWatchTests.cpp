/*
 * Drives HDDWatch::merge through successive rounds, each giving the present disk units, the health
 * readings just taken and the ids that were tried. The tests check how a round's counters become
 * the next round's "before" values, and how activity and last-try times are recorded. They also
 * check which units are listed as waiting for a first reading. Every merge changes the watch's
 * readings, lastTry and lastActivity maps, so the order of calls in the first test matters. The
 * rest covers isDue spacing, activityChanged, and parsing and running the backup status tool.
 */
#include "BrennCore/Disks/HDDWatch.h"

#include "Support/TempFolder.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace ulmar;

namespace hdd_watch_tests {

// Fixed starting date, so each later round can be written as an offset in seconds, such as start +
// 3600.
const Date start = Date::fromSeconds1970(1'800'000'000);

// Only reallocated varies between calls; crcErrors stays at 2 so the carried crcErrorsBefore value
// can be checked.
HDDHealth reading(std::string id, std::optional<std::uint64_t> reallocated, Date date = start) {
    HDDHealth r{};
    r.id = std::move(id);
    r.name = "WD Disk";
    r.passed = true;
    r.reallocated = reallocated;
    r.pending = 0;
    r.uncorrectable = 0;
    r.crcErrors = 2;
    r.date = date;
    return r;
}

TEST(HDDWatchTests, MergeCarriesEarlierCountersAndListsWaitingDisks) {
    HDDWatch watch;
    HDDUnit unit{"S1", "WD Disk", 4096};
    // Nothing is tried and nothing is read in this round, so the unit is only listed as waiting by
    // its name. Its activity of 4096 is still recorded, and lastTry gets no entry.
    auto first = watch.merge({unit}, {}, {}, start);
    EXPECT_TRUE(first.readings.empty());
    EXPECT_EQ(first.waiting, std::vector<std::string>{"WD Disk"});
    EXPECT_EQ(watch.lastActivity.at("S1"), 4096u);
    EXPECT_FALSE(watch.lastTry.contains("S1"));

    // This is the first reading for S1, so it has no "before" value. lastTry takes the merge date.
    auto read = watch.merge({unit}, {reading("S1", 1)}, {"S1"}, start);
    ASSERT_EQ(read.readings.size(), 1u);
    EXPECT_FALSE(read.readings[0].reallocatedBefore);
    EXPECT_TRUE(read.waiting.empty());
    EXPECT_EQ(watch.lastTry.at("S1"), start);

    // reallocated rises from 1 to 3, so before becomes 1 and failing() is true. At start + 7200
    // the count stays 3, before becomes 3 and failing() turns false.
    auto grew = watch.merge({unit}, {reading("S1", 3)}, {"S1"}, start + 3600);
    EXPECT_EQ(grew.readings[0].reallocatedBefore, 1u);
    EXPECT_EQ(grew.readings[0].crcErrorsBefore, 2u);
    EXPECT_TRUE(grew.readings[0].failing());
    auto same = watch.merge({unit}, {reading("S1", 3)}, {"S1"}, start + 7200);
    EXPECT_EQ(same.readings[0].reallocatedBefore, 3u);
    EXPECT_FALSE(same.readings[0].failing());

    // Tried but not read: the last reading stays published.
    auto refused = watch.merge({unit}, {}, {"S1"}, start + 9000);
    // The earlier reading is still published, and lastTry moves to the refusal time, so the next
    // isDue check counts from start + 9000.
    ASSERT_EQ(refused.readings.size(), 1u);
    EXPECT_EQ(watch.lastTry.at("S1"), start + 9000);

    // Gone, then back: waiting again, and no "before" values.
    watch.merge({}, {}, {}, start + 10000);
    EXPECT_TRUE(watch.readings.empty() && watch.lastTry.empty() && watch.lastActivity.empty());
    EXPECT_EQ(watch.merge({unit}, {}, {}, start + 11000).waiting.size(), 1u);
    auto back = watch.merge({unit}, {reading("S1", 3)}, {"S1"}, start + 12000);
    EXPECT_FALSE(back.readings[0].reallocatedBefore);

    // A reading of an id that is no unit is kept until the next merge but not published.
    auto stray = watch.merge({unit}, {reading("X", 0)}, {}, start + 13000);
    // The one published reading is S1's; the stray X reading is not counted among them.
    EXPECT_EQ(stray.readings.size(), 1u);
    EXPECT_TRUE(watch.readings.contains("X"));
    watch.merge({unit}, {}, {}, start + 14000);
    EXPECT_FALSE(watch.readings.contains("X"));
}

// With nothing recorded, a unit is due and its activity is not a change. After a try at start it
// is due again at exactly 3600 seconds, not at 3599. A lower or higher activity counts as a
// change, but an unknown (nullopt) one does not.
TEST(HDDWatchTests, DueAndActivity) {
    HDDWatch watch;
    HDDUnit unit{"S1", "WD Disk", 100};
    EXPECT_TRUE(watch.isDue(unit, start));
    EXPECT_FALSE(watch.activityChanged(unit));
    // Tries S1 without reading it, which records lastTry = start and activity 100.
    watch.merge({unit}, {}, {"S1"}, start);
    EXPECT_FALSE(watch.isDue(unit, start + 3599));
    EXPECT_TRUE(watch.isDue(unit, start + 3600));
    EXPECT_FALSE(watch.activityChanged(unit));
    EXPECT_TRUE(watch.activityChanged(HDDUnit{"S1", "WD Disk", 99}));
    EXPECT_TRUE(watch.activityChanged(HDDUnit{"S1", "WD Disk", 101}));
    EXPECT_FALSE(watch.activityChanged(HDDUnit{"S1", "WD Disk", std::nullopt}));
}

TEST(TimeMachineStatusTests, ParseAndRun) {
    // parse reads the Running value: 1 gives true and 0 gives false. A missing Running key or
    // empty text gives nullopt, as does a tool path that cannot run.
    EXPECT_EQ(TimeMachineStatus::parse("Backup session status:\n{\n    Running = 1;\n}\n"), true);
    EXPECT_EQ(TimeMachineStatus::parse("{\n\tRunning = 0;\n}"), false);
    EXPECT_EQ(TimeMachineStatus::parse("{\n  Percent = 1;\n}"), std::nullopt);
    EXPECT_EQ(TimeMachineStatus::parse(""), std::nullopt);
    EXPECT_EQ(TimeMachineStatus::running("/nonexistent/tmutil"), std::nullopt);

    // A tool that fills the pipe before its answer is still heard.
    test::TempFolder folder;
    // The script writes 1048576 bytes of 'x' before the Running line, far more than a pipe buffer
    // holds. running must therefore read while the child runs, not wait for it to exit first.
    auto tool = folder.write("tmutil", "#!/bin/sh\nhead -c 1048576 /dev/zero | tr '\\0' 'x'\n"
                                       "printf '\\n    Running = 1;\\n'\n");
    // owner_all includes execute permission, which the script needs in order to run.
    std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
    EXPECT_EQ(TimeMachineStatus::running(tool.string()), true);
}

} // namespace hdd_watch_tests
