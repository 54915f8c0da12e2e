#pragma once

// One typed line ("Call Ann at 5pm", "Встреча в 15:00", "פגישה ב-15:00", "Lunch 12-1pm")
// becomes a new reminder or calendar event for a chosen day: a time or time range at the end
// or the start of the line, the rest of it the title. The caller words the problems.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "Platform/Calendar.h"
#include "Platform/Regex.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace ulmar::QuickEntry {

/// A time of day.
struct Clock {
    std::int32_t hour = 0;   ///< 0 to 23
    std::int32_t minute = 0; ///< 0 to 59
    bool operator==(const Clock&) const = default;
    std::int32_t minutesOfDay() const { return hour * 60 + minute; }
};

/// What a typed line says.
struct Parsed {
    std::string title; ///< the line without the time, trimmed; may be empty
    std::optional<Clock> start;
    std::optional<Clock> end; ///< only together with `start`
    bool operator==(const Parsed&) const = default;
};

enum class Kind { reminder, event };
ULMAR_ENUM_TEXT(Kind, reminder, event)
inline constexpr std::array<Kind, 2> allKinds{Kind::reminder, Kind::event};

/// What to store.
struct Draft {
    struct Reminder {
        std::string title;
        std::optional<Date> due;
        bool timed;
        bool operator==(const Reminder&) const = default;
    };
    struct Event {
        std::string title;
        Date start;
        Date end;
        bool allDay;
        bool operator==(const Event&) const = default;
    };
    std::variant<Reminder, Event> value;
    bool operator==(const Draft&) const = default;
};

/// Why no draft can be made: nothing is left for a title, or a typed range does not end after
/// it starts.
enum class Problem { noTitle, endBeforeStart };

using Result = std::variant<Draft, Problem>;

/// The two patterns, compiled on first use and shared, matched ignoring case: a time at the end
/// of the line (after white space or alone) and a time at its start (before white space or
/// alone). Groups: 1 start hour, 2 start minutes, 3 start meridiem, 4 to 6 the same of the
/// range's end. Null without ICU.
const platform::Regex* trailingTime();
const platform::Regex* leadingTime();

/// A time from the captured texts: an hour alone is never one ("9"); with a meridiem the hour
/// runs from 1 to 12.
std::optional<Clock> clock(std::string_view hour, std::optional<std::string_view> minute,
                           std::optional<std::string_view> meridiem);

/// The time or range at the end of the line, else at its start, and the rest as title; the
/// whole trimmed line as title when neither gives a time.
Parsed parse(std::string_view line);

/// hour:minute:00 on the day that starts at `day`; a time that a clock change skips moves to
/// the next time that exists, a repeated one takes its first occurrence.
Date moment(Date day, std::int32_t hour, std::int32_t minute, const platform::Calendar& calendar);

/// The reminder or event that the typed string makes on the day (any moment of it). Without a
/// day the result is always a reminder without a date, its title the whole trimmed string.
Result draft(std::string_view typed, Kind kind, std::optional<Date> day, bool parseTime,
             const platform::Calendar& calendar);

} // namespace ulmar::QuickEntry
