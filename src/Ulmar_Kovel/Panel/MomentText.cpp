/*
 * Formats a moment through the calendar's locale skeletons, adding the weekday when it falls on
 * another day. Returns empty when formatting fails.
 */
#include "Ulmar_Kovel/Panel/MomentText.h"

namespace ulmar {

std::string momentText(Date date, Date now, const platform::Calendar& calendar,
                       std::string_view locale) {
    double at = date.secondsSince1970;
    auto skeleton = calendar.isSameDay(at, now.secondsSince1970) ? "jm" : "EEEjm";
    return calendar.formatted(at, skeleton, locale).value_or(std::string());
}

} // namespace ulmar
