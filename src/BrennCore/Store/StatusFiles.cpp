/*
 * Places the monitor's status and history files in the store folder and reads and writes them as
 * JSON. It also decides whether the monitor runs: first by a status file no older than 20 seconds,
 * then by scanning for a process of the same user with one of two names. The scan goes through the
 * ProcessLookup functions, so a caller can pass its own instead of the real process table.
 */
#include "BrennCore/Store/StatusFiles.h"

#include "BrennCore/Guard/ProcessTable.h"

#include <unistd.h>

namespace ulmar::BrennStore {

namespace fs = std::filesystem;

namespace {
constexpr double monitorFreshness = 20;
}

fs::path statusFile(const fs::path& store) {
    return store / "status.json";
}
fs::path historyFile(const fs::path& store) {
    return store / "history.json";
}

std::optional<BrennSnapshot> readStatus(double maxAge, const fs::path& store, const Clock& clock) {
    auto snapshot = readJSON<BrennSnapshot>(statusFile(store));
    if (!snapshot) return std::nullopt;
    double age = clock.now() - snapshot->metrics.timestamp;
    // The negated form also rejects an age that is NaN. A negative age, from a timestamp in the
    // future, passes.
    if (!(age <= maxAge)) return std::nullopt;
    return snapshot;
}

void writeStatus(const BrennSnapshot& snapshot, const fs::path& store) {
    writeJSON(snapshot, statusFile(store));
}

void writeHistory(const std::vector<MetricHistory::Point>& points, const fs::path& store) {
    writeJSON(points, historyFile(store));
}

MetricHistory loadHistory(const fs::path& store) {
    auto points = readJSON<std::vector<MetricHistory::Point>>(historyFile(store));
    return points ? MetricHistory(*points) : MetricHistory();
}

bool isMonitorRunning(const ProcessLookup& processes, const fs::path& store, const Clock& clock) {
    if (readStatus(monitorFreshness, store, clock)) return true;
    // An empty std::function in the lookup means there is no process data, so the test answers
    // false rather than calling it.
    if (!processes.allPIDs || !processes.basicReading) return false;
    const std::uint32_t me = getuid();
    for (std::int32_t pid : processes.allPIDs()) {
        auto process = processes.basicReading(pid);
        if (process && process->uid == me &&
            (process->name == "Ulmar Vesko" || process->name == "Ulmar Brenn"))
            return true;
    }
    return false;
}

ProcessLookup processTableLookup() {
    return {[] { return ProcessTable::allPIDs(); },
            [](std::int32_t pid) -> std::optional<ProcessOwner> {
                auto reading = ProcessTable::basicReading(pid);
                if (!reading) return std::nullopt;
                return ProcessOwner{reading->uid, reading->name};
            }};
}

} // namespace ulmar::BrennStore
