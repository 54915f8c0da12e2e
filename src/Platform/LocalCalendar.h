#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar::platform {

/// Calendar days of the user's calendar in the system's time zone (ICU). Moments are seconds
/// since 1970.
namespace LocalCalendar {

/// A number of its own for every calendar day; 0 when it cannot be worked out.
std::int64_t dayNumber(double moment);
/// The first moment of the moment's day.
std::optional<double> startOfDay(double moment);
/// The same wall-clock time `days` calendar days later (a daylight-saving change in between
/// does not shift it).
std::optional<double> addingDays(double moment, int days);

/// The system's time-zone name: $TZ, else the zone the /etc/localtime link points into, else
/// /etc/timezone; nothing when none is found.
std::optional<std::string> systemZoneName(const std::string& etc = "/etc");
/// Makes the system's present zone the default of every calendar computation again (after
/// the system changed it while the program runs).
void refreshDefaultZone(const std::string& etc = "/etc");
/// Makes this zone the default (tests).
bool setDefaultZone(const std::string& zone);

} // namespace LocalCalendar

} // namespace ulmar::platform
