/*
 * Tests for the calendar block's pure content functions: meeting-row countdown text and tint, join
 * links, when the block has anything to show, lifting event colours to a visible brightness, and
 * the lines of the day with times formatted per locale. Every event comes from the `event` helper
 * relative to a fixed `now`, so each expected time and countdown follows from an offset in
 * seconds.
 */
#include "Ulmar_Kovel/Blocks/CalendarBlock.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

// 2026-03-09 14:05:00 UTC.
const Date now{1773065100};

// Each event lasts 1800 seconds and gets the id title plus ":1".
AgendaEvent event(std::string title, double startOffset, std::vector<std::string> texts = {}) {
    AgendaEvent e;
    e.id = title + ":1";
    e.title = std::move(title);
    e.start = now + startOffset;
    e.end = e.start + 1800;
    e.texts = std::move(texts);
    return e;
}

// The cases show minutes before start rounded up (90 s gives 2, 301 s gives 6), amber at 300 s or
// less and primary beyond; from 0 to 59 s after start the text is "Начинается", and 330 s after
// start gives 5 whole minutes.
TEST(MeetingRow, CountdownTextAndColour) {
    struct Case {
        double offset;
        const char* text;
        Tint tint;
    } cases[] = {
        {90, "Через 2 мин", Tint::amber},  {360, "Через 6 мин", Tint::primary},
        {300, "Через 5 мин", Tint::amber}, {301, "Через 6 мин", Tint::primary},
        {0, "Начинается", Tint::amber},    {-59, "Начинается", Tint::amber},
        {-330, "Идёт 5 мин", Tint::amber},
    };
    for (const auto& c : cases) {
        auto row = MeetingRow::content(event("Standup", c.offset), now);
        // The title follows a middle dot inside U+2068 and U+2069 isolates.
        EXPECT_EQ(row.text, std::string(c.text) + " \u00b7 \u2068Standup\u2069") << c.offset;
        EXPECT_EQ(row.tint, c.tint) << c.offset;
    }
}

TEST(MeetingRow, JoinOnlyWithAMeetingLink) {
    // The zoom link counts as a meeting link and "Room 4" is ignored; the tooltip names only the
    // link's host.
    auto online = MeetingRow::content(event("Call", 60, {"https://zoom.us/j/123", "Room 4"}), now);
    EXPECT_EQ(online.icon, "video.fill");
    EXPECT_EQ(online.link, "https://zoom.us/j/123");
    EXPECT_EQ(online.joinTooltip, "Открыть встречу на \u2068zoom.us\u2069 в браузере");

    // A link that is no meeting link gives the calendar icon and no join link.
    auto offline = MeetingRow::content(event("Lunch", 60, {"https://example.com/menu"}), now);
    EXPECT_EQ(offline.icon, "calendar");
    EXPECT_FALSE(offline.link);
    // A title is plain text, never markup.
    EXPECT_EQ(MeetingRow::content(event("<b>x</b>", 60), now).text,
              "Через 1 мин \u00b7 \u2068<b>x</b>\u2069");
}

// The cases show refused access alone counts, since the block then shows its prompt; unknown
// access does not; a soon event alone does not, while rest, all-day or tomorrow each do.
TEST(CalendarBlock, HasContent) {
    struct Case {
        RevurCalendar::Access access;
        bool rest, allDay, tomorrow, soon;
        bool expected;
    } cases[] = {
        {RevurCalendar::Access::refused, false, false, false, false, true},
        {RevurCalendar::Access::granted, false, false, false, true, false},
        {RevurCalendar::Access::unknown, false, false, false, false, false},
        {RevurCalendar::Access::granted, true, false, false, false, true},
        {RevurCalendar::Access::granted, false, true, false, false, true},
        {RevurCalendar::Access::granted, false, false, true, false, true},
    };
    for (const auto& c : cases) {
        RevurState state;
        state.calendarAccess = c.access;
        if (c.rest) state.agenda.rest.push_back(event("A", 3600));
        if (c.allDay) state.agenda.allDay.push_back(event("B", 0));
        if (c.tomorrow) state.agenda.tomorrow = event("C", 86400);
        if (c.soon) state.agenda.soon = event("D", 60);
        state.agenda.more = 3; // never a reason on its own
        EXPECT_EQ(CalendarBlock::hasContent(state), c.expected);
    }
}

