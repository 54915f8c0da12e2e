#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The battery levels of one connected device.
struct DeviceBattery {
    std::string name;
    std::string kind; ///< "keyboard", "trackpad", "mouse", "headphones" or "other"
    std::optional<std::int64_t> percent;
    std::optional<std::int64_t> left;
    std::optional<std::int64_t> right;
    std::optional<std::int64_t> caseLevel;
    ULMAR_RECORD(DeviceBattery, name, kind, percent, left, right, caseLevel)

    /// The lowest of `percent`, `left` and `right` among those known (the case does not
    /// count); nothing when none is.
    std::optional<std::int64_t> lowestPercent() const {
        std::optional<std::int64_t> lowest;
        for (const auto& level : {percent, left, right})
            if (level && (!lowest || *level < *lowest)) lowest = level;
        return lowest;
    }
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::DeviceBattery)
