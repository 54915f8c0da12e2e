/*
 * Tests the queue guard's settings and measurements. It covers settings read from a defaults suite
 * with their defaults and clamps, parsing and printing durations, JobActivity's silent and running
 * times over a series of samples, JobClock, the wait-reason texts and load keys, and jobLoad's
 * summary of a BrennSnapshot and a simulator ledger. Each case builds its input directly, or
 * writes keys into a fresh defaults suite in a temporary folder and reads the settings back.
 */
#include "BrennCore/Queue/QueueGuard.h"
#include "BrennCore/Queue/WaitReason.h"

#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Metrics/BrennSnapshot.h"
#include "Platform/Defaults.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace queue_guard_tests {

// Writes each entry through one Defaults object, then returns a second one opened on the same
// suite and folder. The settings under test are therefore read from what was written.
platform::Defaults suite(const test::TempFolder& folder, platform::PlistDict entries) {
    platform::Defaults writer(QueueGuardSettings::suite, folder.path());
    for (auto& [key, value] : entries)
        writer.set(key, value);
    return platform::Defaults(QueueGuardSettings::suite, folder.path(), true);
}

} // namespace queue_guard_tests

using namespace queue_guard_tests;

TEST(QueueGuardSettings, DefaultsAndClamps) {
    // With no source at all, read gives the default settings.
    EXPECT_EQ(QueueGuardSettings::read(nullptr), QueueGuardSettings{});
    QueueGuardSettings fresh;
    EXPECT_EQ(fresh.silentMinutes, 10);
    EXPECT_EQ(fresh.stopSilentMinutes, 30);
    EXPECT_EQ(fresh.slotCeiling, 2);
    EXPECT_TRUE(fresh.simulatorCheck && fresh.shutDownAfterJob && fresh.shutDownIdleSimulators);
    EXPECT_EQ(QueueGuardSettings(5, 60).stopSilentMinutes, 30);

    struct Case {
        const char* key;
        platform::PlistValue value;
        std::function<bool(const QueueGuardSettings&)> check;
    };
    // Worked cases: a slot count of 0, -3 or 1 becomes 1, while 6 is kept. -5 silent minutes
    // becomes 0. A string where a number belongs leaves the default 10. The string "no" does not
    // turn shutDownAfterJob off.
    std::vector<Case> cases = {
        {"queueSlots", std::int64_t{0}, [](auto& s) { return s.slotCeiling == 1; }},
        {"queueSlots", std::int64_t{-3}, [](auto& s) { return s.slotCeiling == 1; }},
        {"queueSlots", std::int64_t{1}, [](auto& s) { return s.slotCeiling == 1; }},
        {"queueSlots", std::int64_t{6}, [](auto& s) { return s.slotCeiling == 6; }},
        {"queueSilentMinutes", std::int64_t{-5}, [](auto& s) { return s.silentMinutes == 0; }},
        {"queueSilentMinutes", std::string("ten"), [](auto& s) { return s.silentMinutes == 10; }},
        {"queueSimulatorCheck", false, [](auto& s) { return !s.simulatorCheck; }},
        {"queueSimulatorJobs", std::int64_t{2}, [](auto& s) { return s.simulatorJobs == 2; }},
        {"queueShutDownSimulators", std::string("no"), [](auto& s) { return s.shutDownAfterJob; }},
    };
    // Each case gets its own folder, so no key set by an earlier case is present.
    for (const auto& c : cases) {
        test::TempFolder folder;
        auto store = suite(folder, {{c.key, c.value}});
        EXPECT_TRUE(c.check(QueueGuardSettings::read(&store))) << c.key;
    }
}

