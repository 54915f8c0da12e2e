#pragma once

// The memory of the disk verdicts a monitor has judged: which level each disk settled on, which
// counter values were accepted, which wear step was told, and when. Folding a pass of verdicts
// into it gives the events worth an alert.

#include "BrennCore/Disks/DiskVerdict.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

struct DiskHealthEvent {
    struct Change {
        DiskVerdict::Counter counter{};
        std::uint64_t from = 0;
        std::uint64_t to = 0;
        bool operator==(const Change&) const = default;
    };

    DiskVerdict disk;
    std::vector<Change> grown;
    std::optional<std::int64_t> wearCrossed;
    bool operator==(const DiskHealthEvent&) const = default;
};

struct DiskHealthState {
    struct Disk {
        DiskLevel level = DiskLevel::ok;
        std::map<std::string, std::uint64_t> counts;
        std::int64_t wearStep = 0;
        std::optional<Date> told;
        std::optional<Date> betterSince;
        ULMAR_RECORD(Disk, level, counts, wearStep, told, betterSince)
    };

    std::map<std::string, Disk> disks;
    ULMAR_RECORD(DiskHealthState, disks)

    static constexpr double holdBack = 21600;
    static constexpr double settleTime = 604800;
    static constexpr const char* fileName = "disk-health.json";
    static constexpr const char* macFileName = "disk-health-mac.json";

    /// Folds one pass of verdicts in; the events in the order of the verdicts that caused them.
    std::vector<DiskHealthEvent> update(const std::vector<DiskVerdict>& verdicts, Date now);

    /// The state in the data folder's file of that name; the start state on any failure.
    static DiskHealthState load(const std::filesystem::path& dataFolder, const std::string& name);
    static DiskHealthState load(const std::string& name);
    /// Writes the state whole; a failure leaves the earlier file.
    static void save(const std::filesystem::path& dataFolder, const std::string& name,
                     const DiskHealthState& state);
    static void save(const std::string& name, const DiskHealthState& state);
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::DiskHealthState::Disk)
ULMAR_CODING_EXTERN(ulmar::DiskHealthState)
