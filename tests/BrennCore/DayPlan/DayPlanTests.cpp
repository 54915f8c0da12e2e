/*
 * Tests for DayPlan. makeDay builds one calendar day's plan from agenda events and reminders: the
 * day is the one containing the third argument, and the fourth is the current moment used for
 * overdue reminders. undated orders reminders that have no date, and isOverdue judges a single
 * reminder. The fixture pins every moment to Berlin wall time in 2026 and builds events and
 * reminders through small factories.
 */
#include "BrennCore/DayPlan/DayPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ulmar;
using platform::Calendar;

namespace {

class DayPlanTest : public testing::Test {
protected:
    // A fixed zone keeps results the same on any machine, and Berlin switches to summer time on 29
    // March 2026, which the clock-change test relies on.
    Calendar berlin{"Europe/Berlin"};

    // Wall time in Berlin, 2026-03-<day> unless the month is given.
    Date at(int day, int hour = 0, int minute = 0, int month = 3) const {
        return Date{*berlin.moment({2026, month, day, hour, minute, 0})};
    }

    static AgendaEvent event(std::string id, Date start, Date end, std::string title = "Meeting",
                             bool allDay = false) {
        AgendaEvent e;
        e.id = std::move(id);
        e.title = std::move(title);
        e.start = start;
        e.end = end;
        e.allDay = allDay;
        return e;
    }

    static DayReminder reminder(std::string id, std::optional<Date> due, bool timed = true,
                                std::string title = "Task", std::string list = "Inbox") {
        return DayReminder{
            std::move(id), std::move(title), due, timed, std::move(list), 0.1, 0.2, 0.3, false};
    }

    static std::vector<std::string> ids(const auto& items) {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item.id);
        return out;
    }
};

using Ids = std::vector<std::string>;

// An event belongs to every day it overlaps: overnight counts on the 9th and the 10th, while
// untilMidnight ends exactly at the 10th's start and counts only on the 9th. A zero-length event
// at a day's start counts for that day. Declined events are dropped, whether timed or all-day, and
// tentative ones are kept.
TEST_F(DayPlanTest, EventsBelongToTheDaysTheyRunOn) {
    std::vector<AgendaEvent> events{
        event("overnight", at(9, 23), at(10, 1)),
        event("untilMidnight", at(9, 22), at(10, 0)),
        event("zeroAtStart", at(10, 0), at(10, 0)),
        event("zeroAtEnd", at(11, 0), at(11, 0)),
        event("threeDays", at(9), at(12), "Conference", true),
        event("midday", at(10, 12), at(10, 13)),
    };
    AgendaEvent declined = event("declined", at(10, 9), at(10, 10));
    declined.declined = true;
    AgendaEvent declinedAllDay = event("declinedAllDay", at(10), at(11), "Off", true);
    declinedAllDay.declined = true;
    AgendaEvent tentative = event("tentative", at(10, 15), at(10, 16));
    tentative.tentative = true;
    events.insert(events.end(), {declined, declinedAllDay, tentative});

    auto previous = DayPlan::makeDay(events, {}, at(9, 15), at(1), berlin);
    auto day = DayPlan::makeDay(events, {}, at(10, 8), at(1), berlin);
    auto next = DayPlan::makeDay(events, {}, at(11, 8), at(1), berlin);
    auto last = DayPlan::makeDay(events, {}, at(11, 23, 59), at(1), berlin);

    // On the 9th the event starting at 22:00 comes before the one starting at 23:00.
    EXPECT_EQ(ids(previous.timed), (Ids{"untilMidnight", "overnight"}));
    EXPECT_EQ(ids(day.timed), (Ids{"overnight", "zeroAtStart", "midday", "tentative"}));
    EXPECT_EQ(ids(next.timed), (Ids{"zeroAtEnd"}));
    EXPECT_EQ(last, next) << "any moment of the day plans the same day";
    for (const auto& plan : {previous, day, next})
        EXPECT_EQ(ids(plan.allDay), (Ids{"threeDays"}));
    EXPECT_TRUE(DayPlan::makeDay(events, {}, at(12, 8), at(1), berlin).isEmpty())
        << "the all-day event ends at the start of the 12th";
}

// Timed events sort from the earliest start. All-day events sort by title in scalar order, then by
// id. Reversing the input must give an equal plan.
TEST_F(DayPlanTest, OrdersDoNotDependOnInputOrder) {
    std::vector<AgendaEvent> events{
        event("b", at(10, 9), at(10, 10)),
        event("a", at(10, 9), at(10, 11)),
        event("c", at(10, 8), at(10, 9)),
        event("2", at(10), at(11), "Same", true),
        event("1", at(10), at(11), "Same", true),
        event("3", at(10), at(11), "apple", true),
        event("4", at(10), at(11), "Banana", true),
        // "é" composed and decomposed are the same title; the id decides between them.
        event("6", at(10), at(11), "Caf\u00e9", true),
        event("5", at(10), at(11), "Cafe\u0301", true),
    };
    auto day = DayPlan::makeDay(events, {}, at(10), at(10), berlin);
    EXPECT_EQ(ids(day.timed), (Ids{"c", "a", "b"}));
    EXPECT_EQ(ids(day.allDay), (Ids{"4", "5", "6", "1", "2", "3"}))
        << "scalar order: 'B' and 'C' before 'S' before 'a'";
    std::reverse(events.begin(), events.end());
    EXPECT_EQ(DayPlan::makeDay(events, {}, at(10), at(10), berlin), day);
}