TEST(QueueGuardSettings, Durations) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    // The units m, h and D are accepted, also combined ("1h30m" = 3600 + 1800 = 5400) or with a
    // fraction ("1.5h"). A bare number means seconds. "off", "NONE" and a padded "0" mean 0.
    // 2592000 s (30 days) is the largest value: one second more, or "31d", is rejected. So are
    // "0s", spaces inside, unknown units, a number after a unit, a negative value and an empty
    // string.
    std::vector<Case> cases = {
        {"90m", 5400},      {"1h30m", 5400},     {"1.5h", 5400},    {"2D", 172800},
        {"45", 45},         {"0s", std::nullopt}, {"10min", std::nullopt},
        {"1 h", std::nullopt}, {"5x4m", std::nullopt}, {"31d", std::nullopt},
        {"off", 0},         {"NONE", 0},          {"  0 ", 0},       {"2592000", 2592000},
        {"2592001", std::nullopt}, {"1h30", std::nullopt}, {"-5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDuration(c.text), c.seconds) << '"' << c.text << '"';

    // Whole hours print in h, whole minutes in min, anything else in seconds. 3660 is 61 min, 3661
    // stays in seconds, and 90 prints as 90 s even though it is 1.5 minutes. 59.6 rounds to 60,
    // which is 1 min.
    std::vector<std::pair<double, std::string>> texts = {
        {0, "0 s"}, {59.6, "1 min"}, {3600, "1 h"}, {3660, "61 min"}, {3661, "3661 s"},
        {7200, "2 h"}, {90, "90 s"}, {5400, "90 min"}};
    for (const auto& [seconds, text] : texts)
        EXPECT_EQ(durationText(seconds), text) << seconds;
}

TEST(JobActivity, SilentAndRunningTime) {
    // The fields are in the same order as the lambda's parameters: uptime, CPU nanoseconds, disk,
    // output bytes and the stopped flag.
    JobActivitySample base{1000, 1'000'000'000, 0, std::nullopt, false};
    auto after = [&](double seconds, double cpu, std::uint64_t disk = 0,
                     std::optional<std::uint64_t> output = std::nullopt, bool stopped = false) {
        return JobActivitySample{base.uptime + seconds,
                                 base.cpuNanos + static_cast<std::uint64_t>(cpu * 1e9), disk,
                                 output, stopped};
    };
    JobActivity a;
    // The first sample has nothing before it to compare with. It is only stored, and both times
    // stay 0.
    a.update(base);
    EXPECT_EQ(a.silent, 0);
    EXPECT_EQ(a.running, 0);
    EXPECT_EQ(a.last, base);

    // 0.2 s of CPU over 30 s is below the 0.3 s threshold, so silence grows by the full 30 s.
    a.update(after(30, 0.2));
    EXPECT_DOUBLE_EQ(a.silent, 30) << "0.2 s is below 0.3";
    EXPECT_DOUBLE_EQ(a.running, 30);

    JobActivity b;
    b.silent = 50;
    b.update(base);
    // 0.4 s of CPU counts as activity and resets the earlier 50 s of silence to 0.
    b.update(after(30, 0.4));
    EXPECT_EQ(b.silent, 0);

    JobActivity c;
    c.update(base);
    // The gap is 600 s, but each update adds at most 120 s to both times.
    c.update(after(600, 0));
    EXPECT_DOUBLE_EQ(c.running, 120);
    EXPECT_DOUBLE_EQ(c.silent, 120);

    JobActivity d;
    d.update(base);
    // Running time grows neither for a stopped sample nor for the update that follows it.
    d.update(after(30, 0, 0, std::nullopt, true));
    EXPECT_EQ(d.running, 0);
    d.update(after(60, 0));
    EXPECT_EQ(d.running, 0) << "the previous sample was stopped";

    JobActivity e;
    e.silent = 10;
    // This first update starts from a sample whose output count is 5. The next count is 6, one
    // byte more, and that resets silence.
    e.update(after(0, 0, 0, 5));
    e.update(after(30, 0, 0, 6));
    EXPECT_EQ(e.silent, 0) << "output grew by a byte";

    JobActivity f;
    f.silent = 10;
    f.update(base);
    auto less = after(30, 0);
    // CPU time lower than in the previous sample is taken as a changed process tree, which also
    // resets silence.
    less.cpuNanos = 5;
    f.update(less);
    EXPECT_EQ(f.silent, 0) << "the tree changed";

    JobActivity g;
    g.update(base);
    // 40961 bytes in 10 s is just over 4096 bytes per second. 40960 would be exactly that rate.
    g.update(after(10, 0, 40961));
    EXPECT_EQ(g.silent, 0) << "disk over 4096 per second";
}

TEST(JobActivity, Clock) {
    // The clock starts at 100 and hold removes 30 s. At 200 the elapsed time is 100 − 30 = 70. At
    // 110 it would be 10 − 30, which is held at 0.
    JobClock clock(100);
    clock.hold(30);
    EXPECT_DOUBLE_EQ(clock.elapsed(200), 70);
    EXPECT_DOUBLE_EQ(clock.elapsed(110), 0);
}

TEST(WaitReason, TextsAndLoadKeys) {
    // The count picks singular or plural, and a missing count reads as 0. An unknown key falls
    // back to the text of the load reason.
    std::vector<std::tuple<std::string, std::optional<std::int64_t>, std::string>> texts = {
        {"running", 2, "2 jobs running"},
        {"running", 1, "1 job running"},
        {"running", std::nullopt, "0 jobs running"},
        {"outsideSimulators", 3, "3 simulators outside the queue"},
        {"outsideSimulators", 1, "1 simulator outside the queue"},
        {"settling", std::nullopt, "the job just started has not shown in the load yet"},
        {"load", 4, "the Mac is busy"},
        {"unknown", std::nullopt, "the Mac is busy"},
        {"simulatorCap", std::nullopt, "the limit of simulator jobs is reached"},
    };
    for (const auto& [key, count, text] : texts)
        EXPECT_EQ(WaitReason::text(key, count), text) << key;

    // A memory reason outranks a CPU one. A serious thermal state maps to "thermal", while a fair
    // one, unrelated text and an empty list map to "load".
    std::vector<std::pair<std::vector<std::string>, std::string>> reasons = {
        {{"CPU saturated: 10 of 10", "memory pressure warning"}, "memory"},
        {{"boot disk almost full: 1 GB"}, "disk"},
        {{"thermal state fair"}, "load"},
        {{"the cpu is warm"}, "load"},
        {{"thermal state serious, CPU is throttled"}, "thermal"},
        {{}, "load"},
    };
    for (const auto& [list, key] : reasons) {
        Assessment a;
        a.reasons = list;
        EXPECT_EQ(WaitReason::loadReason(a), key);
    }
}

TEST(WaitReason, JobLoadFromASnapshot) {
    BrennSnapshot s;
    s.metrics.cpu.usage = 0.125;
    s.metrics.memory.pressure = "warning";
    s.metrics.memory.swapUsedBytes = 3145728;
    s.assessment.level = LoadLevel::busy;
    // 0.125 gives 12.5, which rounds up to 13, while 0.124 gives 12. Swap of 3145728 bytes is 3
    // MiB, so 3. 1048575 is one byte under 1 MiB, so 0. A NaN usage reads as 0.
    auto load = jobLoad(s, nullptr);
    EXPECT_EQ(load.cpu, 13);
    EXPECT_FALSE(load.performance);
    EXPECT_FALSE(load.efficiency);
    EXPECT_EQ(load.level, "busy");
    EXPECT_EQ(load.pressure, "warning");
    EXPECT_EQ(load.swapMB, 3);
    s.metrics.cpu.usage = 0.124;
    s.metrics.memory.swapUsedBytes = 1048575;
    EXPECT_EQ(jobLoad(s, nullptr).cpu, 12);
    EXPECT_EQ(jobLoad(s, nullptr).swapMB, 0);
    s.metrics.cpu.usage = std::nan("");
    EXPECT_EQ(jobLoad(s, nullptr).cpu, 0);

    // With two efficiency cores the first two count as efficiency: (1 + 0.5) / 2 = 75. The other
    // eight give 1.6 / 8 = 20. With 0 efficiency cores all ten are performance: 3.1 / 10 = 31, and
    // efficiency is absent. With 10 the reverse holds.
    s.metrics.cpu.cores = std::vector<double>{1, 0.5, 0, 0, 0, 0, 0, 0, 0.8, 0.8};
    s.metrics.cpu.efficiencyCores = 2;
    load = jobLoad(s, nullptr);
    EXPECT_EQ(load.efficiency, 75);
    EXPECT_EQ(load.performance, 20);
    s.metrics.cpu.efficiencyCores = 0;
    EXPECT_FALSE(jobLoad(s, nullptr).efficiency);
    EXPECT_EQ(jobLoad(s, nullptr).performance, 31);
    s.metrics.cpu.efficiencyCores = 10;
    EXPECT_FALSE(jobLoad(s, nullptr).performance);
    EXPECT_EQ(jobLoad(s, nullptr).efficiency, 31);

    SimLedger ledger;
    // Builds a ledger device keyed by its udid, with the given ai and inJob flags.
    auto device = [&](std::string udid, bool ai, bool inJob) {
        SimLedger::Device d;
        d.udid = udid;
        d.name = "iPhone " + udid;
        d.ai = ai;
        d.inJob = inJob;
        ledger.devices[udid] = d;
    };
    device("1", true, false);
    device("2", true, false);
    device("3", true, true);
    device("4", false, false);
    device("5", false, true);
    // All five devices count as simulators. Only those with ai set and inJob clear, here 1 and 2,
    // count as outside the queue.
    load = jobLoad(s, &ledger);
    EXPECT_EQ(load.simulators, 5);
    EXPECT_EQ(load.outsideSimulators, 2);
}
