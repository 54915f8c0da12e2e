/*
 * Answers Gregorian calendar questions in one time zone through ICU functions that are looked up
 * on each call and may be absent, and every such method then returns nothing. Each query builds a
 * short-lived OpenCalendar for the stored zone, sets a moment or fields, and reads values or a
 * moment back, checking success once at the end. The zone comes from $TZ, the /etc/localtime link
 * or /etc/timezone, else ICU's host zone, else UTC. Formatting first turns a skeleton into the
 * locale's best pattern, then formats with that pattern and converts the UTF-16 result to UTF-8.
 */
#include "Platform/Calendar.h"

#include "Platform/Files.h"
#include "Platform/Icu.h"
#include "Platform/Text.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include <array>
#include <cmath>
#include <limits>

namespace ulmar::platform {

namespace {

using icu::CalendarFunctions;

// Widens each byte to one UTF-16 code unit, which spells the same text only when the input is
// ASCII.
std::u16string ascii16(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// Any byte with the high bit set fails, so every multi-byte UTF-8 sequence is rejected.
bool isAscii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Guards the narrowing to ICU's int32_t in moment, so a year of 3000000000 yields nothing instead
// of wrapping around.
bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() &&
           value <= std::numeric_limits<std::int32_t>::max();
}

// One ICU calendar for the life of one call; ICU keeps the zone data cached itself. The first
// failure sticks, so a chain of steps is checked once at its end.
class OpenCalendar {
public:
    // The fixed en_US_POSIX locale keeps results independent of the user's locale. An empty zone
    // passes a null identifier, which ICU reads as its default zone. A failed open leaves its code
    // in status_, and every later step then does nothing.
    OpenCalendar(const CalendarFunctions& f, const std::string& zone) : f_(f) {
        auto id = ascii16(zone); // zone identifiers are ASCII (checked where they come in)
        calendar_ =
            f_.open(zone.empty() ? nullptr : reinterpret_cast<const UChar*>(id.data()),
                    static_cast<int32_t>(id.size()), "en_US_POSIX", UCAL_GREGORIAN, &status_);
    }
    // A failed open leaves calendar_ null, so only a calendar that actually opened is closed.
    ~OpenCalendar() {
        if (calendar_) f_.close(calendar_);
    }
    OpenCalendar(const OpenCalendar&) = delete;
    OpenCalendar& operator=(const OpenCalendar&) = delete;

    bool ok() const { return calendar_ && U_SUCCESS(status_); }

    // NaN and infinities fail too. A rejected moment sets the sticky status, so later get, add or
    // seconds calls give 0 or nothing. The moment goes to ICU in milliseconds.
    bool setMoment(double seconds) {
        // ICU would quietly clamp a moment beyond its range (some 5.8 million years).
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1.8e14)
            status_ = U_ILLEGAL_ARGUMENT_ERROR;
        if (ok()) f_.setMillis(calendar_, seconds * 1000, &status_);
        return ok();
    }
    // Returns 0 once the status holds an error, so callers read every field first and then test
    // ok() once, as day and fields do.
    std::int32_t get(UCalendarDateFields field) {
        return ok() ? f_.get(calendar_, field, &status_) : 0;
    }
    // Clearing resets all fields, so moment's set calls start from the calendar's defaults and not
    // from the current time. Milliseconds therefore stay at zero.
    void clear() {
        if (ok()) f_.clear(calendar_);
    }
    void set(UCalendarDateFields field, std::int64_t value) {
        if (ok()) f_.set(calendar_, field, static_cast<int32_t>(value));
    }
    // ICU carries the sum into larger fields: adding one day to 31 January gives 1 February.
    void add(UCalendarDateFields field, std::int32_t amount) {
        if (ok()) f_.add(calendar_, field, amount, &status_);
    }
    // A non-finite millisecond count also counts as failure.
    std::optional<double> seconds() {
        if (!ok()) return std::nullopt;
        double millis = f_.getMillis(calendar_, &status_);
        if (!ok() || !std::isfinite(millis)) return std::nullopt;
        return millis / 1000;
    }

private:
    const CalendarFunctions& f_;
    UCalendar* calendar_ = nullptr;
    // Once this holds an error, every guarded step above skips its ICU call.
    UErrorCode status_ = U_ZERO_ERROR;
};

} // namespace

