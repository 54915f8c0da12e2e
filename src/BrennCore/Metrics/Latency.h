#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ulmar {

/// The network latency history of the monitor's probe runs.
struct Latency {
    std::optional<double> lastMs; ///< absent when the last run failed
    std::vector<double> samples;  ///< successful runs, oldest first
    std::int64_t failures = 0;    ///< failed runs since the last success
    std::int64_t attempts = 0;
    Date date; ///< when the last run was recorded
    ULMAR_RECORD(Latency, lastMs, samples, failures, attempts, date)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::Latency)
