#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::platform {

/// The Gregorian calendar in one time zone, through ICU; the process locale plays no part.
/// Moments are seconds since 1970. Without ICU every answer is nothing (or false).
class Calendar {
public:
    /// A zone by its IANA identifier ("Europe/Berlin"); ICU treats an unknown one as UTC.
    /// An empty identifier is ICU's default zone.
    explicit Calendar(std::string timeZone);
    /// The user's zone: $TZ, else the system's zone setting.
    static Calendar current();
    /// The calendar of a zone identifier ICU knows, or nothing.
    static std::optional<Calendar> named(std::string_view zoneID);
    /// The zone the system is set to now, read afresh (the link /etc/localtime, else
    /// /etc/timezone), so a change while the program runs is seen; $TZ still comes first.
    static Calendar system(const std::string& etc = "/etc");
    /// The system's zone name as `system` reads it, or nothing.
    static std::optional<std::string> systemZoneName(const std::string& etc = "/etc");

    const std::string& timeZone() const { return zone_; }

    struct Day {
        std::int32_t era = 0;
        std::int32_t year = 0;
        std::int32_t month = 0; ///< 0 for January, as ICU counts
        std::int32_t day = 0;
        auto operator<=>(const Day&) const = default;
    };

    /// Civil date and time, counted as people write them.
    struct Fields {
        std::int64_t year = 1970;
        std::int64_t month = 1; ///< 1 to 12
        std::int64_t day = 1;
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        std::int64_t second = 0;
    };

    enum class Unit { day, year };

    /// The calendar day on which the moment falls.
    std::optional<Day> day(double seconds) const;
    /// Both moments fall on the same calendar day; false when either cannot be placed.
    bool isSameDay(double a, double b) const;
    /// The moment `days` days later at the same time of day (carried into months and years;
    /// a time that a clock change skips moves on by the change), or nothing.
    std::optional<double> addingDays(double seconds, std::int32_t days) const;
    /// The moment `amount` calendar days or years later, the clock time kept where it exists.
    std::optional<double> adding(double seconds, Unit unit, std::int32_t amount) const;

    /// The civil fields of a moment in this zone.
    std::optional<Fields> fields(double seconds) const;
    /// The moment of the fields. Lenient: values out of their range roll over (31 February is
    /// 3 March, minute 75 is the next hour's 15). Nothing when a value does not fit or ICU fails.
    std::optional<double> moment(const Fields& fields) const;
    /// The first moment of the moment's day.
    std::optional<double> startOfDay(double seconds) const;

    /// The moment written as `locale` writes the fields of a date-format skeleton ("jm": the
    /// hour in the locale's 12- or 24-hour form and the minutes), in this zone. An empty
    /// locale is the user's. Nothing without ICU or for a moment it cannot place.
    std::optional<std::string> formatted(double seconds, std::string_view skeleton,
                                         std::string_view locale = {}) const;
    /// The user's locale as ICU names it ("ru_RU"), from the environment.
    static std::string userLocale();

private:
    std::string zone_;
};

} // namespace ulmar::platform
