#pragma once

// One uniform judgement per disk, made afresh from the drive readings of a monitor snapshot.

#include "BrennCore/Disks/HDDHealth.h"
#include "BrennCore/Metrics/DriveHealth.h"
#include "BrennCore/Metrics/MonitorExtras.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// Ordered: ok < watch < fail.
enum class DiskLevel { ok, watch, fail };
ULMAR_ENUM_TEXT(DiskLevel, ok, watch, fail)

enum class DiskReason { smart, unreadable, sectors, media, critical, spare, wear };
ULMAR_ENUM_TEXT(DiskReason, smart, unreadable, sectors, media, critical, spare, wear)

struct DiskVerdict {
    enum class Counter { reallocated, pending, uncorrectable, media };

    std::string id; ///< "ssd:" + serial (else name), or "hdd:" + the reading's id
    std::string name;
    bool isSSD = false;
    std::optional<DiskLevel> level;  ///< the level shown now; absent when no judgement is possible
    std::optional<DiskLevel> steady; ///< the level that lasting conditions alone give
    std::optional<DiskReason> reason;
    std::map<Counter, std::uint64_t> counts;
    bool complete = false;
    bool smartFailed = false;
    std::optional<std::int64_t> spare;
    std::optional<std::int64_t> wear;
    bool operator==(const DiskVerdict&) const = default;

    explicit DiskVerdict(const DriveHealth& drive);
    explicit DiskVerdict(const HDDHealth& disk);

    /// The NVMe verdicts in reading order, then the hard disks'; empty without extras.
    static std::vector<DiskVerdict> collect(const std::optional<MonitorExtras>& extras);

    /// The wear steps told once each, in percent of rated life used.
    static constexpr std::array<std::int64_t, 3> wearSteps{80, 90, 100};

    /// The largest of `wearSteps` that `wear` reaches; 0 otherwise.
    std::int64_t wearStep() const;
};
ULMAR_ENUM_TEXT(DiskVerdict::Counter, reallocated, pending, uncorrectable, media)

} // namespace ulmar