Calendar::Calendar(std::string timeZone) : zone_(std::move(timeZone)) {}

// ICU's host-zone lookup fills a 128-unit buffer. A failure, an empty result, or a length past the
// buffer all fall back to "UTC".
Calendar Calendar::current() {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return Calendar("UTC");
    std::array<UChar, 128> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = f->hostTimeZone(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (U_FAILURE(status) || length <= 0 || length > static_cast<int32_t>(buffer.size()))
        return Calendar("UTC");
    // Each UTF-16 unit is narrowed to a char, which keeps an ASCII identifier unchanged.
    return Calendar(std::string(buffer.begin(), buffer.begin() + length));
}

// The canonical lookup only proves that ICU knows the zone. Its output and the system flag are not
// used, and the caller's own spelling is kept.
std::optional<Calendar> Calendar::named(std::string_view zoneID) {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f || zoneID.empty() || zoneID.size() > 256 || !isAscii(zoneID)) return std::nullopt;
    auto id = ascii16(zoneID);
    std::array<UChar, 128> canonical{};
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    f->canonicalZone(reinterpret_cast<const UChar*>(id.data()), static_cast<int32_t>(id.size()),
                     canonical.data(), static_cast<int32_t>(canonical.size()), &system, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return Calendar(std::string(zoneID));
}

// All four fields are read before the single ok() check, so an out-of-range moment or any ICU
// failure gives nothing.
std::optional<Calendar::Day> Calendar::day(double seconds) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    calendar.setMoment(seconds);
    Day day{calendar.get(UCAL_ERA), calendar.get(UCAL_YEAR), calendar.get(UCAL_MONTH),
            calendar.get(UCAL_DATE)};
    if (!calendar.ok()) return std::nullopt;
    return day;
}

// The second moment is placed only when the first one could be. At 23:30 and at 00:30 the next day
// the dates differ, so the result is false.
bool Calendar::isSameDay(double a, double b) const {
    auto first = day(a);
    auto second = first ? day(b) : std::nullopt;
    return first && second && *first == *second;
}

std::optional<double> Calendar::addingDays(double seconds, std::int32_t days) const {
    return adding(seconds, Unit::day, days);
}

// ICU's add keeps the day of month within the new month, so 29 February 2024 plus one year gives
// 28 February 2025.
std::optional<double> Calendar::adding(double seconds, Unit unit, std::int32_t amount) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    calendar.setMoment(seconds);
    calendar.add(unit == Unit::day ? UCAL_DATE : UCAL_YEAR, amount);
    return calendar.seconds();
}

// The extended year counts through year 0 and below without eras. The month is shifted from ICU's
// 0 to 11 onto 1 to 12.
std::optional<Calendar::Fields> Calendar::fields(double seconds) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    calendar.setMoment(seconds);
    Fields out;
    out.year = calendar.get(UCAL_EXTENDED_YEAR);
    out.month = calendar.get(UCAL_MONTH) + 1;
    out.day = calendar.get(UCAL_DATE);
    out.hour = calendar.get(UCAL_HOUR_OF_DAY);
    out.minute = calendar.get(UCAL_MINUTE);
    out.second = calendar.get(UCAL_SECOND);
    if (!calendar.ok()) return std::nullopt;
    return out;
}

// Every value, including month - 1, must fit int32_t before any is set, since OpenCalendar::set
// narrows without a check.
std::optional<double> Calendar::moment(const Fields& fields) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    for (std::int64_t value :
         {fields.year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second})
        if (!fitsInt32(value)) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    calendar.clear();
    calendar.set(UCAL_EXTENDED_YEAR, fields.year);
    calendar.set(UCAL_MONTH, fields.month - 1);
    calendar.set(UCAL_DATE, fields.day);
    calendar.set(UCAL_HOUR_OF_DAY, fields.hour);
    calendar.set(UCAL_MINUTE, fields.minute);
    calendar.set(UCAL_SECOND, fields.second);
    return calendar.seconds();
}

// The time-of-day fields are zeroed and the date fields kept, so ICU resolves the moment to that
// day's midnight in the zone.
std::optional<double> Calendar::startOfDay(double seconds) const {
    const CalendarFunctions* f = icu::calendarFunctions();
    if (!f) return std::nullopt;
    OpenCalendar calendar(*f, zone_);
    calendar.setMoment(seconds);
    for (auto field : {UCAL_HOUR_OF_DAY, UCAL_MINUTE, UCAL_SECOND, UCAL_MILLISECOND})
        calendar.set(field, 0);
    return calendar.seconds();
}

