#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>

namespace ulmar {

/// One fan as the SMC reports it.
struct FanInfo {
    std::int64_t id = 0; ///< the fan's number, from 0
    double rpm = 0;
    double minRPM = 0; ///< 0 when the SMC has no such value
    double maxRPM = 0; ///< 0 when the SMC has no such value
    std::optional<double> targetRPM;
    bool manual = false;
    ULMAR_RECORD(FanInfo, id, rpm, minRPM, maxRPM, targetRPM, manual)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::FanInfo)
