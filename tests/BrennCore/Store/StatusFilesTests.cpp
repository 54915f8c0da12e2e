/*
 * Tests the status files in the store. A snapshot is read only while its measured date is within a
 * given age of the clock. Loading the metric history keeps only the points an append would accept.
 * isMonitorRunning trusts a fresh snapshot and reads the process table only when the snapshot is
 * stale. The fixture writes a minimal snapshot dated `measured` into a temporary store and moves a
 * manual clock to set its age.
 */
#include "BrennCore/Store/StatusFiles.h"

#include "BrennCore/Metrics/SnapshotSamples.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace ulmar;
using test::TempFolder;

namespace {

const Date measured{1'800'000'000};

class StatusFiles : public ::testing::Test {
protected:
    TempFolder tmp;
    std::filesystem::path store = tmp / "store";
    ManualClock clock{measured};

    // freshWithin(maxAge) is true only if readStatus accepts the snapshot at the clock's current
    // time.
    void writeSnapshot() { BrennStore::writeStatus(test::minimalSnapshot(measured), store); }
    bool freshWithin(double maxAge) {
        return BrennStore::readStatus(maxAge, store, clock).has_value();
    }
};

// A fake process table: pids run from 1 to n, and reading pid p returns table[p-1]. A nullopt
// entry stands for a process whose owner cannot be read.
BrennStore::ProcessLookup processes(std::vector<std::optional<BrennStore::ProcessOwner>> table) {
    return {[table] {
                std::vector<std::int32_t> pids;
                for (std::size_t i = 0; i < table.size(); ++i)
                    pids.push_back(static_cast<std::int32_t>(i + 1));
                return pids;
            },
            [table](std::int32_t pid) { return table.at(static_cast<std::size_t>(pid - 1)); }};
}

} // namespace

TEST_F(StatusFiles, SnapshotIsReadOnlyWhileFresh) {
    EXPECT_FALSE(freshWithin(1e9)) << "no file";
    writeSnapshot();
    // The encoded snapshot includes an empty aiTasks array rather than leaving the key out.
    EXPECT_EQ(test::readText(store / "status.json").find("\"aiTasks\":[]") != std::string::npos,
              true);
    struct Case {
        double age;
        double maxAge;
        bool fresh;
    };
    // {20, 20} shows the limit is inclusive, {20.5, 20} shows the age is not rounded down, and the
    // negative ages show that a clock earlier than the measurement still counts as fresh.
    const Case cases[] = {
        {20, 20, true},  {20.5, 20, false}, {21, 20, false}, {21, 120, true},
        {-500, 0, true}, {0, 0, true},      {-1, 20, true},
    };
    for (const auto& c : cases) {
        clock.set(measured + c.age);
        EXPECT_EQ(freshWithin(c.maxAge), c.fresh) << "age " << c.age << " limit " << c.maxAge;
    }
}

TEST_F(StatusFiles, DamagedSnapshotIsNone) {
    // Missing required sections make the whole snapshot unreadable.
    tmp.write("store/status.json", R"({"metrics":{},"assessment":{}})");
    EXPECT_FALSE(freshWithin(1e9));
    auto document = *BrennStore::coder.encode(test::minimalSnapshot(measured));
    // Removes exactly the 13 characters of "aiTasks":[], to show that the key is required even
    // when the array is empty.
    auto cut = document.replace(document.find("\"aiTasks\":[],"), 13, "");
    tmp.write("store/status.json", cut);
    EXPECT_FALSE(freshWithin(1e9)) << "a snapshot without aiTasks";
}

TEST_F(StatusFiles, HistoryKeepsOnlyWhatAppendAllows) {
    EXPECT_TRUE(BrennStore::loadHistory(store).points.empty());
    auto point = [](double offset) {
        MetricHistory::Point p;
        p.date = measured + offset;
        p.netIn = 10;
        return p;
    };
    // Dates go backwards, so only the first point (offset 20) survives the load.
    BrennStore::writeHistory({point(20), point(10), point(0)}, store);
    auto decreasing = BrennStore::loadHistory(store);
    ASSERT_EQ(decreasing.points.size(), 1u);
    EXPECT_EQ(decreasing.points[0].date, measured + 20);

    std::vector<MetricHistory::Point> hour;
    // 61 points, one per minute from 0 to 3600 s. Keeping the last 600 s inclusive leaves 3000
    // through 3600, which is 11 points.
    for (int minute = 0; minute <= 60; ++minute)
        hour.push_back(point(minute * 60));
    BrennStore::writeHistory(hour, store);
    auto loaded = BrennStore::loadHistory(store);
    ASSERT_EQ(loaded.points.size(), 11u) << "the last 600 s, both ends included";
    EXPECT_EQ(loaded.points.front().date, measured + 3000);
    EXPECT_EQ(loaded.totalIn, 0) << "one-minute gaps carry no traffic";

    // One point with missing fields empties the whole loaded history.
    tmp.write("store/history.json", "[{\"date\":1}]");
    EXPECT_TRUE(BrennStore::loadHistory(store).points.empty());
}

TEST_F(StatusFiles, MonitorRunsWhenSnapshotIsFreshOrCompanionProcessExists) {
    const std::uint32_t me = getuid();
    // Fails the test if the pid list is read, and has no reader, so any use of the process table
    // is caught.
    BrennStore::ProcessLookup untouchable{
        []() -> std::vector<std::int32_t> {
            ADD_FAILURE() << "the process table is read only without a fresh snapshot";
            return {};
        },
        nullptr};
    writeSnapshot();
    // A snapshot 20 s old still counts as fresh here, so the process table is never read.
    clock.set(measured + 20);
    EXPECT_TRUE(BrennStore::isMonitorRunning(untouchable, store, clock));

    // At 21 s the snapshot is stale, so each case is decided by the fake table alone.
    clock.set(measured + 21);
    struct Case {
        const char* name;
        std::vector<std::optional<BrennStore::ProcessOwner>> table;
        bool running;
    };
    // Only an exact, case-sensitive match on the companion's current or former name, owned by this
    // user, counts. Unreadable entries are skipped.
    const Case cases[] = {
        {"no companion", {BrennStore::ProcessOwner{me, "bash"}}, false},
        {"companion", {std::nullopt, BrennStore::ProcessOwner{me, "Ulmar Vesko"}}, true},
        {"former name", {BrennStore::ProcessOwner{me, "Ulmar Brenn"}}, true},
        {"another user's", {BrennStore::ProcessOwner{me + 1, "Ulmar Vesko"}}, false},
        {"a longer name", {BrennStore::ProcessOwner{me, "Ulmar Vesko Helper"}}, false},
        {"other case", {BrennStore::ProcessOwner{me, "ulmar vesko"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BrennStore::isMonitorRunning(processes(c.table), store, clock), c.running)
            << c.name;
}

// Uses the real process table: this test process must be listed, owned by the current uid, and
// have a name.
TEST(StatusFilesLookup, ProcessTableFindsThisProcess) {
    auto lookup = BrennStore::processTableLookup();
    auto pids = lookup.allPIDs();
    EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
    auto owner = lookup.basicReading(getpid());
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->uid, getuid());
    EXPECT_FALSE(owner->name.empty());
}
