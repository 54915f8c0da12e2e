#include "Platform/Calendar.h"

#include "Platform/Icu.h"

#include <array>
#include <cmath>

namespace ulmar::platform {

namespace {

using icu::CalendarFunctions;

// One ICU calendar for the life of one call; ICU keeps the zone data cached itself.
class OpenCalendar {
public:
    OpenCalendar(const CalendarFunctions& f, const std::string& zone) : f_(f) {
        std::u16string id(zone.begin(), zone.end()); // zone identifiers are ASCII
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = f_.open(id.data(), static_cast<int32_t>(id.size()), "en_US_POSIX",
                            UCAL_GREGORIAN, &status);
        if (U_FAILURE(status) && calendar_) {
            f_.close(calendar_);
            calendar_ = nullptr;
        }
    }
    ~OpenCalendar() {
        if (calendar_) f_.close(calendar_);
    }
    OpenCalendar(const OpenCalendar&) = delete;
    OpenCalendar& operator=(const OpenCalendar&) = delete;

    bool set(double seconds) {
        // ICU would quietly clamp a moment beyond its range (some 5.8 million years).
        if (!calendar_ || !std::isfinite(seconds) || std::fabs(seconds) > 1.8e14) return false;
        UErrorCode status = U_ZERO_ERROR;
        f_.setMillis(calendar_, seconds * 1000, &status);
        return U_SUCCESS(status);
    }
    std::optional<int32_t> get(UCalendarDateFields field) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t value = f_.get(calendar_, field, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return value;
    }
    bool add(UCalendarDateFields field, int32_t amount) {
        UErrorCode status = U_ZERO_ERROR;
        f_.add(calendar_, field, amount, &status);
        return U_SUCCESS(status);
    }
    std::optional<double> seconds() {
        UErrorCode status = U_ZERO_ERROR;
        double millis = f_.getMillis(calendar_, &status);
        if (U_FAILURE(status)) return std::nullopt;
        return millis / 1000;
    }

private:
    const CalendarFunctions& f_;
    UCalendar* calendar_ = nullptr;
};

} // namespace

Calendar::Calendar(std::string timeZone) : zone_(std::move(timeZone)) {}

Calendar Calendar::current() {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return Calendar("UTC");
    std::array<UChar, 128> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = f->hostTimeZone(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(buffer.size()))
        return Calendar("UTC");
    return Calendar(std::string(buffer.begin(), buffer.begin() + length));
}

std::optional<Calendar::Day> Calendar::day(double seconds) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    if (!calendar.set(seconds)) return std::nullopt;
    auto era = calendar.get(UCAL_ERA), year = calendar.get(UCAL_YEAR),
         month = calendar.get(UCAL_MONTH), date = calendar.get(UCAL_DATE);
    if (!era || !year || !month || !date) return std::nullopt;
    return Day{*era, *year, *month, *date};
}

bool Calendar::isSameDay(double a, double b) const {
    auto first = day(a);
    auto second = first ? day(b) : std::nullopt;
    return first && second && *first == *second;
}

std::optional<double> Calendar::addingDays(double seconds, std::int32_t days) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    if (!calendar.set(seconds) || !calendar.add(UCAL_DATE, days)) return std::nullopt;
    return calendar.seconds();
}

} // namespace ulmar::platform
