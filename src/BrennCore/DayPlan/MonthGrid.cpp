/*
 * Lays a month out as six rows of seven days, starting in the column of the calendar's first
 * weekday, so leading and trailing cells belong to the neighbouring months. Whenever the calendar
 * gives no answer, a nearby value is used instead.
 */
#include "BrennCore/DayPlan/MonthGrid.h"

namespace ulmar::MonthGrid {

std::vector<Cell> Month::cells() const {
    std::vector<Cell> all;
    all.reserve(42);
    for (const auto& week : weeks)
        all.insert(all.end(), week.begin(), week.end());
    return all;
}

Month month(Date moment, const platform::Calendar& calendar) {
    const double seconds = moment.secondsSince1970;
    Month grid;
    auto first = calendar.startOfMonth(seconds);
    // Without a month start, the day start is used, and failing that the moment itself.
    if (!first) first = calendar.startOfDay(seconds);
    grid.first = Date{first.value_or(seconds)};
    const double start = grid.first.secondsSince1970;

    const std::int32_t firstWeekday = calendar.weeks().firstWeekday;
    // lead counts the cells before the first day. With firstWeekday 2 (Monday) and a month
    // starting on a Thursday (5), lead is (5 - 2 + 7) % 7 = 3.
    const std::int32_t lead =
        (calendar.weekday(start).value_or(firstWeekday) - firstWeekday + 7) % 7;
    const auto month = calendar.day(start);

    for (std::int32_t row = 0; row < 6; ++row) {
        for (std::int32_t column = 0; column < 7; ++column) {
            // Cell offsets run from -lead, so cell [0][lead] is the month's first day.
            double day = calendar.addingDays(start, 7 * row + column - lead).value_or(start);
            Cell& cell = grid.weeks[row][column];
            cell.date = Date{calendar.startOfDay(day).value_or(day)};
            auto civil = calendar.day(day);
            cell.day = civil ? civil->day : 0;
            cell.inMonth = civil && month && civil->era == month->era &&
                           civil->year == month->year && civil->month == month->month;
        }
        grid.weekNumbers[row] =
            calendar.weekOfYear(grid.weeks[row][0].date.secondsSince1970).value_or(0);
    }
    for (std::int32_t i = 0; i < 7; ++i)
        grid.weekdays[i] = (firstWeekday - 1 + i) % 7 + 1;
    return grid;
}

Date adding(std::int32_t months, Date moment, const platform::Calendar& calendar) {
    double seconds =
        calendar.adding(moment.secondsSince1970, platform::Calendar::Unit::month, months)
            .value_or(moment.secondsSince1970);
    // The result is normalised to the start of its day.
    return Date{calendar.startOfDay(seconds).value_or(seconds)};
}

} // namespace ulmar::MonthGrid
