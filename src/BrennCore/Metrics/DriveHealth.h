/*
 * Holds the values of one NVMe drive's health log as a codable record. The counters are unsigned
 * 64-bit, while the byte totals are doubles.
 */
#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The SMART / Health Information log of one NVMe drive.
struct DriveHealth {
    std::string name;
    std::optional<std::string> serial;
    std::optional<std::int64_t> celsius;
    std::int64_t percentUsed = 0;
    std::int64_t availableSpare = 0;
    // Compared against availableSpare: the spare is low once it falls to this value.
    std::int64_t spareThreshold = 0;
    std::uint64_t powerCycles = 0;
    std::uint64_t powerOnHours = 0;
    std::uint64_t unsafeShutdowns = 0;
    std::uint64_t mediaErrors = 0;
    // A double, so totals beyond the 64-bit range still fit, at reduced precision.
    double bytesRead = 0;
    double bytesWritten = 0;
    std::int64_t criticalWarning = 0;
    std::optional<bool> isInternal;
    ULMAR_RECORD(DriveHealth, name, serial, celsius, percentUsed, availableSpare, spareThreshold,
                 powerCycles, powerOnHours, unsafeShutdowns, mediaErrors, bytesRead, bytesWritten,
                 criticalWarning, isInternal)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::DriveHealth)
