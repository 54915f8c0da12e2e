#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ulmar {

/// The zombie processes of the table and the parents that hold most of them.
struct ZombieReport {
    struct Parent {
        std::int32_t pid = 0;
        std::string name; ///< "?" when the parent is not in the table
        std::int64_t count = 0;
        ULMAR_RECORD(Parent, pid, name, count)
    };

    std::int64_t count = 0;
    std::vector<Parent> parents; ///< at most 3, most zombies first
    ULMAR_RECORD(ZombieReport, count, parents)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::ZombieReport::Parent)
ULMAR_CODING_EXTERN(ulmar::ZombieReport)
