/*
 * Tests Agenda::makeDay, which sorts a list of events into several parts: one soon event, the rest
 * of today capped by a limit with a count of the overflow, today's all-day events, and the first
 * event of tomorrow. Times are built as wall-clock moments, and days are cut with a Berlin
 * calendar. This lets the edges of the soon window, midnight and a daylight-saving change be
 * checked to the second. Declined events and events that have ended take part in none of the
 * lists.
 */
#include "BrennCore/Notices/Agenda.h"

#include <ctime>
#include <gtest/gtest.h>

using namespace ulmar;
using platform::Calendar;

namespace {

// A wall-clock time in a zone `offset` hours ahead of UTC.
Date local(int year, int month, int day, int hour, int minute, int second = 0, int offset = 2) {
    // timegm reads the fields as UTC, and subtracting the offset gives the instant in a zone ahead
    // of UTC; for example, 10:00 with offset 2 becomes 08:00 UTC.
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // Date is built from seconds since 1970, the value timegm returns.
    return Date{static_cast<double>(timegm(&tm)) - offset * 3600.0};
}

// The title defaults to the id; the all-day test overwrites it.
AgendaEvent event(std::string id, Date start, Date end, bool allDay = false) {
    AgendaEvent e;
    e.id = id;
    e.title = id;
    e.start = start;
    e.end = end;
    e.allDay = allDay;
    return e;
}

std::vector<std::string> ids(const std::vector<AgendaEvent>& events) {
    std::vector<std::string> result;
    for (const auto& e : events)
        result.push_back(e.id);
    return result;
}

// Summer time in Berlin: two hours ahead of UTC.
const Calendar berlin("Europe/Berlin");

// Defaults are at most 4 rest entries, a 600 s soon window and all-day events shown. makeDay takes
// showAllDay before the calendar and the window last.
Agenda::Day day(const std::vector<AgendaEvent>& events, Date now, std::int64_t limit = 4,
                double soonWindow = 600, bool showAllDay = true) {
    return Agenda::makeDay(events, now, limit, showAllDay, berlin, soonWindow);
}

} // namespace

TEST(Agenda, NoEventsIsTheEmptyDay) {
    // Day::empty() is the expected value for no events.
    EXPECT_EQ(day({}, local(2026, 6, 10, 10, 0)), Agenda::Day::empty());
}

TEST(Agenda, SoonWindowBounds) {
    Date now = local(2026, 6, 10, 10, 0);
    Date end = local(2026, 6, 10, 11, 0);
    struct Case {
        Date start;
        bool soon;
    } cases[] = {
        {local(2026, 6, 10, 10, 10), true},
        {local(2026, 6, 10, 10, 10, 1), false},
        {local(2026, 6, 10, 9, 50, 1), true},
        {local(2026, 6, 10, 9, 50, 0), false},
    };
    // now is 10:00 with a 600 s window. A start 600 s ahead or 599 s behind is soon, while 601 s
    // ahead or 600 s behind is not. A soon event is not also listed in rest.
    for (const auto& c : cases) {
        auto result = day({event("m", c.start, end)}, now);
        EXPECT_EQ(result.soon.has_value(), c.soon) << c.start.secondsSince1970;
        EXPECT_EQ(result.rest.size(), c.soon ? 0u : 1u);
    }
    // A zero window: only what began less than ten minutes ago.
    EXPECT_FALSE(day({event("m", now + 1, end)}, now, 4, 0).soon);
    EXPECT_TRUE(day({event("m", now, end)}, now, 4, 0).soon);
    EXPECT_TRUE(day({event("m", now - 599, end)}, now, 4, 0).soon);
}

TEST(Agenda, TheEarlierOrSmallerIdIsSoon) {
    Date now = local(2026, 6, 10, 10, 0);
    Date end = local(2026, 6, 10, 11, 0);
    auto result = day(
        {event("b", now + 300, end), event("a", now + 300, end), event("c", now + 200, end)}, now);
    // c starts first, at +200 s. a and b tie at +300 s and go to rest ordered by id.
    EXPECT_EQ(result.soon->id, "c");
    EXPECT_EQ(ids(result.rest), (std::vector<std::string>{"a", "b"}));
    // With a tie for the earliest start, the smaller id, a, is soon.
    result = day({event("b", now + 300, end), event("a", now + 300, end)}, now);
    EXPECT_EQ(result.soon->id, "a");
    EXPECT_EQ(ids(result.rest), std::vector<std::string>{"b"});
}