// The cases show the strongest channel lifted to 0.65 with ratios kept (0.2, 0.1, 0 is scaled by
// 3.25 to 0.65, 0.325, 0), black left black, a colour already that bright kept, and a channel
// above 1 cut to 1.
TEST(CalendarBlock, EventColourIsLiftedToAVisibleBrightness) {
    struct Case {
        CalendarBlock::Colour in, out;
    } cases[] = {
        {{0.2, 0.1, 0.0}, {0.65, 0.325, 0.0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{0.9, 0.2, 0.1}, {0.9, 0.2, 0.1}},
        {{1.4, 0.5, 0.5}, {1.0, 0.5, 0.5}},
    };
    for (const auto& c : cases) {
        AgendaEvent e;
        e.red = c.in.red, e.green = c.in.green, e.blue = c.in.blue;
        auto colour = CalendarBlock::eventColor(e);
        EXPECT_NEAR(colour.red, c.out.red, 1e-9);
        EXPECT_NEAR(colour.green, c.out.green, 1e-9);
        EXPECT_NEAR(colour.blue, c.out.blue, 1e-9);
    }
}

TEST(CalendarBlock, LinesOfTheDay) {
    RevurState state;
    state.now = now;
    state.calendarAccess = RevurCalendar::Access::granted;
    state.agenda.allDay = {event("A", 0), event("B", 0), event("C", 0)};
    // Started 600 seconds before 14:05, so it shows 13:55 and counts as running.
    auto running = event("Review", -600, {"https://meet.google.com/abc-defg-hij"});
    // 3300 seconds after 14:05 gives 15:00; tentative makes its dot hollow, and the colour 0.2,
    // 0.1, 0 lifts to red 0.65.
    auto later = event("Planning", 3300);
    later.tentative = true;
    later.red = 0.2, later.green = 0.1, later.blue = 0;
    state.agenda.rest = {running, later};
    state.agenda.more = 2;
    state.agenda.tomorrow = event("Early", 86400, {"https://zoom.us/j/9"});

    // A UTC calendar keeps the times as computed above; ru_RU formats them on a 24-hour clock.
    auto content = CalendarBlock::content(state, platform::Calendar("UTC"), "ru_RU");
    EXPECT_FALSE(content.accessPrompt);
    // All-day titles are joined by commas, each in its own isolate.
    EXPECT_EQ(content.allDay, "Весь день: \u2068A\u2069, \u2068B\u2069, \u2068C\u2069");
    ASSERT_EQ(content.today.size(), 2u);
    EXPECT_EQ(content.today[0].time, "13:55");
    EXPECT_TRUE(content.today[0].running);
    EXPECT_EQ(content.today[0].link, "https://meet.google.com/abc-defg-hij");
    EXPECT_FALSE(content.today[0].label);
    EXPECT_EQ(content.today[1].time, "15:00");
    EXPECT_FALSE(content.today[1].running);
    EXPECT_TRUE(content.today[1].hollow);
    EXPECT_NEAR(content.today[1].dot.red, 0.65, 1e-9);
    EXPECT_EQ(content.today[1].titleTint, Tint::primary);
    EXPECT_EQ(content.more, "ещё 2");
    ASSERT_TRUE(content.tomorrow);
    // The tomorrow line carries the "Завтра" label and a secondary title tint.
    EXPECT_EQ(content.tomorrow->label, "Завтра");
    EXPECT_EQ(content.tomorrow->titleTint, Tint::secondary);
    EXPECT_FALSE(content.tomorrow->running);
    EXPECT_FALSE(content.tomorrow->link); // no join button on the tomorrow line

    // Only the first four characters are compared, so whatever en_US puts after the hour and
    // minute is not pinned.
    EXPECT_EQ(CalendarBlock::content(state, platform::Calendar("UTC"), "en_US")
                  .today[1]
                  .time.substr(0, 4),
              "3:00");
}

// With access refused the prompt is the only content, even though nothing else was set.
TEST(CalendarBlock, RefusedAccessShowsThePromptOnly) {
    RevurState state;
    state.calendarAccess = RevurCalendar::Access::refused;
    auto content = CalendarBlock::content(state, platform::Calendar("UTC"), "ru_RU");
    EXPECT_TRUE(content.accessPrompt);
    EXPECT_FALSE(content.allDay);
    EXPECT_TRUE(content.today.empty());
    EXPECT_FALSE(content.more);
    EXPECT_FALSE(content.tomorrow);
}

} // namespace
} // namespace ulmar