// A reminder belongs to a day when it falls in [start of day, start of next day), so one due at
// 00:00 on the 11th is listed on the 11th. Overdue reminders appear only in the plan for the day
// that contains "now". One due at 07:00 today stays in today's list even though it is past at
// noon.
TEST_F(DayPlanTest, RemindersOfTheDayAndOverdueOnesOnlyToday) {
    std::vector<DayReminder> reminders{
        reminder("endOfDay", at(11, 0)),         reminder("atStart", at(10, 0)),
        reminder("timedNine", at(10, 9)),        reminder("dayOnly", at(10, 0), false),
        reminder("earlierToday", at(10, 7)),     reminder("yesterday", at(9, 18)),
        reminder("lastMonth", at(14, 12, 0, 2)), reminder("undated", std::nullopt),
    };

    // Planned at noon today: the one due at 07:00 stays in today's list, not overdue.
    auto today = DayPlan::makeDay({}, reminders, at(10), at(10, 12), berlin);
    EXPECT_EQ(ids(today.reminders), (Ids{"dayOnly", "atStart", "earlierToday", "timedNine"}))
        << "at equal due the reminder without a time comes first";
    EXPECT_EQ(ids(today.overdue), (Ids{"lastMonth", "yesterday"})) << "oldest first";

    auto tomorrow = DayPlan::makeDay({}, reminders, at(11), at(10, 12), berlin);
    EXPECT_EQ(ids(tomorrow.reminders), (Ids{"endOfDay"}));
    EXPECT_TRUE(tomorrow.overdue.empty()) << "only the current day lists overdue reminders";
    EXPECT_TRUE(DayPlan::makeDay({}, reminders, at(9), at(10, 12), berlin).overdue.empty());

    EXPECT_TRUE(DayPlan::makeDay({}, {}, at(10), at(10), berlin).isEmpty());
    EXPECT_EQ(DayPlan::makeDay({}, {}, at(10), at(10), berlin), DayPlan::Day::empty());
}

// The day lasts 23 hours of elapsed time. A reminder 22.5 h after midnight falls inside it, and
// one 23 h after midnight is already 00:00 on the 30th.
TEST_F(DayPlanTest, TheDayOfAClockChangeHasTwentyThreeHours) {
    // 29 March 2026 runs from 00:00 CET to 00:00 CEST, 23 hours later.
    Date start = at(29);
    std::vector<DayReminder> reminders{reminder("late", start + 22.5 * 3600),
                                       reminder("next", start + 23 * 3600)};
    auto day = DayPlan::makeDay({}, reminders, start + 3600, start, berlin);
    EXPECT_EQ(ids(day.reminders), (Ids{"late"}));
    EXPECT_TRUE(day.overdue.empty());
}

// Undated reminders sort by list, then title, then id. Errands comes before Shopping, Bread before
// Milk within Shopping, and the two Shopping/Milk copies are ordered "0" before "3". The dated one
// is left out.
TEST_F(DayPlanTest, UndatedRemindersInListOrder) {
    std::vector<DayReminder> reminders{
        reminder("3", std::nullopt, false, "Milk", "Shopping"),
        reminder("2", std::nullopt, false, "Bread", "Shopping"),
        reminder("dated", at(10), false, "Bread", "Shopping"),
        reminder("1", std::nullopt, false, "Milk", "Errands"),
        reminder("0", std::nullopt, false, "Milk", "Shopping"),
    };
    EXPECT_EQ(ids(DayPlan::undated(reminders)), (Ids{"1", "2", "0", "3"}));
    EXPECT_TRUE(DayPlan::undated({}).empty());
}

// A reminder without a time is overdue only when its date lies before today. A timed one is
// overdue only when its due time is strictly before now, so one due exactly now is not. A reminder
// with no date is never overdue.
TEST_F(DayPlanTest, Overdue) {
    Date now = at(10, 23, 59);
    struct Case {
        const char* name;
        DayReminder reminder;
        bool overdue;
    };
    const Case cases[] = {
        {"today without a time", reminder("a", at(10), false), false},
        {"yesterday without a time", reminder("b", at(9), false), true},
        {"timed a minute ago", reminder("c", now - 60), true},
        {"timed now", reminder("d", now), false},
        {"timed tomorrow", reminder("e", at(11, 9)), false},
        {"no date", reminder("f", std::nullopt, true), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayPlan::isOverdue(c.reminder, now, berlin), c.overdue) << c.name;
}

} // namespace
