/*
 * Small system reads for the model: the power state from the power-supply folder and this
 * program's executable path.
 */
#include "Ulmar_Kovel/Model/ModelHelpers.h"

#include "BrennCore/Power/PowerReading.h"
#include "Platform/PowerSources.h"

namespace ulmar {

namespace fs = std::filesystem;

bool onBattery(const fs::path& powerSupplies) {
    for (const auto& description : platform::powerSupplyDescriptions(powerSupplies)) {
        auto reading = PowerReading::parse(description);
        // One discharging system battery is enough; descriptions that do not parse are skipped.
        if (reading && reading->kind == PowerReading::Kind::battery && reading->onBattery)
            return true;
    }
    return false;
}

std::optional<std::string> hookExecutablePath(const platform::ProcessInfo& processes, pid_t pid) {
    auto self = processes.open(pid);
    auto path = self ? self->executable() : std::nullopt;
    // An empty or relative result is refused.
    if (!path || path->empty() || path->front() != '/') return std::nullopt;
    return path;
}

} // namespace ulmar