// Checks $TZ with a leading colon dropped (":Europe/Paris" gives "Europe/Paris"). Next it takes
// the link target after its last "zoneinfo/" ("/usr/share/zoneinfo/Europe/Berlin" gives
// "Europe/Berlin"). Last it uses up to 256 bytes of the timezone file, trimmed.
std::optional<std::string> Calendar::systemZoneName(const std::string& etc) {
    if (const char* tz = std::getenv("TZ"); tz && *tz)
        return std::string(tz[0] == ':' ? tz + 1 : tz);
    char target[PATH_MAX];
    std::string link = etc + "/localtime";
    // readlink writes no terminator, so exactly length bytes are used. A path that is not a link
    // gives -1 and falls through to the file.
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

// Empty when ICU is missing or names no default locale.
std::string Calendar::userLocale() {
    const icu::Functions* f = icu::functions();
    const char* locale = f ? f->defaultLocale() : nullptr;
    return locale ? locale : "";
}

// Inputs are bounded before ICU sees them: a skeleton of at most 64 ASCII bytes, a locale of at
// most 128, and the same moment range as setMoment.
std::optional<std::string> Calendar::formatted(double seconds, std::string_view skeleton,
                                               std::string_view locale) const {
    const icu::Functions* text = icu::functions();
    const icu::DateFormatFunctions* f = icu::dateFormatFunctions();
    if (!text || !f || !isAscii(skeleton) || !isAscii(locale) || skeleton.size() > 64 ||
        locale.size() > 128 || !std::isfinite(seconds) || std::fabs(seconds) > 1.8e14)
        return std::nullopt;
    std::string localeID = locale.empty() ? userLocale() : std::string(locale);
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = f->openGenerator(localeID.c_str(), &status);
    if (U_FAILURE(status) || !generator) return std::nullopt;
    auto wanted = ascii16(skeleton);
    std::array<UChar, 128> pattern{};
    // A pattern length equal to the buffer size means it did not fit with a terminator, and it is
    // rejected below.
    int32_t patternLength = f->bestPattern(generator, reinterpret_cast<const UChar*>(wanted.data()),
                                           static_cast<int32_t>(wanted.size()), pattern.data(),
                                           pattern.size(), &status);
    f->closeGenerator(generator);
    if (U_FAILURE(status) || patternLength <= 0 ||
        patternLength >= static_cast<int32_t>(pattern.size()))
        return std::nullopt;
    auto zone = ascii16(zone_);
    // An explicit pattern is used, so both style arguments are UDAT_PATTERN. An empty zone passes
    // null, which means ICU's default zone.
    UDateFormat* format =
        f->open(UDAT_PATTERN, UDAT_PATTERN, localeID.c_str(),
                zone_.empty() ? nullptr : reinterpret_cast<const UChar*>(zone.data()),
                zone_.empty() ? 0 : static_cast<int32_t>(zone.size()), pattern.data(),
                patternLength, &status);
    if (U_FAILURE(status) || !format) return std::nullopt;
    std::array<UChar, 128> written{};
    int32_t length =
        f->format(format, seconds * 1000, written.data(), written.size(), nullptr, &status);
    f->close(format);
    if (U_FAILURE(status) || length < 0 || length >= static_cast<int32_t>(written.size()))
        return std::nullopt;
    // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair becomes four bytes
    // from two units, so three per unit plus one is enough. For example, 10 units reserve 31
    // bytes.
    std::string result(static_cast<std::size_t>(length) * 3 + 1, '\0');
    int32_t bytes = 0;
    text->toUTF8(result.data(), static_cast<int32_t>(result.size()), &bytes, written.data(), length,
                 &status);
    if (U_FAILURE(status) || bytes < 0 || bytes > static_cast<int32_t>(result.size()))
        return std::nullopt;
    result.resize(static_cast<std::size_t>(bytes));
    return result;
}

// When no zone name can be read, the result falls back to ICU's host zone through current.
Calendar Calendar::system(const std::string& etc) {
    if (auto zone = systemZoneName(etc)) return Calendar(*zone);
    return current();
}

} // namespace ulmar::platform