TEST(Agenda, RestAndMore) {
    Date now = local(2026, 6, 10, 8, 0);
    std::vector<AgendaEvent> events;
    // Events are added in reverse, so the expected order shows that rest is sorted by start, from
    // 11:00 to 16:00.
    for (int i = 6; i >= 1; --i)
        events.push_back(event("m" + std::to_string(i), local(2026, 6, 10, 10 + i, 0),
                               local(2026, 6, 10, 10 + i, 30)));
    auto result = day(events, now);
    // The first event is three hours away, far outside the window, so nothing is soon.
    EXPECT_FALSE(result.soon);
    EXPECT_EQ(ids(result.rest), (std::vector<std::string>{"m1", "m2", "m3", "m4"}));
    // Six events with a limit of 4 leave 2 counted in more; a limit of 0 moves all six there.
    EXPECT_EQ(result.more, 2);
    result = day(events, now, 0);
    EXPECT_TRUE(result.rest.empty());
    EXPECT_EQ(result.more, 6);
}

TEST(Agenda, AMeetingOverMidnight) {
    auto late = event("late", local(2026, 6, 9, 23, 30), local(2026, 6, 10, 0, 30));
    // A meeting still running but started too long ago to be soon stays in rest.
    auto result = day({late}, local(2026, 6, 10, 0, 10));
    EXPECT_FALSE(result.soon) << "it began 40 minutes ago";
    EXPECT_EQ(ids(result.rest), std::vector<std::string>{"late"});
    // After its 00:30 end the meeting is gone and the day is empty.
    result = day({late}, local(2026, 6, 10, 0, 40));
    EXPECT_EQ(result, Agenda::Day::empty());
    // Seen from the evening before, it is tonight's last meeting.
    result = day({late}, local(2026, 6, 9, 23, 0));
    EXPECT_EQ(ids(result.rest), std::vector<std::string>{"late"});
    // An event that starts today is not reported as tomorrow's, even though it runs past midnight.
    EXPECT_FALSE(result.tomorrow);
}

TEST(Agenda, AMeetingEndingNowIsOver) {
    Date now = local(2026, 6, 10, 10, 0);
    // An end equal to now already counts as over.
    EXPECT_EQ(day({event("m", now - 300, now)}, now), Agenda::Day::empty());
}

TEST(Agenda, AllDayEvents) {
    Date now = local(2026, 6, 10, 10, 0);
    Date start = local(2026, 6, 10, 0, 0), end = local(2026, 6, 11, 0, 0);
    // Six all-day events cover the same day; only their titles differ.
    auto alpha = event("1", start, end, true), beta = event("2", start, end, true),
         lower = event("3", start, end, true), alpha2 = event("4", start, end, true),
         composed = event("5", start, end, true), decomposed = event("6", start, end, true);
    alpha.title = "Alpha";
    beta.title = "Beta";
    lower.title = "alpha";
    alpha2.title = "Alpha";
    // These two titles are canonically equal but differ in code points: É as one code point, or E
    // followed by a combining accent.
    composed.title = "\u00C9t\u00E9";
    decomposed.title = "E\u0301t\u00E9";
    // An all-day event on the next day appears neither in allDay nor as tomorrow.
    auto tomorrowAllDay = event("t", local(2026, 6, 11, 0, 0), local(2026, 6, 12, 0, 0), true);
    std::vector<AgendaEvent> events{lower,    beta,   alpha,         decomposed,
                                    composed, alpha2, tomorrowAllDay};
    auto result = day(events, now);
    EXPECT_EQ(ids(result.allDay), (std::vector<std::string>{"1", "4", "2", "3", "6", "5"}))
        << "upper case first; canonically equal titles keep input order";
    EXPECT_FALSE(result.soon);
    EXPECT_TRUE(result.rest.empty());
    EXPECT_FALSE(result.tomorrow);
    // With showAllDay false, the all-day list is empty.
    EXPECT_TRUE(day(events, now, 4, 600, false).allDay.empty());
}

