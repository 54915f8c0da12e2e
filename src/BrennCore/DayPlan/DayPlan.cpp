/*
 * Builds the plan of one day, the list of undated reminders, the overdue test and the busy days of
 * a month grid, with every day boundary taken from the calendar passed in. Items are first
 * gathered into buckets as pointers, and only the sorted results are copied. One helper sorts
 * every list, computing each item's key once.
 */
#include "BrennCore/DayPlan/DayPlan.h"

#include "Platform/Text.h"

#include <algorithm>
#include <tuple>

namespace ulmar::DayPlan {

namespace {

// Texts compare by scalar value in canonical form, so that the order does not depend on how
// the same title happens to be composed or on the user's language. Keys are made once per
// item rather than once per comparison.
template <class T, class Key> std::vector<T> sorted(std::vector<const T*> items, Key key) {
    using Keys = decltype(key(*items.front()));
    // std::sort is not stable. Every key ends with the id, so only items that agree on all key
    // parts, id included, may come out in either order.
    std::vector<std::pair<Keys, const T*>> keyed;
    keyed.reserve(items.size());
    for (const T* item : items)
        keyed.emplace_back(key(*item), item);
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<T> result;
    result.reserve(keyed.size());
    for (const auto& entry : keyed)
        result.push_back(*entry.second);
    return result;
}

std::vector<AgendaEvent> inAllDayOrder(std::vector<const AgendaEvent*> events) {
    if (events.empty()) return {};
    return sorted(std::move(events), [](const AgendaEvent& e) {
        return std::tuple(text::canonical(e.title), text::canonical(e.id));
    });
}

std::vector<AgendaEvent> inTimedOrder(std::vector<const AgendaEvent*> events) {
    if (events.empty()) return {};
    return sorted(std::move(events),
                  [](const AgendaEvent& e) { return std::tuple(e.start, text::canonical(e.id)); });
}

// Only dated reminders come here.
std::vector<DayReminder> inReminderOrder(std::vector<const DayReminder*> reminders) {
    if (reminders.empty()) return {};
    return sorted(std::move(reminders), [](const DayReminder& r) {
        // At the same due moment, day-only reminders (timed false) sort before timed ones.
        return std::tuple(*r.due, r.timed, text::canonical(r.title), text::canonical(r.id));
    });
}

} // namespace

Day makeDay(const std::vector<AgendaEvent>& events, const std::vector<DayReminder>& reminders,
            Date day, Date now, const platform::Calendar& calendar) {
    // The day runs from its start to the start of the next day as the calendar counts them, so it
    // need not be 24 hours long. If either bound fails, the result is the empty day.
    auto startSeconds = calendar.startOfDay(day.secondsSince1970);
    auto endSeconds = startSeconds ? calendar.addingDays(*startSeconds, 1) : std::nullopt;
    if (!endSeconds) return Day::empty();
    Date start{*startSeconds}, end{*endSeconds};

    std::vector<const AgendaEvent*> allDay, timed;
    for (const auto& event : events) {
        // An event counts when it overlaps the day at all. An event from 23:00 the previous day to
        // exactly 00:00 is left out, because it neither ends after the start nor starts within the
        // day.
        if (event.declined || !(event.start < end)) continue;
        // A zero-length event at midnight belongs to the day it starts, not the one it ends.
        if (!(event.end > start || event.start >= start)) continue;
        (event.allDay ? allDay : timed).push_back(&event);
    }

    std::vector<const DayReminder*> within, overdue;
    // Overdue reminders are gathered only when the planned day is the day of `now`. A timed
    // reminder due earlier on that same day goes to the day's reminders, not to overdue.
    bool today = calendar.isSameDay(day.secondsSince1970, now.secondsSince1970);
    for (const auto& reminder : reminders) {
        if (!reminder.due) continue;
        if (*reminder.due >= start && *reminder.due < end)
            within.push_back(&reminder);
        else if (today && *reminder.due < start)
            overdue.push_back(&reminder);
    }

    Day plan;
    plan.allDay = inAllDayOrder(std::move(allDay));
    plan.timed = inTimedOrder(std::move(timed));
    plan.overdue = inReminderOrder(std::move(overdue));
    plan.reminders = inReminderOrder(std::move(within));
    return plan;
}

std::vector<DayReminder> undated(const std::vector<DayReminder>& reminders) {
    std::vector<const DayReminder*> kept;
    for (const auto& reminder : reminders)
        if (!reminder.due) kept.push_back(&reminder);
    if (kept.empty()) return {};
    return sorted(std::move(kept), [](const DayReminder& r) {
        return std::tuple(text::canonical(r.list), text::canonical(r.title), text::canonical(r.id));
    });
}

// A day-only reminder due today compares its due date with today's start, so it becomes overdue
// only tomorrow.
bool isOverdue(const DayReminder& reminder, Date now, const platform::Calendar& calendar) {
    if (!reminder.due) return false;
    if (reminder.timed) return *reminder.due < now;
    auto today = calendar.startOfDay(now.secondsSince1970);
    // A calendar that cannot place today cannot tell: the reminder is not called overdue.
    return today && *reminder.due < Date{*today};
}

std::set<Date> busyDays(const MonthGrid::Month& month, const std::vector<AgendaEvent>& events,
                        const std::vector<DayReminder>& reminders,
                        const platform::Calendar& calendar) {
    std::set<Date> busy;
    // The grid spans from its first cell's day start to the start of the day after its last cell.
    Date gridStart = month.weeks.front().front().date;
    auto endSeconds = calendar.addingDays(month.weeks.back().back().date.secondsSince1970, 1);
    if (!endSeconds) return busy;
    Date gridEnd{*endSeconds};

    for (const auto& event : events) {
        if (event.declined || !(event.start < gridEnd) || !(event.end >= gridStart)) continue;
        // A zero-length event gets a bound one second past its start, so it still marks its own
        // day.
        Date bound = event.end > event.start ? event.end : event.start + 1;
        // The walk goes over day starts from the later of event start and grid start. An event
        // from Monday 22:00 to Wednesday 02:00 marks Monday, Tuesday and Wednesday. One ending
        // exactly at Wednesday 00:00 marks only Monday and Tuesday.
        auto candidate = calendar.startOfDay(std::max(event.start, gridStart).secondsSince1970);
        while (candidate && Date{*candidate} < gridEnd && Date{*candidate} < bound) {
            busy.insert(Date{*candidate});
            auto next = calendar.addingDays(*candidate, 1);
            // The next value is snapped back to a day start before it is compared with the current
            // one.
            next = next ? calendar.startOfDay(*next) : std::nullopt;
            // A calendar that does not move forward would walk for ever.
            if (!next || *next <= *candidate) break;
            candidate = next;
        }
    }
    for (const auto& reminder : reminders) {
        if (!reminder.due || *reminder.due < gridStart || !(*reminder.due < gridEnd)) continue;
        if (auto day = calendar.startOfDay(reminder.due->secondsSince1970)) busy.insert(Date{*day});
    }
    return busy;
}

} // namespace ulmar::DayPlan
