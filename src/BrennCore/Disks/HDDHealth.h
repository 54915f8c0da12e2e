#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The SMART reading of one external hard disk.
struct HDDHealth {
    std::string id;
    std::string name;
    std::optional<bool> passed;
    std::optional<std::uint64_t> reallocated;
    std::optional<std::uint64_t> pending;
    std::optional<std::uint64_t> uncorrectable;
    std::optional<std::uint64_t> crcErrors;
    std::optional<std::int64_t> celsius;
    std::optional<std::uint64_t> powerOnHours;
    std::optional<std::uint64_t> powerCycles;
    Date date;
    std::optional<std::uint64_t> reallocatedBefore;
    std::optional<std::uint64_t> crcErrorsBefore;
    ULMAR_RECORD(HDDHealth, id, name, passed, reallocated, pending, uncorrectable, crcErrors,
                 celsius, powerOnHours, powerCycles, date, reallocatedBefore, crcErrorsBefore)

    bool reallocatedGrew() const {
        return reallocated && reallocatedBefore && *reallocatedBefore < *reallocated;
    }
    bool crcGrew() const { return crcErrors && crcErrorsBefore && *crcErrorsBefore < *crcErrors; }
    /// The disk says it fails, has unreadable sectors, or reallocated more since the last reading.
    bool failing() const {
        return passed == false || pending.value_or(0) > 0 || uncorrectable.value_or(0) > 0 ||
               reallocatedGrew();
    }
    /// Reallocated sectors, or CRC errors that grew, and nothing failing.
    bool warning() const { return !failing() && (reallocated.value_or(0) > 0 || crcGrew()); }
    /// Nothing wrong seen, but the status or a sector counter was not read.
    bool unknown() const {
        return !failing() && !warning() && (!passed || !reallocated || !pending || !uncorrectable);
    }
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::HDDHealth)
