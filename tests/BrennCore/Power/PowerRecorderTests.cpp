/*
 * Tests PowerRecorder in four areas. It checks when recording is wanted, based on an environment
 * variable, an explicit flag and where the executable lives. It checks that reports become stored
 * buckets and outages. It also checks that only one recorder per folder writes, both inside one
 * process and across forked processes that are killed mid-run. A Rig gives each test a manual
 * executor, a manual uptime clock and a scripted UPS meter, so a test moves time forward and runs
 * queued meter reads itself.
 */
#include "BrennCore/Power/PowerRecorder.h"

#include "BrennCore/Store/BrennStore.h"
#include "Platform/Uptime.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ulmar {
namespace power_recorder_tests {

namespace fs = std::filesystem;

// A meter read only happens when the test drains queue, so tests control exactly when a reading
// arrives.
struct Rig {
    ManualExecutor queue;
    platform::ManualUptimeClock uptime{0};
    // Counts calls to the meter closure, so a test can prove how many reads really ran.
    int meterReads = 0;
    std::optional<UPSMeter::Reading> metered = UPSMeter::Reading{120, false, 40, 300};

    // Builds fresh Options on each call because the meter is a unique_ptr moved into a recorder.
    // chargerWatts is what systemPowerIn returns, and it later shows up as the charger maxW of 45.
    PowerRecorder::Options options(std::optional<double> chargerWatts = 45) {
        PowerRecorder::Options o;
        // The closure captures this, so the Rig must outlive every recorder built from these
        // options.
        o.meter = std::make_unique<UPSMeter::Poller>(queue, uptime, [this] {
            ++meterReads;
            return metered;
        });
        o.systemPowerIn = [chargerWatts] { return chargerWatts; };
        // An executable under /opt/programs counts as installed, but /opt/programs-old/ulmar-kovel
        // does not, so the match is on the folder and not on a string prefix.
        o.programFolders = [] { return std::vector<fs::path>{"/opt/programs"}; };
        o.executable = "/usr/local/bin/ulmar-kovel";
        return o;
    }
};

// When battery is true the report gets a default Battery. Tests use this to decide whether a
// charger value is recorded.
SensorReport report(std::optional<double> systemWatts, bool battery,
                    std::optional<PowerReading> ups) {
    SensorReport r;
    r.systemWatts = systemWatts;
    if (battery) r.battery = SensorReport::Battery{};
    r.ups = std::move(ups);
    return r;
}

// A fixed UPS reading at 90 percent; only onBattery varies between calls.
PowerReading upsReading(bool onBattery) {
    return {PowerReading::Kind::ups, "Eaton 5E", 90, onBattery, false, {}, {}};
}

// Gathers the buckets from every day file. A missing days folder reports through error rather than
// throwing, so the result is then empty.
std::vector<PowerBucket> allBuckets(const fs::path& folder) {
    std::vector<PowerBucket> result;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder / "days", error)) {
        auto name = entry.path().filename().string();
        if (name.front() == '.' || entry.path().extension() != ".json") continue; // a write cut off
        auto list = BrennStore::readJSON<std::vector<PowerBucket>>(entry.path());
        // Every finished JSON file must parse, so a file torn by a killed writer fails here.
        EXPECT_TRUE(list) << entry.path();
        if (list) result.insert(result.end(), list->begin(), list->end());
    }
    return result;
}

