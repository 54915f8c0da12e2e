#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::platform {

/// Civil time in the Gregorian calendar of one time zone, through ICU (never the process's
/// locale). Moments are seconds since 1970-01-01 00:00 UTC. Without ICU nothing can be formed.
class ZonedCalendar {
public:
    struct Fields {
        std::int64_t year = 1970;
        std::int64_t month = 1; ///< 1 to 12
        std::int64_t day = 1;
        std::int64_t hour = 0;
        std::int64_t minute = 0;
        std::int64_t second = 0;
    };

    enum class Unit { day, year };

    /// The calendar of a zone identifier ICU knows ("Europe/Paris"), or nothing.
    static std::optional<ZonedCalendar> named(std::string_view zoneID);
    /// The calendar of the process's current time zone; nothing without ICU.
    static std::optional<ZonedCalendar> current();

    const std::string& zoneID() const { return zone_; }

    /// The civil fields of a moment in this zone.
    std::optional<Fields> fields(double moment) const;
    /// The moment of the fields. Lenient: values out of their range roll over (31 February is
    /// 3 March, minute 75 is the next hour's 15). Nothing when a value does not fit or ICU fails.
    std::optional<double> moment(const Fields& fields) const;
    /// The moment `amount` calendar days or years later (the clock time kept where it exists).
    std::optional<double> adding(double moment, Unit unit, int amount) const;

private:
    explicit ZonedCalendar(std::string zone) : zone_(std::move(zone)) {}
    std::string zone_;
};

} // namespace ulmar::platform
