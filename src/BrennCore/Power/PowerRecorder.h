#pragma once

#include "BrennCore/Metrics/SensorReport.h"
#include "BrennCore/Power/PowerHistory.h"
#include "BrennCore/Power/UPSMeter.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ulmar {

/// The single writer of a power folder: the process that holds the folder's "writer.lock"
/// records each sampling pass into the history; the others try again on every tick.
class PowerRecorder {
public:
    struct Options {
        /// The power flowing in through the charger (from the battery sensors); none when not
        /// known.
        std::function<std::optional<double>()> systemPowerIn;
        /// The UPS meter; a new poller on its own queue when none is given.
        std::unique_ptr<UPSMeter::Poller> meter;
        /// Decides `wanted` when it is not given: this program lies in one of these folders.
        std::function<std::vector<std::filesystem::path>()> programFolders;
        std::filesystem::path executable = "/proc/self/exe";
    };

    PowerRecorder(std::filesystem::path directory, std::optional<bool> wanted = std::nullopt);
    PowerRecorder(std::filesystem::path directory, std::optional<bool> wanted, Options options);
    ~PowerRecorder();
    PowerRecorder(const PowerRecorder&) = delete;
    PowerRecorder& operator=(const PowerRecorder&) = delete;

    /// One tick: the sensor report of this pass, its wall-clock time and uptime.
    void record(const std::optional<SensorReport>& report, Date at, double uptime);
    /// Saves now when this process writes.
    void flush(bool force);
    /// The history while this process holds the writer lock; tries to take it otherwise.
    PowerHistory* openHistory();

    bool wanted() const { return wanted_; }
    const std::filesystem::path& directory() const { return directory_; }

private:
    std::unique_ptr<PowerHistory> history_;
    std::unique_ptr<UPSMeter::Poller> meter_;
    std::filesystem::path directory_;
    bool wanted_ = false;
    int lockFile_ = -1;
    std::function<std::optional<double>()> systemPowerIn_;
};

} // namespace ulmar
