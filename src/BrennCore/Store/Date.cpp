/*
 * Converts between Date (seconds since 1970 in a double) and text, and hands out the system clock.
 * Formatting floors the seconds, splits them into a day count and seconds within the day, and
 * turns the day count into a civil date with civilFromDays. Parsing checks each fixed-position
 * field, then turns the civil date back into days with daysFromCivil and adds the time of day, the
 * optional fraction and the zone offset. secondsText writes the raw number as locale-free decimal
 * text.
 */
#include "BrennCore/Store/Date.h"

#include "BrennCore/Store/Clock.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace ulmar {

Date Date::now() {
    using namespace std::chrono;
    // duration<double> keeps the part of a second below the clock's whole seconds instead of
    // truncating it.
    return Date{duration<double>(system_clock::now().time_since_epoch()).count()};
}

namespace {

class SystemClock final : public Clock {
public:
    Date now() const override { return Date::now(); }
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Counts years from March, so the leap day falls at the end of the year; January and February
    // belong to the year before (2024-02-10 is handled as year 2023).
    y -= m <= 2;
    // Rounds negative years down to their era, so year -1 lands in era -1 rather than 0.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1, so March gives (153*0+2)/5 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Inverse of daysFromCivil; z = 0 gives 1970, 1, 1.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted in the March-based year before, so the year moves up by
    // one.
    y += m <= 2;
}

// The sign goes before the zero padding, and width counts digits only, so -5 at width 4 gives
// "-0005".
void appendPadded(std::string& out, std::int64_t value, int width) {
    char buffer[24];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value < 0 ? -value : value);
    if (value < 0) out.push_back('-');
    for (int pad = width - static_cast<int>(end - buffer); pad > 0; --pad)
        out.push_back('0');
    out.append(buffer, end);
}

// Needs exactly `width` ASCII digits, which rejects a sign or space that from_chars would accept.
bool readNumber(std::string_view text, std::size_t at, std::size_t width, int& value) {
    if (at + width > text.size()) return false;
    for (std::size_t i = at; i < at + width; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    auto [ptr, ec] = std::from_chars(text.data() + at, text.data() + at + width, value);
    return ec == std::errc{};
}

} // namespace

const Clock& Clock::system() {
    // Built once, on first call; every call returns the same object.
    static const SystemClock clock;
    return clock;
}

std::string iso8601Text(Date date) {
    double whole = std::floor(date.secondsSince1970);
    // Non-finite values or values beyond 1e14 seconds are written as 1970-01-01T00:00:00Z, which
    // keeps the cast and the day arithmetic in range.
    if (!std::isfinite(whole) || std::fabs(whole) > 1e14) whole = 0;
    auto seconds = static_cast<std::int64_t>(whole);
    // Floor division: -1 second gives days -1 and inDay 86399, so the result is
    // 1969-12-31T23:59:59Z.
    std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    std::int64_t inDay = seconds - days * 86400;
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    std::string out;
    out.reserve(20);
    // Years past 9999 take more than four digits, and negative years get a leading '-'.
    appendPadded(out, year, 4);
    out.push_back('-');
    appendPadded(out, month, 2);
    out.push_back('-');
    appendPadded(out, day, 2);
    out.push_back('T');
    appendPadded(out, inDay / 3600, 2);
    out.push_back(':');
    appendPadded(out, inDay / 60 % 60, 2);
    out.push_back(':');
    appendPadded(out, inDay % 60, 2);
    out.push_back('Z');
    return out;
}

namespace {

std::optional<Date> parseIso8601Form(std::string_view t, bool withFraction) {
    int year, month, day, hour, minute, second;
    // Twenty characters is the shortest valid input: nineteen for the date and time plus "Z".
    if (t.size() < 20 || !readNumber(t, 0, 4, year) || t[4] != '-' || !readNumber(t, 5, 2, month) ||
        t[7] != '-' || !readNumber(t, 8, 2, day) || t[10] != 'T' || !readNumber(t, 11, 2, hour) ||
        t[13] != ':' || !readNumber(t, 14, 2, minute) || t[16] != ':' ||
        !readNumber(t, 17, 2, second))
        return std::nullopt;
    // February allows 29 here; the leap-year test below refuses the 29th in other years.
    static constexpr unsigned monthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > monthDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // In the fraction form, the text from index 19 starts with the fraction, and the zone follows
    // it.
    std::string_view zone = t.substr(19);
    double fraction = 0;
    if (withFraction) {
        // Counts the '.' plus the digits after it, so ".123Z" gives 4.
        std::size_t digits = 1;
        while (digits < zone.size() && zone[digits] >= '0' && zone[digits] <= '9')
            ++digits;
        if (zone.empty() || zone[0] != '.' || digits == 1) return std::nullopt;
        // Digits past the ninth say nothing a double keeps.
        auto [end, ec] =
            std::from_chars(zone.data() + 1, zone.data() + std::min<std::size_t>(digits, 10),
                            fraction, std::chars_format::fixed);
        if (ec != std::errc{}) return std::nullopt;
        // ".123" is read as 123 and divided by 10^3. With twelve digits, only the first nine are
        // read and divided by 10^9, but all twelve are removed from the text.
        fraction /= std::pow(10.0, static_cast<double>(std::min<std::size_t>(digits, 10) - 1));
        zone.remove_prefix(digits);
    }
    int offset = 0;
    // After the seconds or the fraction, the text must end with exactly "Z", "±HH:MM" or "±HHMM".
    if (zone != "Z") {
        int zh, zm;
        bool colon = zone.size() == 6 && zone[3] == ':';
        if (!((zone.size() == 5 || colon) && (zone[0] == '+' || zone[0] == '-') &&
              readNumber(zone, 1, 2, zh) && readNumber(zone, colon ? 4 : 3, 2, zm) && zh <= 23 &&
              zm <= 59))
            return std::nullopt;
        // The offset is subtracted below, so 03:00+03:00 is 00:00 UTC.
        offset = (zh * 3600 + zm * 60) * (zone[0] == '-' ? -1 : 1);
    }
    std::int64_t days =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    return Date{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second - offset) +
                fraction};
}

} // namespace

std::optional<Date> parseIso8601(std::string_view text) {
    return parseIso8601Form(text, false);
}

std::optional<Date> parseIso8601WithFraction(std::string_view text) {
    return parseIso8601Form(text, true);
}

} // namespace ulmar

namespace ulmar {

// to_chars in fixed form writes the shortest text that reads back to the same double. A fixed
// double can run to hundreds of digits, hence the large buffer.
std::string secondsText(Date date) {
    char buffer[400];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, date.secondsSince1970,
                                      std::chars_format::fixed);
    std::string seconds(buffer, error == std::errc{} ? end : buffer);
    // Whole values get a fraction added, so 1741620000 gives "1741620000.0".
    if (seconds.find('.') == std::string::npos) seconds += ".0";
    return seconds;
}

} // namespace ulmar
