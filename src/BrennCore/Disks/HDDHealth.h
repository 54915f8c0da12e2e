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
};

} // namespace ulmar
