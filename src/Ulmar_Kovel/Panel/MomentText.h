#pragma once

#include "BrennCore/Store/Date.h"
#include "Platform/Calendar.h"

#include <string>
#include <string_view>

namespace ulmar {

/// A moment as the user's locale writes it: hour and minute when it falls on the same calendar
/// day as `now`, else also the short weekday. An empty locale is the user's.
std::string momentText(Date date, Date now, const platform::Calendar& calendar,
                       std::string_view locale = {});

} // namespace ulmar
