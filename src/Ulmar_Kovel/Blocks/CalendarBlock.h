#pragma once

#include "Platform/Calendar.h"
#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// The meeting about to begin or just begun.
namespace MeetingRow {

struct Content {
    std::string id;
    std::string icon;          ///< "video.fill" with a meeting link, else "calendar"
    Tint tint = Tint::primary; ///< amber from 5 minutes before the start
    std::string text;          ///< the time phrase, " · ", the isolated title
    std::optional<std::string> link;
    std::string joinTooltip;
    bool operator==(const Content&) const = default;
};

/// "Через N мин", "Начинается" or "Идёт N мин" at `now`.
std::string timeText(const AgendaEvent& event, Date now);
Content content(const AgendaEvent& event, Date now);
/// The join button's tooltip, naming the link's host (empty when it has none).
std::string joinTooltip(const std::string& link);

} // namespace MeetingRow

/// The rest of the day: all-day events, today's meetings, tomorrow's first.
namespace CalendarBlock {

struct Colour {
    double red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
};

struct Line {
    std::optional<std::string> label; ///< "Завтра" on the tomorrow line
    std::string time;
    Colour dot;
    bool hollow = false; ///< a tentative meeting
    std::string title;
    Tint titleTint = Tint::primary;
    bool running = false;            ///< "идёт" shows
    std::optional<std::string> link; ///< the join button, today lines only
    std::string joinTooltip;
    bool operator==(const Line&) const = default;
};

struct Content {
    bool accessPrompt = false;
    std::optional<std::string> allDay;
    std::vector<Line> today;
    std::optional<std::string> more;
    std::optional<Line> tomorrow;
    bool operator==(const Content&) const = default;
};

bool hasContent(const RevurState& state);
/// The calendar colour lifted until its brightest channel reaches 0.65 (black stays black).
Colour eventColor(const AgendaEvent& event);
/// Start times are written in `calendar`'s zone as `locale` writes the "jm" skeleton.
Content content(const RevurState& state, const platform::Calendar& calendar,
                std::string_view locale = {});
/// The start time as the time column shows it.
std::string timeText(Date start, const platform::Calendar& calendar, std::string_view locale);

} // namespace CalendarBlock

} // namespace ulmar
