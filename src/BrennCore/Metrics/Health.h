#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The health score of one sampling pass with the deductions that lowered it.
struct Health {
    struct Deduction {
        std::int64_t points = 0;
        std::string reason;
        std::string reasonRu;
        std::optional<std::string> reasonHe; ///< optional so that older snapshots still decode
        ULMAR_RECORD(Deduction, points, reason, reasonRu, reasonHe)
    };

    std::int64_t score = 0;
    std::vector<Deduction> deductions;
    ULMAR_RECORD(Health, score, deductions)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::Health::Deduction)
ULMAR_CODING_EXTERN(ulmar::Health)
