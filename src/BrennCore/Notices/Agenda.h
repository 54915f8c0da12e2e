#pragma once

// The day as the panel shows it: the meeting about to begin, the rest of today's meetings,
// today's all-day events and tomorrow's first meeting.

#include "BrennCore/Store/Date.h"
#include "Platform/Calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One occurrence of a calendar event.
struct AgendaEvent {
    std::string id; ///< the event's identifier, ":", the occurrence's start in seconds since 1970
    std::string title;
    Date start;
    Date end;
    bool allDay = false;
    double red = 0.5; ///< the calendar's colour in sRGB, 0 to 1
    double green = 0.5;
    double blue = 0.5;
    /// Where a meeting link may stand, in order: the event's URL, its location, its notes.
    std::vector<std::string> texts;
    bool declined = false;
    bool tentative = false;
    bool operator==(const AgendaEvent&) const = default;

    /// Whole minutes from `now` to the start, rounded up; negative once the event has begun
    /// more than a minute ago.
    std::int64_t minutesUntil(Date now) const;
    /// The join link of an online meeting among the texts.
    std::optional<std::string> link() const;
};

namespace Agenda {

/// How long after its start a running meeting still counts as soon.
inline constexpr double recentStart = 600;

struct Day {
    std::optional<AgendaEvent> soon;
    std::vector<AgendaEvent> rest; ///< earliest first, at most `limit`
    std::int64_t more = 0;         ///< today's meetings that did not fit into `rest`
    std::vector<AgendaEvent> allDay;
    std::optional<AgendaEvent> tomorrow;
    bool operator==(const Day&) const = default;

    static Day empty() { return {}; }
};

/// The day at `now` by `calendar`: declined events take part in nothing; `soon` is the first
/// timed meeting that begins within `soonWindow` seconds or began less than 600 s ago.
Day makeDay(const std::vector<AgendaEvent>& events, Date now, std::int64_t limit, bool showAllDay,
            const platform::Calendar& calendar, double soonWindow);

} // namespace Agenda

} // namespace ulmar
