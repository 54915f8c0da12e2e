/*
 * Builds the panel's view of a day from calendar occurrences. makeDay drops declined events and
 * gathers those running now or starting on today's calendar day. It splits them into all-day
 * events and timed meetings that have not yet ended, and orders each group through sortedBy. It
 * then picks the soon meeting, caps the rest at the limit while counting the overflow, and finds
 * tomorrow's earliest timed meeting.
 */
#include "BrennCore/Notices/Agenda.h"

#include "BrennCore/Notices/MeetingLinks.h"
#include "BrennCore/Notices/Numbers.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cmath>

namespace ulmar {

std::int64_t AgendaEvent::minutesUntil(Date now) const {
    // For example, a start 90 s ahead gives 2, 30 s past gives 0, and 90 s past gives -1.
    return Numbers::wholeNumber(std::ceil((start - now) / 60));
}

std::optional<std::string> AgendaEvent::link() const {
    return MeetingLinks::firstLink(texts);
}

namespace Agenda {

namespace {

// A timed list entry with its keys in canonical form, so that the sort compares texts once.
struct Keyed {
    const AgendaEvent* event;
    std::string key;
};

// Timed meetings sort by start and then by canonical id; all-day events sort by canonical title
// alone.
std::vector<AgendaEvent> sortedBy(std::vector<const AgendaEvent*> events, bool byStart) {
    std::vector<Keyed> keyed;
    keyed.reserve(events.size());
    for (const auto* event : events)
        keyed.push_back({event, text::canonical(byStart ? event->id : event->title)});
    // The sort is stable, so entries with equal keys keep their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [&](const Keyed& a, const Keyed& b) {
        if (byStart && a.event->start != b.event->start) return a.event->start < b.event->start;
        return a.key < b.key;
    });
    std::vector<AgendaEvent> result;
    result.reserve(keyed.size());
    for (const auto& entry : keyed)
        result.push_back(*entry.event);
    return result;
}

} // namespace

Day makeDay(const std::vector<AgendaEvent>& events, Date now, std::int64_t limit, bool showAllDay,
            const platform::Calendar& calendar, double soonWindow) {
    Day day;
    std::vector<const AgendaEvent*> kept;
    for (const auto& event : events)
        if (!event.declined) kept.push_back(&event);

    std::vector<const AgendaEvent*> today, allDay, timed;
    for (const auto* event : kept) {
        // A meeting that began yesterday and is still running counts as today's.
        bool runsNow = event->start < now && event->end > now;
        if (runsNow || calendar.isSameDay(event->start.secondsSince1970, now.secondsSince1970))
            today.push_back(event);
    }
    for (const auto* event : today) {
        if (event->allDay) {
            if (showAllDay) allDay.push_back(event);
        } else if (event->end > now) {
            timed.push_back(event);
        }
    }
    day.allDay = sortedBy(allDay, false);
    auto ordered = sortedBy(timed, true);

    for (const auto& event : ordered) {
        double until = event.start - now;
        // With a window of 300 s, a meeting 240 s ahead is soon, while one that began 700 s ago is
        // not, since -700 is not above -600.
        if (until <= soonWindow && until > -recentStart) {
            day.soon = event;
            break;
        }
    }
    std::vector<AgendaEvent> others;
    for (auto& event : ordered)
        if (!day.soon || event.id != day.soon->id) others.push_back(std::move(event));
    // A negative limit is treated as 0, leaving every meeting in more.
    std::size_t fit = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
    if (others.size() > fit) {
        // For example, 7 remaining meetings with a limit of 5 keep the first 5 and set more to 2.
        day.more = static_cast<std::int64_t>(others.size() - fit);
        others.resize(fit);
    }
    day.rest = std::move(others);

    // When the calendar cannot add a day, tomorrow stays empty.
    if (auto next = calendar.addingDays(now.secondsSince1970, 1)) {
        for (const auto* event : kept) {
            if (event->allDay || !calendar.isSameDay(event->start.secondsSince1970, *next))
                continue;
            // The comparison is strict, so on equal starts the event listed first among the inputs
            // is kept; declined events never qualify.
            if (!day.tomorrow || event->start < day.tomorrow->start) day.tomorrow = *event;
        }
    }
    return day;
}

} // namespace Agenda

} // namespace ulmar