// Only the exact value "1" enables recording; "true" does not. An installed executable enables it
// without the variable.
TEST(PowerRecorder, DecidesWhetherToRecord) {
    Rig rig;
    test::TempFolder temp;
    struct Case {
        const char* name;
        std::optional<std::string> env;
        const char* executable;
        bool wanted;
    };
    for (auto c :
         {Case{"variable 1", "1", "/usr/local/bin/ulmar-kovel", true},
          Case{"variable true", "true", "/usr/local/bin/ulmar-kovel", false},
          Case{"no variable", std::nullopt, "/usr/local/bin/ulmar-kovel", false},
          Case{"installed", std::nullopt, "/opt/programs/Ulmar.app/ulmar-kovel", true},
          Case{"beside the folder", std::nullopt, "/opt/programs-old/ulmar-kovel", false}}) {
        test::ScopedEnv env("ULMAR_POWER_RECORD", c.env);
        auto options = rig.options();
        options.executable = c.executable;
        // Passing nullopt leaves the decision to the recorder; true or false forces it.
        PowerRecorder recorder(temp / "power", std::nullopt, std::move(options));
        EXPECT_EQ(recorder.wanted(), c.wanted) << c.name;
    }
    test::ScopedEnv env("ULMAR_POWER_RECORD", "1");
    // An explicit false wins even over the variable set to "1".
    EXPECT_FALSE(PowerRecorder(temp / "power", false, rig.options()).wanted());
}

// Five records and a forced flush with recording off must create no folder and leave no meter read
// queued.
TEST(PowerRecorder, OffTouchesNothing) {
    Rig rig;
    test::TempFolder temp;
    PowerRecorder recorder(temp / "power", false, rig.options());
    for (int i = 0; i < 5; ++i)
        recorder.record(report(10, true, upsReading(true)), Date::now(), 100.0 * i);
    recorder.flush(true);
    EXPECT_FALSE(fs::exists(temp / "power"));
    EXPECT_EQ(rig.queue.pending(), 0u);
}

TEST(PowerRecorder, BuildsSamplesFromReports) {
    Rig rig;
    test::TempFolder temp;
    const fs::path folder = temp / "power";
    PowerRecorder recorder(folder, true, rig.options());
    recorder.flush(true); // before the lock was won: nothing
    EXPECT_FALSE(fs::exists(folder));
    const Date t0 = Date::fromSeconds1970(1'800'000'000);
    double t = 0;
    // Records at wall time t0 + t and clock t, then drains the queue so a meter read started by
    // this record finishes. Ticks therefore fall at t = 0, 5, 10 and so on.
    auto tick = [&](const std::optional<SensorReport>& r) {
        rig.uptime.set(t);
        recorder.record(r, t0 + t, t);
        rig.queue.runUntilIdle();
        t += 5;
    };
    tick(report(20, false, upsReading(true)));
    // The first record creates the folder and a lock file readable only by its owner.
    EXPECT_EQ(test::permissions(folder / "writer.lock") & 0777, 0600u);
    tick(report(20, false, upsReading(true)));
    // A UPS present under 10 s: no meter reading yet; a desktop has no charger value.
    auto first = recorder.openHistory()->buckets(t0, t0 + 3600);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].ups);
    EXPECT_FALSE(first[0].charger);
    // Two ticks at 0 and 5 give one 5-second interval. The UPS was on battery for all of it, so
    // onBattery is also 5.
    EXPECT_EQ(first[0].mac->seconds, 5);
    EXPECT_EQ(first[0].onBattery, 5);
    tick(report(20, true, upsReading(true))); // t = 10: the first read starts and ends
    tick(report(20, true, upsReading(true)));
    auto later = recorder.openHistory()->buckets(t0, t0 + 3600);
    // The reading finished at t = 10 covers the 5 seconds up to the tick at 15. A report with a
    // battery now brings in the charger value of 45.
    EXPECT_EQ(later[0].ups->seconds, 5);
    EXPECT_EQ(later[0].upsEstimated, true);
    EXPECT_EQ(later[0].charger->maxW, 45);
    // Still one read after two later ticks, so the meter does not read again at every record.
    EXPECT_EQ(rig.meterReads, 1);

    tick(std::nullopt); // no report: every value absent and the meter reset
    tick(report(20, true, std::nullopt));
    tick(report(20, true, upsReading(false)));
    // After the meter reset, the UPS comes back for less than 10 s, so no second read is started.
    EXPECT_EQ(rig.meterReads, 1);
    recorder.flush(true);
    // Battery, then no UPS, then mains gives exactly one outage, and the forced flush writes it to
    // outages.json.
    EXPECT_EQ(recorder.openHistory()->outages().size(), 1u);
    EXPECT_TRUE(fs::exists(folder / "outages.json"));
}

