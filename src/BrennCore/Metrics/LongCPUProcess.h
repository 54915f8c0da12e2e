#pragma once

#include "BrennCore/Guard/ProcessSample.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// A process that has kept a core busy for five minutes or more.
struct LongCPUProcess {
    std::int32_t pid = 0;
    std::string name;
    ProcessCategory category = ProcessCategory::system;
    std::optional<std::string> appName;
    std::optional<std::int32_t> agentPid;
    bool orphaned = false;
    double averageCPU = 0; ///< percent of one core, one decimal
    std::int64_t minutes = 0;
    ULMAR_RECORD(LongCPUProcess, pid, name, category, appName, agentPid, orphaned, averageCPU,
                 minutes)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::LongCPUProcess)
