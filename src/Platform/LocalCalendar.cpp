#include "Platform/LocalCalendar.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace ulmar::platform::LocalCalendar {

namespace {

struct CalendarCloser {
    void operator()(UCalendar* calendar) const { ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarCloser>;

/// The user's calendar in the default zone, set to the moment.
Calendar at(double moment) {
    UErrorCode status = U_ZERO_ERROR;
    Calendar calendar(ucal_open(nullptr, 0, nullptr, UCAL_DEFAULT, &status));
    if (U_FAILURE(status)) return nullptr;
    ucal_setMillis(calendar.get(), moment * 1000.0, &status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

std::optional<double> millisOf(UCalendar* calendar) {
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = ucal_getMillis(calendar, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return millis / 1000.0;
}

} // namespace

std::int64_t dayNumber(double moment) {
    auto calendar = at(moment);
    if (!calendar) return 0;
    UErrorCode status = U_ZERO_ERROR;
    // The Julian day counts every local calendar day once.
    std::int32_t day = ucal_get(calendar.get(), UCAL_JULIAN_DAY, &status);
    return U_FAILURE(status) ? 0 : day;
}

std::optional<double> startOfDay(double moment) {
    auto calendar = at(moment);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t year = ucal_get(calendar.get(), UCAL_EXTENDED_YEAR, &status);
    std::int32_t dayOfYear = ucal_get(calendar.get(), UCAL_DAY_OF_YEAR, &status);
    if (U_FAILURE(status)) return std::nullopt;
    ucal_clear(calendar.get());
    ucal_set(calendar.get(), UCAL_EXTENDED_YEAR, year);
    ucal_set(calendar.get(), UCAL_DAY_OF_YEAR, dayOfYear);
    // A day that starts in a skipped hour starts at the first moment that exists.
    ucal_setAttribute(calendar.get(), UCAL_REPEATED_WALL_TIME, UCAL_WALLTIME_FIRST);
    ucal_setAttribute(calendar.get(), UCAL_SKIPPED_WALL_TIME, UCAL_WALLTIME_NEXT_VALID);
    return millisOf(calendar.get());
}

std::optional<double> addingDays(double moment, int days) {
    auto calendar = at(moment);
    if (!calendar) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    ucal_add(calendar.get(), UCAL_DAY_OF_MONTH, days, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return millisOf(calendar.get());
}

std::optional<std::string> systemZoneName(const std::string& etc) {
    if (const char* tz = std::getenv("TZ"); tz && *tz)
        return std::string(tz[0] == ':' ? tz + 1 : tz);
    char target[PATH_MAX];
    std::string link = etc + "/localtime";
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<std::size_t>(length));
        static constexpr std::string_view marker = "zoneinfo/";
        if (auto at = path.rfind(marker); at != std::string::npos)
            return path.substr(at + marker.size());
    }
    if (auto name = readFile(etc + "/timezone", 256)) {
        std::string zone(text::trimmed(*name));
        if (!zone.empty()) return zone;
    }
    return std::nullopt;
}

bool setDefaultZone(const std::string& zone) {
    std::u16string id(zone.begin(), zone.end());
    UErrorCode status = U_ZERO_ERROR;
    ucal_setDefaultTimeZone(reinterpret_cast<const UChar*>(id.c_str()), &status);
    return U_SUCCESS(status);
}

void refreshDefaultZone(const std::string& etc) {
    if (auto zone = systemZoneName(etc)) setDefaultZone(*zone);
}

} // namespace ulmar::platform::LocalCalendar