// Two recorders on one folder in one process: only the first opens history. Destroying it lets the
// second open history with no record call in between.
TEST(PowerRecorder, OneWriterPerFolderInAProcess) {
    Rig one, two;
    test::TempFolder temp;
    auto first = std::make_unique<PowerRecorder>(temp / "power", true, one.options());
    PowerRecorder second(temp / "power", true, two.options());
    EXPECT_TRUE(first->openHistory());
    EXPECT_FALSE(second.openHistory());
    first.reset();
    EXPECT_TRUE(second.openHistory());
}

// Eight processes record into one folder while the writer is killed twice: never two writers,
// a waiting one takes over, and every file stays whole.
TEST(PowerRecorder, SingleWriterAcrossProcesses) {
    test::TempFolder temp;
    const fs::path folder = temp / "power";
    const fs::path log = temp / "writers.log";
    // Eight children each run 200 ticks about 3 ms apart, so each lives well over half a second.
    constexpr int count = 8, ticks = 200;
    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        pid_t pid = fork();
        // Each child has its own executor, uses the system uptime and a meter that never reads. It
        // appends its pid to the log on every tick where it holds the history.
        if (pid == 0) {
            ManualExecutor queue;
            PowerRecorder::Options options;
            options.meter = std::make_unique<UPSMeter::Poller>(
                queue, platform::UptimeClock::system(), [] { return std::nullopt; });
            PowerRecorder recorder(folder, true, std::move(options));
            // With O_APPEND, each short line written in one write call lands whole after the other
            // children's lines.
            int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            for (int k = 0; k < ticks; ++k) {
                recorder.record(report(15, false, std::nullopt), Date::now(),
                                platform::UptimeClock::system().seconds());
                if (recorder.openHistory()) {
                    std::string line = std::to_string(getpid()) + "\n";
                    // _exit skips the parent's atexit handlers and static destructors that the
                    // fork copied; status 2 marks a failed log write.
                    if (write(fd, line.data(), line.size()) < 0) _exit(2);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
            }
            recorder.flush(true);
            _exit(0);
        }
        children.push_back(pid);
    }
    // Parses the log into pids. A trailing piece with no newline is ignored.
    auto lines = [&] {
        std::vector<pid_t> pids;
        std::string text = test::readText(log);
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            pids.push_back(std::stoi(text.substr(start, end - start)));
        return pids;
    };
    std::vector<pid_t> killed;
    // Each round waits for 20 new lines, at most 2000 × 5 ms, then SIGKILLs the pid on the last
    // line, which is the current writer.
    for (int round = 0; round < 2; ++round) {
        std::size_t seen = lines().size();
        for (int i = 0; i < 2000 && lines().size() < seen + 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto now = lines();
        ASSERT_FALSE(now.empty());
        killed.push_back(now.back());
        kill(now.back(), SIGKILL);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // Killed children end by signal, so only the others must exit with status 0.
        if (std::find(killed.begin(), killed.end(), pid) == killed.end()) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    // The log is a run of lines per writer; a writer that came back would have written twice.
    std::vector<pid_t> runs;
    // Collapses consecutive equal pids into runs, one run per stretch of writing.
    for (pid_t pid : lines())
        if (runs.empty() || runs.back() != pid) runs.push_back(pid);
    std::set<pid_t> distinct(runs.begin(), runs.end());
    // No pid may start a second run.
    EXPECT_EQ(distinct.size(), runs.size());
    // At least three runs: the first writer, then a successor after each of the two kills.
    EXPECT_GE(runs.size(), 3u);
    // The first kill takes the last line while only one writer has written, so that writer opens
    // the log.
    EXPECT_EQ(runs[0], killed[0]);
    // A bucket covering more than its length plus 30 s would mean two writers counted the same
    // time.
    for (const auto& b : allBuckets(folder))
        EXPECT_LE(b.covered, b.length + 30.0);
}

} // namespace power_recorder_tests
} // namespace ulmar
