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

// One ICU calendar for the length of one call; an empty zone is ICU's default zone.
class Opened {
public:
    Opened(const CalendarFunctions& f, const std::string& zone) : f_(f) {
        UErrorCode status = U_ZERO_ERROR;
        auto id = utf16(zone);
        cal_ = f_.open(zone.empty() ? nullptr : reinterpret_cast<const UChar*>(id.c_str()),
                       zone.empty() ? 0 : static_cast<int32_t>(id.size()), "", UCAL_GREGORIAN,
                       &status);
        if (U_FAILURE(status) && cal_) {
            f_.close(cal_);
            cal_ = nullptr;
        }
    }
    ~Opened() {
        if (cal_) f_.close(cal_);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;

    UCalendar* get() const { return cal_; }

private:
    const CalendarFunctions& f_;
    UCalendar* cal_ = nullptr;
};

constexpr double millisecondsPerSecond = 1000;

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
    if (!f || !std::isfinite(moment)) return std::nullopt;
    Opened cal(*f, zone_);
    if (!cal.get()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    f->setMillis(cal.get(), moment * millisecondsPerSecond, &status);
    Fields out;
    out.year = f->get(cal.get(), UCAL_EXTENDED_YEAR, &status);
    out.month = f->get(cal.get(), UCAL_MONTH, &status) + 1;
    out.day = f->get(cal.get(), UCAL_DATE, &status);
    out.hour = f->get(cal.get(), UCAL_HOUR_OF_DAY, &status);
    out.minute = f->get(cal.get(), UCAL_MINUTE, &status);
    out.second = f->get(cal.get(), UCAL_SECOND, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return out;
}

std::optional<double> ZonedCalendar::moment(const Fields& fields) const {
    const CalendarFunctions* f = functions();
    if (!f) return std::nullopt;
    for (std::int64_t value :
         {fields.year, fields.month - 1, fields.day, fields.hour, fields.minute, fields.second})
        if (!fitsInt32(value)) return std::nullopt;
    Opened cal(*f, zone_);
    if (!cal.get()) return std::nullopt;
    f->clear(cal.get());
    f->set(cal.get(), UCAL_EXTENDED_YEAR, static_cast<int32_t>(fields.year));
    f->set(cal.get(), UCAL_MONTH, static_cast<int32_t>(fields.month - 1));
    f->set(cal.get(), UCAL_DATE, static_cast<int32_t>(fields.day));
    f->set(cal.get(), UCAL_HOUR_OF_DAY, static_cast<int32_t>(fields.hour));
    f->set(cal.get(), UCAL_MINUTE, static_cast<int32_t>(fields.minute));
    f->set(cal.get(), UCAL_SECOND, static_cast<int32_t>(fields.second));
    UErrorCode status = U_ZERO_ERROR;
    UDate millis = f->getMillis(cal.get(), &status);
    if (U_FAILURE(status) || !std::isfinite(millis)) return std::nullopt;
    return millis / millisecondsPerSecond;
}

std::optional<double> ZonedCalendar::adding(double moment, Unit unit, int amount) const {
    const CalendarFunctions* f = functions();
    if (!f || !std::isfinite(moment)) return std::nullopt;
    Opened cal(*f, zone_);
    if (!cal.get()) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    f->setMillis(cal.get(), moment * millisecondsPerSecond, &status);
    f->add(cal.get(), unit == Unit::day ? UCAL_DATE : UCAL_YEAR, amount, &status);
    UDate millis = f->getMillis(cal.get(), &status);
    if (U_FAILURE(status) || !std::isfinite(millis)) return std::nullopt;
    return millis / millisecondsPerSecond;
}

} // namespace ulmar::platform
