#pragma once

#include "BrennCore/Guard/ProcessSample.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// How loaded the Mac is for AI agents; the cases rise in severity, so they compare in order.
enum class LoadLevel { ok, busy, overloaded, critical };
ULMAR_ENUM_TEXT(LoadLevel, ok, busy, overloaded, critical)

/// The load assessment of one sampling pass.
struct Assessment {
    LoadLevel level = LoadLevel::ok;
    std::vector<std::string> reasons;
    std::vector<std::string> reasonsRu;
    std::optional<std::vector<std::string>> reasonsHe;
    std::optional<std::vector<std::string>> reasonsEn;
    std::int64_t recommendedParallelJobs = 0;
    std::int64_t recommendedBuildThreads = 0;
    std::vector<std::string> advice;
    std::vector<AppGroup> quitCandidates;
    std::vector<ProcessSample> heavyAITasks;
    std::vector<std::string> hungProcesses;
    std::optional<std::int64_t> admissionSlots;
    std::optional<double> freeCores;
    std::optional<double> freeMemoryBytes;
    ULMAR_RECORD(Assessment, level, reasons, reasonsRu, reasonsHe, reasonsEn,
                 recommendedParallelJobs, recommendedBuildThreads, advice, quitCandidates,
                 heavyAITasks, hungProcesses, admissionSlots, freeCores, freeMemoryBytes)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::Assessment)
