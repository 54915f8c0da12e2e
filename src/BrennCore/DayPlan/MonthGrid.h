#pragma once

// One calendar month laid out for a month view: six weeks of seven days, with the week number
// of each row and the weekday of each column. The calendar's zone and week rules decide it.

#include "BrennCore/Store/Date.h"
#include "Platform/Calendar.h"

#include <array>
#include <cstdint>
#include <vector>

namespace ulmar::MonthGrid {

struct Cell {
    Date date;            ///< the start of the cell's day
    std::int32_t day = 0; ///< its day of the month, 1 to 31
    bool inMonth = false; ///< clear for the previous month's leading and the next's trailing days
    bool operator==(const Cell&) const = default;
};

struct Month {
    Date first; ///< the start of the month's first day
    std::array<std::array<Cell, 7>, 6> weeks{};
    std::array<std::int32_t, 6> weekNumbers{}; ///< week of year of each row's first cell
    std::array<std::int32_t, 7> weekdays{};    ///< 1 Sunday ... 7 Saturday, per column
    bool operator==(const Month&) const = default;

    /// The 42 cells row after row.
    std::vector<Cell> cells() const;
};

/// The grid of the month that holds `moment`.
Month month(Date moment, const platform::Calendar& calendar);

/// The start of the day `months` calendar months after (before, when negative) `moment`; the
/// moment's own day when the calendar cannot add.
Date adding(std::int32_t months, Date moment, const platform::Calendar& calendar);

} // namespace ulmar::MonthGrid
