#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>

namespace ulmar::platform {

/// The Gregorian calendar in one time zone, through ICU; the process locale plays no part.
/// Moments are seconds since 1970. Without ICU every answer is nothing (or false).
class Calendar {
public:
    /// A zone by its IANA identifier ("Europe/Berlin"); ICU treats an unknown one as UTC.
    explicit Calendar(std::string timeZone);
    /// The user's zone: $TZ, else the system's zone setting.
    static Calendar current();

    const std::string& timeZone() const { return zone_; }

    struct Day {
        std::int32_t era = 0;
        std::int32_t year = 0;
        std::int32_t month = 0; ///< 0 for January, as ICU counts
        std::int32_t day = 0;
        auto operator<=>(const Day&) const = default;
    };

    /// The calendar day on which the moment falls.
    std::optional<Day> day(double seconds) const;
    /// Both moments fall on the same calendar day; false when either cannot be placed.
    bool isSameDay(double a, double b) const;
    /// The moment `days` days later at the same time of day (carried into months and years;
    /// a time that a clock change skips moves on by the change), or nothing.
    std::optional<double> addingDays(double seconds, std::int32_t days) const;

private:
    std::string zone_;
};

} // namespace ulmar::platform
