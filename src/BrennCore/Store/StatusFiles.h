#pragma once

// The monitor's latest snapshot (status.json), its recent metric points (history.json) and
// the test whether the monitor runs at all.

#include "BrennCore/Metrics/BrennSnapshot.h"
#include "BrennCore/Metrics/MetricHistory.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::BrennStore {

std::filesystem::path statusFile(const std::filesystem::path& store = folder());
std::filesystem::path historyFile(const std::filesystem::path& store = folder());

/// The snapshot when its `metrics.timestamp` is at most `maxAge` seconds before now (a
/// timestamp in the future counts as fresh); nothing when missing, undecodable or older.
std::optional<BrennSnapshot> readStatus(double maxAge,
                                        const std::filesystem::path& store = folder(),
                                        const Clock& clock = Clock::system());

/// Replaces status.json whole; failures are silent.
void writeStatus(const BrennSnapshot& snapshot, const std::filesystem::path& store = folder());

/// Replaces history.json whole with the points (never the totals); failures are silent.
void writeHistory(const std::vector<MetricHistory::Point>& points,
                  const std::filesystem::path& store = folder());

/// The stored points appended one by one, so the totals are rebuilt; empty when unreadable.
MetricHistory loadHistory(const std::filesystem::path& store = folder());

/// The owner and name of one process, as the monitor test needs them.
struct ProcessOwner {
    std::uint32_t uid = 0;
    std::string name;
};

/// The system's processes, handed in so the process table can be swapped for a fake.
struct ProcessLookup {
    std::function<std::vector<std::int32_t>()> allPIDs;
    /// Nothing when the process's information cannot be read.
    std::function<std::optional<ProcessOwner>(std::int32_t)> basicReading;
};

/// The system's process table.
ProcessLookup processTableLookup();

/// True when a snapshot of at most 20 s exists, else when a process of this user named
/// "Ulmar Vesko" (or its former name "Ulmar Brenn") runs.
bool isMonitorRunning(const ProcessLookup& processes, const std::filesystem::path& store = folder(),
                      const Clock& clock = Clock::system());

} // namespace ulmar::BrennStore
