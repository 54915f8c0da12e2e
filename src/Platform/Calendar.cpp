#include "Platform/Calendar.h"

#include "Platform/Icu.h"
#include "Platform/Text.h"

#include <cmath>
#include <limits>
#include <memory>
#include <unicode/ucal.h>
#include <vector>

namespace ulmar::platform {

namespace {

struct CalendarFunctions {
    decltype(&::ucal_open) open;
    decltype(&::ucal_close) close;
    decltype(&::ucal_setMillis) setMillis;
    decltype(&::ucal_getMillis) getMillis;
    decltype(&::ucal_get) get;
    decltype(&::ucal_set) set;
    decltype(&::ucal_clear) clear;
    decltype(&::ucal_add) add;
    decltype(&::ucal_getCanonicalTimeZoneID) canonicalZone;
};

std::unique_ptr<CalendarFunctions> load() {
    void* i18n = icu::openLibrary("icui18n");
    if (!i18n) return nullptr;
    auto f = std::make_unique<CalendarFunctions>();
    bool ok = icu::resolve(i18n, ULMAR_ICU_NAME(ucal_open), f->open) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_close), f->close) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_setMillis), f->setMillis) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_getMillis), f->getMillis) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_get), f->get) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_set), f->set) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_clear), f->clear) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_add), f->add) &&
              icu::resolve(i18n, ULMAR_ICU_NAME(ucal_getCanonicalTimeZoneID), f->canonicalZone);
    return ok ? std::move(f) : nullptr;
}

const CalendarFunctions* functions() {
    static const std::unique_ptr<CalendarFunctions> loaded = load();
    return loaded.get();
}

std::u16string utf16(std::string_view utf8) {
    std::u16string out;
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = text::nextScalar(utf8, i);
        if (c < 0x10000) {
            out.push_back(static_cast<char16_t>(c));
        } else {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xd800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xdc00 + (c & 0x3ff)));
        }
    }
    return out;
}

constexpr double millisecondsPerSecond = 1000;

// One ICU calendar for the length of one call, set to a moment when given; an empty zone is
// ICU's default zone. The first failure sticks.
class Opened {
public:
    Opened(const CalendarFunctions& f, const std::string& zone,
           std::optional<double> moment = std::nullopt)
        : f_(f) {
        auto id = utf16(zone);
        cal_ = f_.open(zone.empty() ? nullptr : reinterpret_cast<const UChar*>(id.c_str()),
                       zone.empty() ? 0 : static_cast<int32_t>(id.size()), "", UCAL_GREGORIAN,
                       &status_);
        if (moment && ok()) {
            if (std::isfinite(*moment))
                f_.setMillis(cal_, *moment * millisecondsPerSecond, &status_);
            else
                status_ = U_ILLEGAL_ARGUMENT_ERROR;
        }
    }
    ~Opened() {
        if (cal_) f_.close(cal_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    bool ok() const { return cal_ && U_SUCCESS(status_); }
    std::int64_t get(UCalendarDateFields field) { return ok() ? f_.get(cal_, field, &status_) : 0; }
    void clear() {
        if (ok()) f_.clear(cal_);
    }
    void set(UCalendarDateFields field, std::int64_t value) {
        if (ok()) f_.set(cal_, field, static_cast<int32_t>(value));
    }
    void add(UCalendarDateFields field, int amount) {
        if (ok()) f_.add(cal_, field, amount, &status_);
    }
    std::optional<double> moment() {
        if (!ok()) return std::nullopt;
        UDate millis = f_.getMillis(cal_, &status_);
        if (!ok() || !std::isfinite(millis)) return std::nullopt;
        return millis / millisecondsPerSecond;
    }

private:
    const CalendarFunctions& f_;
    UCalendar* cal_ = nullptr;
    UErrorCode status_ = U_ZERO_ERROR;
};

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<int32_t>::min() &&
           value <= std::numeric_limits<int32_t>::max();
}

} // namespace

std::optional<ZonedCalendar> ZonedCalendar::named(std::string_view zoneID) {
    const CalendarFunctions* f = functions();
    if (!f || zoneID.empty() || zoneID.size() > 256) return std::nullopt;
    auto id = utf16(zoneID);
    UChar canonical[128];
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    f->canonicalZone(reinterpret_cast<const UChar*>(id.c_str()), static_cast<int32_t>(id.size()),
                     canonical, 128, &system, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return ZonedCalendar(std::string(zoneID));
}

std::optional<ZonedCalendar> ZonedCalendar::current() {
    if (!functions()) return std::nullopt;
    return ZonedCalendar(std::string());
}

std::optional<ZonedCalendar::Fields> ZonedCalendar::fields(double moment) const {
    const CalendarFunctions* f = functions();
    if (!f) return std::nullopt;
    Opened cal(*f, zone_, moment);
    Fields out;
    out.year = cal.get(UCAL_EXTENDED_YEAR);
    out.month = cal.get(UCAL_MONTH) + 1;
    out.day = cal.get(UCAL_DATE);
    out.hour = cal.get(UCAL_HOUR_OF_DAY);
    out.minute = cal.get(UCAL_MINUTE);
    out.second = cal.get(UCAL_SECOND);
    if (!cal.ok()) return std::nullopt;
    return out;
}

std::optional<double> ZonedCalendar::moment(const Fields& fields) const {
    const CalendarFunctions* f = functions();
    if (!f) return std::nullopt;
    for (std::int64_t value :
         {fields.year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second})
        if (!fitsInt32(value)) return std::nullopt;
    Opened cal(*f, zone_);
    cal.clear();
    cal.set(UCAL_EXTENDED_YEAR, fields.year);
    cal.set(UCAL_MONTH, fields.month - 1);
    cal.set(UCAL_DATE, fields.day);
    cal.set(UCAL_HOUR_OF_DAY, fields.hour);
    cal.set(UCAL_MINUTE, fields.minute);
    cal.set(UCAL_SECOND, fields.second);
    return cal.moment();
}

std::optional<double> ZonedCalendar::adding(double moment, Unit unit, int amount) const {
    const CalendarFunctions* f = functions();
    if (!f) return std::nullopt;
    Opened cal(*f, zone_, moment);
    cal.add(unit == Unit::day ? UCAL_DATE : UCAL_YEAR, amount);
    return cal.moment();
}

} // namespace ulmar::platform
