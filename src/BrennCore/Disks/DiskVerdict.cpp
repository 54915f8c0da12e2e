/*
 * Turns each drive reading of a monitor snapshot into a DiskVerdict with two levels. `level` also
 * follows passing warnings, while `steady` follows only lasting conditions. The NVMe constructor
 * judges spare, media errors, wear and the critical-warning bits. The hard-disk constructor judges
 * the SMART status and three sector counters. collect() runs both over the snapshot's extras, and
 * wearStep() maps the kept wear onto the fixed steps.
 */
#include "BrennCore/Disks/DiskVerdict.h"

#include <algorithm>

namespace ulmar {

DiskVerdict::DiskVerdict(const DriveHealth& drive)
    : id("ssd:" + drive.serial.value_or(drive.name)), name(drive.name), isSSD(true),
      complete(true) {
    // Spare or threshold above 100, or a media error count at or above 2^32, leaves level, steady,
    // reason, counts, spare and wear all empty.
    if (drive.availableSpare > 100 || drive.spareThreshold > 100 ||
        drive.mediaErrors >= (std::uint64_t{1} << 32))
        return; // an implausible reading allows no judgement
    counts[Counter::media] = drive.mediaErrors;
    spare = drive.availableSpare;
    wear = drive.percentUsed;
    // Spare below the threshold or any media error fails both levels at once; media errors win the
    // reason over spare.
    if (drive.availableSpare < drive.spareThreshold || drive.mediaErrors > 0) {
        level = steady = DiskLevel::fail;
        reason = drive.mediaErrors > 0 ? DiskReason::media : DiskReason::spare;
        return;
    }
    // Twice the threshold in a wider type: a hostile reading may carry any 64-bit threshold.
    bool spareLow =
        drive.availableSpare < std::min<__int128>(__int128{2} * drive.spareThreshold, 100);
    bool worn = drive.percentUsed >= 80;
    bool watching = spareLow || worn;
    // Bit 1 alone is the temperature warning: it passes, so it does not make the steady level.
    bool temperatureOnly = drive.criticalWarning == 2;
    bool persistent = (drive.criticalWarning & ~std::int64_t{2}) != 0;
    // Example: warning 2 alone on an otherwise healthy drive gives level fail but steady ok, with
    // reason critical; warning 6 has a bit besides bit 1, so steady fails too.
    level = drive.criticalWarning != 0 ? DiskLevel::fail
            : watching                 ? DiskLevel::watch
                                       : DiskLevel::ok;
    steady = persistent ? DiskLevel::fail : watching ? DiskLevel::watch : DiskLevel::ok;
    if (persistent)
        reason = DiskReason::critical;
    else if (spareLow)
        reason = DiskReason::spare;
    else if (worn)
        reason = DiskReason::wear;
    else if (temperatureOnly)
        reason = DiskReason::critical;
}

DiskVerdict::DiskVerdict(const HDDHealth& disk)
    : id("hdd:" + disk.id), name(disk.name), isSSD(false), smartFailed(disk.passed == false) {
    if (disk.reallocated) counts[Counter::reallocated] = *disk.reallocated;
    if (disk.pending) counts[Counter::pending] = *disk.pending;
    if (disk.uncorrectable) counts[Counter::uncorrectable] = *disk.uncorrectable;
    // A counter of 65535 or more is taken as a misreading: all counts are dropped, complete is
    // false, and only a failed SMART status still judges the disk.
    bool implausible = std::any_of(counts.begin(), counts.end(),
                                   [](const auto& entry) { return entry.second >= 65'535; });
    if (implausible) {
        counts.clear();
        complete = false;
        if (disk.passed == false) {
            level = steady = DiskLevel::fail;
            reason = DiskReason::smart;
        }
        return;
    }
    // The optional status counts here by being present, so complete needs a status and all three
    // counters read, whatever the status says.
    complete = disk.passed && disk.reallocated && disk.pending && disk.uncorrectable;
    bool unreadable = disk.pending.value_or(0) > 0 || disk.uncorrectable.value_or(0) > 0;
    bool reallocated = disk.reallocated.value_or(0) > 0;
    // When no branch applies and the reading is unknown, steady stays absent; level then puts
    // failing() and warning() of the reading above steady.
    if (disk.passed == false || unreadable)
        steady = DiskLevel::fail;
    else if (reallocated)
        steady = DiskLevel::watch;
    else if (!disk.unknown())
        steady = DiskLevel::ok;
    level = disk.failing() ? DiskLevel::fail : disk.warning() ? DiskLevel::watch : steady;
    if (disk.passed == false)
        reason = DiskReason::smart;
    else if (unreadable)
        reason = DiskReason::unreadable;
    else if (reallocated)
        reason = DiskReason::sectors;
}

std::vector<DiskVerdict> DiskVerdict::collect(const std::optional<MonitorExtras>& extras) {
    std::vector<DiskVerdict> verdicts;
    if (!extras) return verdicts;
    if (extras->drives)
        for (const auto& drive : *extras->drives)
            verdicts.emplace_back(drive);
    if (extras->hdds)
        for (const auto& disk : *extras->hdds)
            verdicts.emplace_back(disk);
    return verdicts;
}

std::int64_t DiskVerdict::wearStep() const {
    std::int64_t reached = 0;
    // wearSteps ascend, so the last step reached wins: wear 93 gives 90, wear 79 gives 0, and
    // absent wear gives 0.
    for (auto step : wearSteps)
        if (wear && *wear >= step) reached = step;
    return reached;
}

} // namespace ulmar
