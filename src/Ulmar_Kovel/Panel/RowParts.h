#pragma once

// What the open panel's rows share: ages in whole minutes and the open button's label.

#include "BrennCore/Store/Date.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ulmar::RowParts {

/// Whole minutes from `since` to `now`, cut toward zero; a moment after `now` (clocks of two
/// Macs apart) counts as 0.
std::int64_t ageMinutes(Date since, Date now);

/// The last component of a folder path, as a title or a job's name: trailing slashes dropped,
/// "/" stays "/", an empty path gives an empty name.
std::string folderName(std::string_view path);

/// The open button of a session, request or queue row.
inline constexpr std::string_view openText = "Открыть";
inline constexpr std::string_view openSymbol = "chevron.forward";

} // namespace ulmar::RowParts
