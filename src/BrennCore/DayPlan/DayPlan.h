#pragma once

// The plan of one day for a day-planning view: its all-day and timed events, the reminders due
// within it and, on the current day, the reminders left overdue. Pure functions of their
// arguments; day boundaries are those of the calendar passed in.

#include "BrennCore/DayPlan/MonthGrid.h"
#include "BrennCore/Notices/Agenda.h"
#include "BrennCore/Store/Date.h"
#include "Platform/Calendar.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

struct DayReminder {
    std::string id;
    std::string title;
    std::optional<Date> due; ///< none for a reminder without a date
    bool timed = false;      ///< `due` carries a time of day; else only its day counts
    std::string list;        ///< the name of the reminder's list
    double red = 0;
    double green = 0;
    double blue = 0;
    bool repeats = false;
    bool operator==(const DayReminder&) const = default;
};

namespace DayPlan {

struct Day {
    std::vector<AgendaEvent> allDay;    ///< by title, then id
    std::vector<AgendaEvent> timed;     ///< by start, then id
    std::vector<DayReminder> overdue;   ///< only on the current day; due before it began
    std::vector<DayReminder> reminders; ///< due within the day
    bool operator==(const Day&) const = default;

    static Day empty() { return {}; }
    bool isEmpty() const {
        return allDay.empty() && timed.empty() && overdue.empty() && reminders.empty();
    }
};

/// The plan of the day that holds `day`. Declined events take part in nothing. The empty day
/// when the calendar cannot place the day.
Day makeDay(const std::vector<AgendaEvent>& events, const std::vector<DayReminder>& reminders,
            Date day, Date now, const platform::Calendar& calendar);

/// The reminders without a due date, by list, then title, then id.
std::vector<DayReminder> undated(const std::vector<DayReminder>& reminders);

/// A timed reminder is overdue once `due` has passed; one for a day alone only from the next
/// day on. A reminder without a date never is.
bool isOverdue(const DayReminder& reminder, Date now, const platform::Calendar& calendar);

/// The day starts of the grid's cells that carry an event (not declined) or a dated reminder.
std::set<Date> busyDays(const MonthGrid::Month& month, const std::vector<AgendaEvent>& events,
                        const std::vector<DayReminder>& reminders,
                        const platform::Calendar& calendar);

} // namespace DayPlan

} // namespace ulmar
