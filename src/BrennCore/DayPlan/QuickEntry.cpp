#include "BrennCore/DayPlan/QuickEntry.h"

#include "Platform/Text.h"

#include <charconv>
#include <cstdlib>
#include <string>

namespace ulmar::QuickEntry {

namespace {

// Russian "в", "во", "к", "на", "до", English "at", "by", "until", "till" and Hebrew "עד" as
// words before the time; Hebrew "ב" and "ל" written onto the number, with an optional hyphen
// or maqaf (U+05BE).
constexpr std::string_view prefixPiece = "(?:(?:в|во|к|на|до|at|by|until|till|עד)\\s|[בל][-־]?)?";
// An hour, optional minutes and meridiem, and optionally a range to a second time joined by a
// hyphen, en dash or em dash.
constexpr std::string_view timePiece =
    "([0-9]{1,2})(?::([0-9]{2}))?(?:\\s?(am|pm|a\\.m\\.|p\\.m\\.))?"
    "(?:\\s?[-–—]\\s?([0-9]{1,2})(?::([0-9]{2}))?(?:\\s?(am|pm|a\\.m\\.|p\\.m\\.))?)?";

std::optional<platform::Regex> compileFixed(const std::string& pattern) {
    auto regex = platform::Regex::compile(pattern, platform::Regex::Case::ignoringCase);
    // These patterns are fixed: failing to compile them is a programming error.
    if (!regex && platform::Regex::available()) std::abort();
    return regex;
}

std::optional<std::int32_t> decimal(std::string_view digits) {
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

bool isAfternoon(std::string_view meridiem) {
    return text::lowercased(meridiem).starts_with('p');
}

} // namespace

const platform::Regex* trailingTime() {
    static const auto regex =
        compileFixed("(?:^|\\s)" + std::string(prefixPiece) + std::string(timePiece) + "$");
    return regex ? &*regex : nullptr;
}

const platform::Regex* leadingTime() {
    static const auto regex =
        compileFixed("^" + std::string(prefixPiece) + std::string(timePiece) + "(?=\\s|$)");
    return regex ? &*regex : nullptr;
}

std::optional<Clock> clock(std::string_view hourText, std::optional<std::string_view> minuteText,
                           std::optional<std::string_view> meridiem) {
    if (!minuteText && !meridiem) return std::nullopt; // a number alone is never a time
    auto hour = decimal(hourText);
    if (!hour) return std::nullopt;
    std::int32_t minute = minuteText ? decimal(*minuteText).value_or(0) : 0;
    if (minute < 0 || minute > 59) return std::nullopt;
    if (meridiem) {
        if (*hour < 1 || *hour > 12) return std::nullopt;
        if (*hour == 12) hour = 0;
        if (isAfternoon(*meridiem)) *hour += 12;
    }
    if (*hour < 0 || *hour >= 24) return std::nullopt;
    return Clock{*hour, minute};
}

Parsed parse(std::string_view input) {
    // Match positions and the cut count one unit: bytes of this UTF-8 line, which the patterns
    // run over directly. A cut thus falls on the same character boundary that a count in
    // UTF-16 units or in characters would give, and nothing of the line is lost.
    const std::string_view line = text::trimmed(input);
    for (bool trailing : {true, false}) {
        const platform::Regex* pattern = trailing ? trailingTime() : leadingTime();
        auto match = pattern ? pattern->firstMatch(line) : std::nullopt;
        if (!match || match->size() < 7) continue;
        auto group = [&](std::size_t i) -> std::optional<std::string_view> {
            if (!(*match)[i]) return std::nullopt;
            return line.substr((*match)[i]->begin, (*match)[i]->end - (*match)[i]->begin);
        };
        auto startHour = group(1), startMinute = group(2), startMeridiem = group(3);
        auto endHour = group(4), endMinute = group(5), endMeridiem = group(6);
        if (!startHour) continue;

        std::optional<Clock> end;
        if (endHour) end = clock(*endHour, endMinute, endMeridiem);
        auto start = clock(*startHour, startMinute, startMeridiem ? startMeridiem : endMeridiem);
        if (!startMeridiem && endMeridiem) {
            // "11-1pm": the start borrowed the end's meridiem; it must come before the end.
            if (!start) continue;
            if (end && start->minutesOfDay() >= end->minutesOfDay())
                start = clock(*startHour, startMinute, isAfternoon(*endMeridiem) ? "am" : "pm");
        }
        if (!start || (endHour && !end)) continue;

        const auto& whole = *(*match)[0];
        std::string_view rest = trailing ? line.substr(0, whole.begin) : line.substr(whole.end);
        return Parsed{std::string(text::trimmed(rest)), start, end};
    }
    return Parsed{std::string(line), std::nullopt, std::nullopt};
}

Date moment(Date day, std::int32_t hour, std::int32_t minute, const platform::Calendar& calendar) {
    if (auto placed = calendar.wallTime(day.secondsSince1970, hour, minute)) return Date{*placed};
    return day + (hour * 60 + minute) * 60.0;
}

Result draft(std::string_view typed, Kind kind, std::optional<Date> day, bool parseTime,
             const platform::Calendar& calendar) {
    const std::string_view trimmed = text::trimmed(typed);
    if (!day) {
        if (trimmed.empty()) return Problem::noTitle;
        return Draft{Draft::Reminder{std::string(trimmed), std::nullopt, false}};
    }
    Parsed parsed = parseTime ? parse(trimmed) : Parsed{std::string(trimmed), {}, {}};
    if (parsed.title.empty()) return Problem::noTitle;
    const Date dayStart{calendar.startOfDay(day->secondsSince1970).value_or(day->secondsSince1970)};
    auto at = [&](const Clock& time) { return moment(dayStart, time.hour, time.minute, calendar); };

    if (kind == Kind::event) {
        if (!parsed.start)
            return Draft{Draft::Event{std::move(parsed.title), dayStart, dayStart, true}};
        if (!parsed.end) {
            Date start = at(*parsed.start);
            return Draft{Draft::Event{std::move(parsed.title), start, start + 3600, false}};
        }
        // Both times lie on the chosen day, so a range over midnight does not end after it starts.
        if (parsed.start->minutesOfDay() >= parsed.end->minutesOfDay())
            return Problem::endBeforeStart;
        return Draft{
            Draft::Event{std::move(parsed.title), at(*parsed.start), at(*parsed.end), false}};
    }
    // A reminder has no end: with a range typed, the range stays in the title.
    if (parsed.end) return Draft{Draft::Reminder{std::string(trimmed), dayStart, false}};
    if (!parsed.start) return Draft{Draft::Reminder{std::move(parsed.title), dayStart, false}};
    return Draft{Draft::Reminder{std::move(parsed.title), at(*parsed.start), true}};
}

} // namespace ulmar::QuickEntry
