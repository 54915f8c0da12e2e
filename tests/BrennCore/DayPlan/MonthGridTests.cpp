/*
 * Checks MonthGrid, which lays out a month as six rows of seven day cells beginning on the
 * calendar's first weekday, and DayPlan::busyDays, which marks the grid days that hold events or
 * reminders. Each test builds a Calendar from a time zone and a locale's week rules, turns
 * wall-clock dates into Date moments through that calendar, and compares several results with
 * hand-worked tables: rows, weekday and week-number arrays, flattened cells and month arithmetic.
 * Cases run in loops under SCOPED_TRACE, so a failure names its case. Grids in Berlin, New York
 * and São Paulo check that each cell starts where its local day really begins.
 */
#include "BrennCore/DayPlan/DayPlan.h"
#include "BrennCore/DayPlan/MonthGrid.h"

#include <gtest/gtest.h>

using namespace ulmar;
using platform::Calendar;

namespace {

// Calendars as a Monday-first and a Sunday-first locale count weeks.
Calendar mondayFirst(const std::string& zone = "Europe/Berlin") {
    // The zone decides where each day begins. The de_DE rules put Monday in the first column and,
    // going by the December test, number weeks the ISO way.
    return Calendar(zone, *Calendar::weekRules("de_DE"));
}
Calendar sundayFirst(const std::string& zone = "America/New_York") {
    return Calendar(zone, *Calendar::weekRules("en_US"));
}

// Hour and minute default to 0, so the result is that day's local midnight. Grid firsts and cell
// dates are compared against values built this way.
Date wall(const Calendar& calendar, int year, int month, int day, int hour = 0, int minute = 0) {
    return Date{*calendar.moment({year, month, day, hour, minute, 0})};
}

// Collects the day-of-month numbers of one row, so a row that crosses a month boundary reads, for
// example, 30, 31, 1, 2, 3, 4, 5.
std::vector<int> dayNumbers(const MonthGrid::Month& grid, int row) {
    std::vector<int> days;
    for (const auto& cell : grid.weeks[row])
        days.push_back(cell.day);
    return days;
}

using Days = std::vector<int>;

TEST(MonthGrid, LeadingDaysByTheLocalesFirstWeekday) {
    // April 2026 begins on a Wednesday.
    struct Case {
        const char* name;
        Calendar calendar;
        Days firstRow;
        Days lastRow;
        // Weekday numbers heading the seven columns. The Sunday-first row runs 1 to 7, and the
        // Monday-first row starts at 2 and ends with 1, so in both 1 labels Sunday.
        std::array<std::int32_t, 7> weekdays;
        // One week number per row. Both locales give weeks 14 to 19 for April 2026.
        std::array<std::int32_t, 6> weekNumbers;
    };
    const Case cases[] = {
        {"Monday first",
         mondayFirst(),
         {30, 31, 1, 2, 3, 4, 5},
         {4, 5, 6, 7, 8, 9, 10},
         {2, 3, 4, 5, 6, 7, 1},
         {14, 15, 16, 17, 18, 19}},
        {"Sunday first",
         sundayFirst(),
         {29, 30, 31, 1, 2, 3, 4},
         {3, 4, 5, 6, 7, 8, 9},
         {1, 2, 3, 4, 5, 6, 7},
         {14, 15, 16, 17, 18, 19}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The anchor is 15:00 on the 17th, so grid.first shows that month() reduces any moment of
        // the month to local midnight of the 1st.
        auto grid = MonthGrid::month(wall(c.calendar, 2026, 4, 17, 15), c.calendar);
        EXPECT_EQ(grid.first, wall(c.calendar, 2026, 4, 1));
        EXPECT_EQ(dayNumbers(grid, 0), c.firstRow);
        EXPECT_EQ(dayNumbers(grid, 5), c.lastRow);
        EXPECT_EQ(grid.weekdays, c.weekdays);
        EXPECT_EQ(grid.weekNumbers, c.weekNumbers);
        auto cells = grid.cells();
        ASSERT_EQ(cells.size(), 42u);
        // The number of leading cells comes from the first row. A first day of 30 means
        // Monday-first, with two March days; otherwise there are three. The 30 April days then
        // fill cells lead to lead + 29.
        std::size_t lead = c.firstRow.front() == 30 ? 2 : 3;
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(cells[i].inMonth, i >= lead && i < lead + 30) << i;
        // The cell before the 1st must be 31 March, which shows that cells() runs on without a gap
        // from the leading row into the month.
        EXPECT_EQ(cells[lead - 1].date, wall(c.calendar, 2026, 3, 31));
        EXPECT_EQ(cells[lead].date, grid.first);
    }
}

// A grid keeps six rows even when no leading days are needed, so the trailing rows are filled
// entirely from the next month.
TEST(MonthGrid, AMonthThatBeginsOnTheFirstWeekdayStillHasSixRows) {
    // June 2026 begins on a Monday, February 2026 on a Sunday (and fills exactly four weeks).
    auto monday = mondayFirst();
    // Anchoring at 23:59 on the last day checks that the month is taken from the moment's local
    // date and not rounded forward into July.
    auto june = MonthGrid::month(wall(monday, 2026, 6, 30, 23, 59), monday);
    EXPECT_EQ(dayNumbers(june, 0), (Days{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(dayNumbers(june, 5), (Days{6, 7, 8, 9, 10, 11, 12}));
    for (const auto& cell : june.weeks[5])
        EXPECT_FALSE(cell.inMonth);

    auto sunday = sundayFirst();
    // February 2026 starts on a Sunday and has 28 days, so Sunday-first rows 0 to 3 hold the whole
    // month and rows 4 and 5 are 1 to 14 March.
    auto february = MonthGrid::month(wall(sunday, 2026, 2, 1), sunday);
    EXPECT_EQ(dayNumbers(february, 0), (Days{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(dayNumbers(february, 4), (Days{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(dayNumbers(february, 5), (Days{8, 9, 10, 11, 12, 13, 14}));
    // Row 3, column 6 is 28 February, the last cell in the month; the next row opens on 1 March.
    EXPECT_TRUE(february.weeks[3][6].inMonth);
    EXPECT_FALSE(february.weeks[4][0].inMonth);
}

TEST(MonthGrid, DecemberIntoJanuary) {
    struct Case {
        const char* name;
        Calendar calendar;
        Days lastDecemberRow;
        std::array<std::int32_t, 6> decemberWeeks;
        std::array<std::int32_t, 6> januaryWeeks;
    };
    const Case cases[] = {
        // ISO weeks: 2026 has 53, and 1 January 2027 falls in week 53.
        {"Monday first",
         mondayFirst(),
         {4, 5, 6, 7, 8, 9, 10},
         {49, 50, 51, 52, 53, 1},
         {53, 1, 2, 3, 4, 5}},
        // US weeks: the week holding 1 January is week 1.
        {"Sunday first",
         sundayFirst(),
         {3, 4, 5, 6, 7, 8, 9},
         {49, 50, 51, 52, 1, 2},
         {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // December 2026 spills into January 2027 in its last row. That row starts on the 4th for
        // Monday-first and on the 3rd for Sunday-first.
        auto december = MonthGrid::month(wall(c.calendar, 2026, 12, 24), c.calendar);
        EXPECT_EQ(dayNumbers(december, 5), c.lastDecemberRow);
        EXPECT_EQ(december.weekNumbers, c.decemberWeeks);
        // The last row's first cell lies outside December. Comparing calendar.day values checks
        // that it belongs to January 2027 and not to a January of 2026.
        const auto& newYear = december.weeks[5][0];
        EXPECT_FALSE(newYear.inMonth);
        EXPECT_EQ(*c.calendar.day(newYear.date.secondsSince1970),
                  *c.calendar.day(wall(c.calendar, 2027, 1, newYear.day).secondsSince1970))
            << "January of the next year";

        // adding moves whole months from a month's first day: +1 then −1 returns to December's
        // first. Going −12 from 15:00 on 1 January lands on midnight of 1 January 2026, so the
        // time of day is dropped.
        Date january = MonthGrid::adding(1, december.first, c.calendar);
        EXPECT_EQ(january, wall(c.calendar, 2027, 1, 1));
        EXPECT_EQ(MonthGrid::adding(-1, january, c.calendar), december.first);
        EXPECT_EQ(MonthGrid::month(january, c.calendar).weekNumbers, c.januaryWeeks);
        EXPECT_EQ(MonthGrid::adding(-12, january + 3600 * 15, c.calendar),
                  wall(c.calendar, 2026, 1, 1));
    }
    // 31 January plus one month has no 31st, so it lands on 28 February. The 12:00 hour is dropped
    // here as well.
    auto calendar = mondayFirst();
    EXPECT_EQ(MonthGrid::adding(1, wall(calendar, 2026, 1, 31, 12), calendar),
              wall(calendar, 2026, 2, 28))
        << "a day the month lacks becomes its last";
}

// Each cell date plus three hours, passed through startOfDay, must give the cell date back. So
// every cell is the true start of its local day, even in months whose clock change makes one day
// shorter or longer than 24 hours.
TEST(MonthGrid, CellsStartTheirDaysAcrossClockChanges) {
    struct Case {
        const char* name;
        Calendar calendar;
        int year, month;
    };
    const Case cases[] = {
        {"Berlin, spring", mondayFirst(), 2026, 3},
        {"Berlin, autumn", mondayFirst(), 2026, 10},
        {"New York, spring", sundayFirst(), 2026, 3},
        // Midnight of 4 November 2018 did not exist in São Paulo: that day began at 01:00.
        {"São Paulo, midnight skipped", sundayFirst("America/Sao_Paulo"), 2018, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = MonthGrid::month(wall(c.calendar, c.year, c.month, 15, 12), c.calendar);
        auto cells = grid.cells();
        for (std::size_t i = 0; i < cells.size(); ++i) {
            double date = cells[i].date.secondsSince1970;
            // A three-hour probe stays inside the same local day even on a shortened day, so
            // startOfDay must map it back to this cell.
            EXPECT_EQ(c.calendar.startOfDay(date + 3 * 3600), date) << i;
            if (i > 0) {
                // Neighbouring cells must fall on different local days, which rules out two cells
                // landing on one day around a clock change.
                EXPECT_FALSE(c.calendar.isSameDay(date, cells[i - 1].date.secondsSince1970));
            }
        }
    }
    auto paulo = sundayFirst("America/Sao_Paulo");
    // The November 2018 grid in São Paulo puts the 4th at row 1, column 0. Its date must be the
    // 01:00 start of that day, since midnight was skipped.
    auto november = MonthGrid::month(Date{1'541'383'200}, paulo);
    EXPECT_EQ(november.weeks[1][0].day, 4);
    EXPECT_EQ(november.weeks[1][0].date, Date{1'541'300'400}) << "01:00 on the 4th";
}

// Sets only id and the time range; every other AgendaEvent field is left as default-constructed,
// and the declined case sets its flag afterwards.
AgendaEvent event(std::string id, Date start, Date end) {
    AgendaEvent e;
    e.id = std::move(id);
    e.start = start;
    e.end = end;
    return e;
}

// The braced values follow DayReminder's member order; across cases only id, due and timed vary.
DayReminder reminder(std::string id, std::optional<Date> due, bool timed = false) {
    return DayReminder{std::move(id), "Task", due, timed, "Inbox", 0, 0, 0, false};
}

TEST(MonthGrid, BusyDays) {
    auto calendar = mondayFirst();
    // A Monday-first April 2026 grid runs from 30 March to 10 May, so busyDays can report only
    // days within that range.
    auto grid = MonthGrid::month(wall(calendar, 2026, 4, 1), calendar); // 30 March to 10 May
    auto day = [&](int month, int d) { return wall(calendar, 2026, month, d); };
    using Set = std::set<Date>;
    struct Case {
        const char* name;
        std::vector<AgendaEvent> events;
        std::vector<DayReminder> reminders;
        Set busy;
    };
    AgendaEvent declined = event("declined", day(4, 8), day(4, 9));
    declined.declined = true;
    // The expected sets show the rules. An event marks every day it touches. An end exactly at
    // midnight does not mark the following day. A zero-length event marks its own day. Events are
    // clipped to the grid. Declined events and reminders without a due date mark nothing. A
    // reminder marks its day whether timed or not, but only inside the grid, so 11 May is left
    // out.
    const Case cases[] = {
        {"overnight",
         {event("e", wall(calendar, 2026, 4, 3, 22), wall(calendar, 2026, 4, 5, 1))},
         {},
         {day(4, 3), day(4, 4), day(4, 5)}},
        {"ends at midnight",
         {event("e", wall(calendar, 2026, 4, 3, 22), day(4, 5))},
         {},
         {day(4, 3), day(4, 4)}},
        {"zero length", {event("e", day(4, 7), day(4, 7))}, {}, {day(4, 7)}},
        {"before and after the grid",
         {event("e", wall(calendar, 2026, 3, 20, 9), wall(calendar, 2026, 4, 1, 9)),
          event("f", wall(calendar, 2026, 5, 9, 9), wall(calendar, 2026, 6, 1))},
         {},
         {day(3, 30), day(3, 31), day(4, 1), day(5, 9), day(5, 10)}},
        {"ended before the grid", {event("e", day(3, 1), day(3, 2))}, {}, {}},
        {"declined and undated", {declined}, {reminder("r", std::nullopt)}, {}},
        {"reminders",
         {},
         {reminder("r", wall(calendar, 2026, 3, 31, 18), true), reminder("s", day(5, 11)),
          reminder("t", day(4, 20))},
         {day(3, 31), day(4, 20)}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DayPlan::busyDays(grid, c.events, c.reminders, calendar), c.busy) << c.name;
}

} // namespace
