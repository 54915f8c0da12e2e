#pragma once

// The queue guard's settings (read from the companion's suite), duration texts, and the
// bookkeeping that turns samples of a job's tree into its silent and running time.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

namespace platform {
class Defaults;
}

struct QueueGuardSettings {
    static constexpr const char* suite = "com.qorda.UlmarBrenn";
    static constexpr const char* silentMinutesKey = "queueSilentMinutes";
    static constexpr const char* limitMinutesKey = "queueLimitMinutes";
    static constexpr const char* stopSilentMinutesKey = "queueStopSilentMinutes";
    static constexpr const char* simulatorCheckKey = "queueSimulatorCheck";
    static constexpr const char* simulatorJobsKey = "queueSimulatorJobs";
    static constexpr const char* slotCeilingKey = "queueSlots";
    static constexpr const char* shutDownAfterJobKey = "queueShutDownSimulators";
    static constexpr const char* shutDownIdleSimulatorsKey = "queueShutDownIdleSimulators";

    static constexpr std::array<std::int64_t, 4> silentChoices{5, 10, 20, 30};
    static constexpr std::array<std::int64_t, 4> limitChoices{30, 60, 120, 240};
    static constexpr std::array<std::int64_t, 4> stopSilentChoices{10, 20, 30, 60};
    static constexpr std::array<std::int64_t, 3> simulatorJobsChoices{1, 2, 3};
    static constexpr std::array<std::int64_t, 4> slotChoices{1, 2, 3, 4};

    std::int64_t silentMinutes = 10;
    std::int64_t limitMinutes = 0; ///< 0: no limit
    std::int64_t stopSilentMinutes = 30;
    bool simulatorCheck = true;
    std::int64_t simulatorJobs = 0; ///< 0: no limit
    std::int64_t slotCeiling = 2;
    bool shutDownAfterJob = true;
    bool shutDownIdleSimulators = true;

    bool operator==(const QueueGuardSettings&) const = default;

    QueueGuardSettings() = default;
    QueueGuardSettings(std::int64_t silent, std::int64_t limit)
        : silentMinutes(silent), limitMinutes(limit) {}

    /// Read afresh from the store, clamped; all defaults without a store.
    static QueueGuardSettings read(const platform::Defaults* store);
    /// Read from the companion's suite.
    static QueueGuardSettings read();
};

/// Seconds of a duration text ("90m", "1h30m", "1.5h", "45", "off"), at most 30 days; nothing
/// when it is none.
std::optional<double> parseDuration(std::string_view text);
/// "2 h", "90 min" or "90 s".
std::string durationText(double seconds);

/// One measurement of a job's process tree.
struct JobActivitySample {
    double uptime = 0; ///< seconds of the monotonic clock
    std::uint64_t cpuNanos = 0;
    std::uint64_t diskBytes = 0;
    std::optional<std::uint64_t> outputBytes;
    bool stopped = false;
    bool operator==(const JobActivitySample&) const = default;
};

/// A job's silent and running time, counting only steps in which it was not held.
struct JobActivity {
    double silent = 0;
    double running = 0;
    std::optional<JobActivitySample> last;

    void update(const JobActivitySample& sample);
};

/// A job's running time without the time it was held; shared between threads.
class JobClock {
public:
    explicit JobClock(double start) : start_(start) {}
    void hold(double seconds);
    double elapsed(double now) const;

private:
    mutable std::mutex lock_;
    const double start_;
    double held_ = 0;
};

} // namespace ulmar
