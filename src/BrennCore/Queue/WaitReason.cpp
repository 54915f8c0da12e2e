/*
 * Turns wait-reason keys into sentences for agents, picks one load key from a guard assessment,
 * and fills a JobLoad from a monitor snapshot and the simulator ledger. The three functions share
 * no state. The key constants come from the header, and `loadReason` returns one of them for
 * `text` to word.
 */
#include "BrennCore/Queue/WaitReason.h"

#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Metrics/BrennSnapshot.h"

#include <cmath>

namespace ulmar {

namespace WaitReason {

std::string text(std::string_view key, std::optional<std::int64_t> count) {
    // An absent count reads as 0, and any count but 1 takes the plural, so a missing count reads
    // "0 jobs running".
    std::int64_t n = count.value_or(0);
    std::string plural = n == 1 ? "" : "s";
    if (key == running) return std::to_string(n) + " job" + plural + " running";
    if (key == outsideSimulators)
        return std::to_string(n) + " simulator" + plural + " outside the queue";
    if (key == settling) return "the job just started has not shown in the load yet";
    if (key == cpu) return "the CPU is full";
    if (key == thermal) return "the Mac is hot";
    if (key == memory) return "memory is short";
    if (key == disk) return "the disk is almost full";
    if (key == simulatorService) return "the simulator service is not responding";
    if (key == simulatorCap) return "the limit of simulator jobs is reached";
    // The "load" key and any key not matched above fall through to this generic sentence.
    return "the Mac is busy";
}

std::string loadReason(const Assessment& assessment) {
    // True when any reason contains any of the given parts as a case-sensitive substring.
    auto any = [&](std::initializer_list<std::string_view> parts) {
        for (const auto& reason : assessment.reasons)
            for (auto part : parts)
                if (reason.find(part) != std::string::npos) return true;
        return false;
    };
    // The order sets the priority. Reasons naming both "memory pressure" and "CPU" give memory,
    // not cpu.
    if (any({"memory pressure"})) return memory;
    if (any({"disk almost full", "boot disk low"})) return disk;
    if (any({"thermal state critical", "thermal state serious"})) return thermal;
    if (any({"CPU"})) return cpu;
    return load;
}

} // namespace WaitReason

namespace {

// A share from 0 to 1 as a whole percent, halves away from zero; a reading that is no finite
// number gives 0.
std::int64_t percent(double share) {
    // The range check keeps the cast to 64 bits defined. For example, 0.456 becomes 45.6 and
    // rounds to 46, while NaN or infinity gives 0.
    double value = std::round(share * 100);
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
    return static_cast<std::int64_t>(value);
}

} // namespace

JobLoad jobLoad(const BrennSnapshot& snapshot, const SimLedger* ledger) {
    const auto& cpu = snapshot.metrics.cpu;
    JobLoad load;
    load.cpu = percent(cpu.usage);
    // The performance field is filled only when per-core readings exist. Otherwise it stays
    // absent, as does efficiency when `efficiencyUsage` gives nothing.
    if (cpu.cores)
        if (auto mean = cpu.averageUsage(cpu.efficiencyCores, static_cast<std::int64_t>(cpu.cores->size())))
            load.performance = percent(*mean);
    if (auto mean = cpu.efficiencyUsage()) load.efficiency = percent(*mean);
    load.level = std::string(enumText(snapshot.assessment.level));
    load.pressure = snapshot.metrics.memory.pressure;
    // Whole mebibytes, truncated, so 1.5 MiB of swap reads as 1.
    load.swapMB = static_cast<std::int64_t>(snapshot.metrics.memory.swapUsedBytes / 1048576);
    // Without a ledger both simulator counts keep their default of 0.
    if (ledger) {
        load.simulators = static_cast<std::int64_t>(ledger->devices.size());
        load.outsideSimulators = static_cast<std::int64_t>(ledger->deviceList().size());
    }
    return load;
}

} // namespace ulmar
