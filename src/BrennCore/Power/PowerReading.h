#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The system's shutdown policy for UPS power; each threshold absent when off.
struct UPSShutdown {
    std::optional<std::int64_t> percent;      ///< "haltlevel"
    std::optional<std::int64_t> minutesLeft;  ///< "haltremain"
    std::optional<std::int64_t> afterMinutes; ///< "haltafter"
    ULMAR_RECORD(UPSShutdown, percent, minutesLeft, afterMinutes)
};

/// The preferred power source: an attached UPS, else the internal battery.
struct PowerReading {
    enum class Kind { ups, battery };

    Kind kind = Kind::ups;
    std::string name;
    std::int64_t percent = 0;
    bool onBattery = false;
    bool charging = false;
    std::optional<std::int64_t> minutesLeft;
    std::optional<UPSShutdown> shutdown;
    ULMAR_RECORD(PowerReading, kind, name, percent, onBattery, charging, minutesLeft, shutdown)
};
ULMAR_ENUM_TEXT(PowerReading::Kind, ups, battery)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::UPSShutdown)
ULMAR_CODING_EXTERN(ulmar::PowerReading)