TEST(Agenda, Tomorrow) {
    Date now = local(2026, 6, 10, 15, 0);
    auto declined = event("declined", local(2026, 6, 11, 9, 0), local(2026, 6, 11, 10, 0));
    declined.declined = true;
    auto later = event("later", local(2026, 6, 11, 11, 0), local(2026, 6, 11, 12, 0));
    auto b = event("B", local(2026, 6, 11, 9, 30), local(2026, 6, 11, 10, 0));
    auto a = event("A", local(2026, 6, 11, 9, 30), local(2026, 6, 11, 10, 0));
    auto midnight = event("midnight", local(2026, 6, 11, 0, 0), local(2026, 6, 11, 0, 30));
    auto dayAfter = event("after", local(2026, 6, 12, 8, 0), local(2026, 6, 12, 9, 0));
    // The declined 09:00 meeting is skipped, so the 11:00 one is tomorrow's first.
    EXPECT_EQ(day({declined, later}, now).tomorrow->id, "later");
    // B and A tie at 09:30, and B, listed first, is expected, unlike the id rule used for soon.
    EXPECT_EQ(day({later, b, a}, now).tomorrow->id, "B");
    // A meeting at exactly midnight counts as tomorrow.
    EXPECT_EQ(day({later, midnight}, now).tomorrow->id, "midnight");
    // Only the next calendar day counts, so an event on the 12th gives no tomorrow.
    EXPECT_FALSE(day({dayAfter}, now).tomorrow);
    // Declined meetings take part in nothing.
    auto declinedToday = event("d", now + 60, now + 600);
    declinedToday.declined = true;
    EXPECT_EQ(day({declinedToday}, now), Agenda::Day::empty());
}

TEST(Agenda, DaysFollowTheZoneOnAClockChange) {
    // 29 March 2026 in Berlin has 23 hours: the clocks go from 02:00 (UTC+1) to 03:00 (UTC+2).
    Date now = local(2026, 3, 29, 0, 30, 0, 1);
    // now is 23:30 UTC on the 28th. late is 21:30 UTC and early is 22:30 UTC on the 29th, while
    // Berlin's 29th runs from 23:00 UTC on the 28th to 22:00 UTC on the 29th.
    auto lastOfToday =
        event("late", local(2026, 3, 29, 23, 30, 0, 2), local(2026, 3, 29, 23, 45, 0, 2));
    auto firstOfTomorrow =
        event("early", local(2026, 3, 30, 0, 30, 0, 2), local(2026, 3, 30, 1, 0, 0, 2));
    auto result = day({lastOfToday, firstOfTomorrow}, now);
    EXPECT_EQ(ids(result.rest), std::vector<std::string>{"late"})
        << "00:30 on the 30th is tomorrow although it is less than 24 hours after midnight";
    ASSERT_TRUE(result.tomorrow);
    EXPECT_EQ(result.tomorrow->id, "early");

    // Seen from Tokyo, where it is already 08:30 on the 29th, both fall on the 30th.
    auto tokyo =
        Agenda::makeDay({lastOfToday, firstOfTomorrow}, now, 4, true, Calendar("Asia/Tokyo"), 600);
    EXPECT_TRUE(tokyo.rest.empty());
    ASSERT_TRUE(tokyo.tomorrow);
    EXPECT_EQ(tokyo.tomorrow->id, "late");
}

TEST(Agenda, MinutesUntilTheStart) {
    Date now = local(2026, 6, 10, 10, 0);
    auto at = [&](double seconds) { return event("m", now + seconds, now + 3600); };
    // The results fit rounding up to whole minutes: +30 s gives 1, −30 s gives 0, −90 s gives −1,
    // and 600 s gives 10.
    EXPECT_EQ(at(30).minutesUntil(now), 1);
    EXPECT_EQ(at(-30).minutesUntil(now), 0);
    EXPECT_EQ(at(-90).minutesUntil(now), -1);
    EXPECT_EQ(at(600).minutesUntil(now), 10);
}

TEST(Agenda, TheJoinLinkComesFromTheTexts) {
    auto e = event("m", Date{0}, Date{60});
    e.texts = {"https://example.com/doc", "Room 4", "Join: https://zoom.us/j/123?pwd=x."};
    // The document link is passed over, and the period after the meeting link is dropped.
    EXPECT_EQ(e.link(), "https://zoom.us/j/123?pwd=x");
}
