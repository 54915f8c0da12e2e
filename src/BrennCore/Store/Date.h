#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

/// A moment in wall-clock time, as seconds since 1970-01-01 00:00:00 UTC (fraction kept).
struct Date {
    double secondsSince1970 = 0;

    static Date now();
    static Date fromSeconds1970(double seconds) { return Date{seconds}; }
    /// The other platform's reference date, 2001-01-01 00:00:00 UTC.
    static Date fromSeconds2001(double seconds) { return Date{seconds + referenceOffset}; }
    double secondsSince2001() const { return secondsSince1970 - referenceOffset; }
    /// The other platform's date for "long ago" (year 1), a stand-in for a missing date.
    static Date distantPast() { return fromSeconds2001(-63'114'076'800); }

    Date operator+(double seconds) const { return Date{secondsSince1970 + seconds}; }
    Date operator-(double seconds) const { return Date{secondsSince1970 - seconds}; }
    double operator-(Date other) const { return secondsSince1970 - other.secondsSince1970; }
    auto operator<=>(const Date&) const = default;

    static constexpr double referenceOffset = 978307200;
};

/// The one text form of dates: ISO-8601 internet date-time in UTC with whole seconds
/// ("2026-12-16T04:03:47Z"); the fraction of a second is dropped.
std::string iso8601Text(Date date);

/// Seconds since 1970 as the shortest decimal text that reads back to the same number, always
/// with a fraction ("1741620000.0", "1741620000.25"); locale-free. Identities of dated entries
/// are made from it.
std::string secondsText(Date date);

/// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z" or a zone offset ("+03:00", "+0300").
/// A fraction of a second, or anything else, gives nothing.
std::optional<Date> parseIso8601(std::string_view text);

/// The same form with a fraction of a second after the seconds ("2026-03-10T16:00:00.123Z"),
/// which must be there; the fraction is kept.
std::optional<Date> parseIso8601WithFraction(std::string_view text);

} // namespace ulmar
