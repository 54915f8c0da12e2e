/*
 * Checks QuickEntry, which reads one typed line into a title plus an optional start and end clock
 * time and then into an event or reminder draft. clock validates the hour, minute and meridiem
 * parts. parse finds one leading or trailing time or range, including English, Russian and Hebrew
 * prefix words, and takes it out of the title. draft combines a parse with a Kind, an optional
 * day, a flag for reading times and a Berlin calendar, and returns either a Draft or a Problem.
 * Further tests cover days with a clock change, Kind's text round trip, a very long line and
 * several threads parsing at once.
 */
#include "BrennCore/DayPlan/QuickEntry.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ulmar;
using namespace ulmar::QuickEntry;
using platform::Calendar;

namespace {

constexpr auto none = std::nullopt;

// The table shows the rules. Without a meridiem the hour must be 0 to 23; with one it must be 1 to
// 12, where 12 am is 0 and 12 pm is 12. A bare hour with neither minutes nor meridiem is rejected,
// and minutes above 59 fail. A meridiem is read regardless of case and dots.
TEST(QuickEntry, Clock) {
    struct Case {
        const char* hour;
        std::optional<std::string_view> minute, meridiem;
        std::optional<Clock> clock;
    };
    const Case cases[] = {
        {"5", none, "pm", Clock{17, 0}},   {"12", none, "am", Clock{0, 0}},
        {"12", none, "PM", Clock{12, 0}},  {"0", "30", none, Clock{0, 30}},
        {"17", "45", none, Clock{17, 45}}, {"7", "15", "P.M.", Clock{19, 15}},
        {"13", none, "pm", none},          {"0", none, "am", none},
        {"24", "00", none, none},          {"7", "75", none, none},
        {"9", none, none, none},           {"x", "00", none, none},
        {"8", "xx", none, Clock{8, 0}}, // minutes that are no number count as 0
    };
    // The output names each part, with "-" for an absent one, so a failing row can be found
    // without its index.
    for (const auto& c : cases)
        EXPECT_EQ(clock(c.hour, c.minute, c.meridiem), c.clock)
            << c.hour << ":" << c.minute.value_or("-") << " " << c.meridiem.value_or("-");
}

// Titles and times as the typed line gives them, in English, Russian and Hebrew.
TEST(QuickEntry, ParseTable) {
    struct Case {
        const char* line;
        const char* title;
        // end is set only for a range. When a range has a meridiem only on its end, the parse
        // depends on the numbers: 11-1pm reads as 11:00 to 13:00, while 7-9pm reads as 19:00 to
        // 21:00. parse keeps a range whose end comes before its start, such as 22:00-1:00, and
        // leaves draft to reject it for events.
        std::optional<Clock> start, end;
    };
    // Rows show that prefix words (at, until, в, до, ב, עד) are removed along with their time. A
    // bare number such as "Look at 5" stays in the title. Only one time is taken, and a trailing
    // one wins over an earlier one. An invalid part such as 25:00 leaves the whole line as the
    // title.
    const Case cases[] = {
        {"Call Ann at 5pm", "Call Ann", Clock{17, 0}, none},
        {"Call Ann AT 5 PM", "Call Ann", Clock{17, 0}, none},
        {"  Call Ann at 5pm \n", "Call Ann", Clock{17, 0}, none},
        {"at 9am call Bob", "call Bob", Clock{9, 0}, none},
        {"7 pm dinner", "dinner", Clock{19, 0}, none},
        {"Finish report until 6pm", "Finish report", Clock{18, 0}, none},
        {"Gym 7 a.m.", "Gym", Clock{7, 0}, none},
        {"Look at 5", "Look at 5", none, none},
        {"Standup 9", "Standup 9", none, none},
        {"10 apples", "10 apples", none, none},
        {"Lunch 12-1pm", "Lunch", Clock{12, 0}, Clock{13, 0}},
        {"Call 11-1pm", "Call", Clock{11, 0}, Clock{13, 0}},
        {"Dinner 7\u20139pm", "Dinner", Clock{19, 0}, Clock{21, 0}},
        {"Dinner 7 \u2014 9 PM", "Dinner", Clock{19, 0}, Clock{21, 0}},
        {"Meet 9:00 - 10:30", "Meet", Clock{9, 0}, Clock{10, 30}},
        {"Review 9:00-25:00", "Review 9:00-25:00", none, none},
        {"Meet at 5 at 6pm", "Meet at 5", Clock{18, 0}, none},
        {"9:00 standup at 10am", "9:00 standup", Clock{10, 0}, none},
        {"5pm", "", Clock{17, 0}, none},
        {"Flight 22:00-1:00", "Flight", Clock{22, 0}, Clock{1, 0}},
        {"   ", "", none, none},
        // Russian: the prefix words in any case (Unicode case folding of Cyrillic).
        {"Встреча в 15:00", "Встреча", Clock{15, 0}, none},
        {"Встреча В 15:00", "Встреча", Clock{15, 0}, none},
        {"Сдать отчёт до 18:00", "Сдать отчёт", Clock{18, 0}, none},
        {"Обед ВО 13:30", "Обед", Clock{13, 30}, none},
        {"Созвон на 9:15-9:45", "Созвон", Clock{9, 15}, Clock{9, 45}},
        {"к 10:00 позвонить маме", "позвонить маме", Clock{10, 0}, none},
        {"Купить 2 хлеба", "Купить 2 хлеба", none, none},
        // Hebrew: "ב" and "ל" on the number, with a hyphen or maqaf (U+05BE); "עד" as a word.
        {"פגישה ב-15:00", "פגישה", Clock{15, 0}, none},
        {"פגישה ב15:00", "פגישה", Clock{15, 0}, none},
        {"פגישה ב\u05be15:00", "פגישה", Clock{15, 0}, none},
        {"ארוחה ל-19:30", "ארוחה", Clock{19, 30}, none},
        {"עד 17:00 לסיים", "לסיים", Clock{17, 0}, none},
        {"ב-8:00 ריצה", "ריצה", Clock{8, 0}, none},
        {"פגישה בשעה 15", "פגישה בשעה 15", none, none},
    };
    // Parsed is compared whole, so the title must also come back trimmed, with no leftover prefix
    // word.
    for (const auto& c : cases)
        EXPECT_EQ(parse(c.line), (Parsed{c.title, c.start, c.end})) << c.line;
}

TEST(QuickEntry, LookaheadAndWordBoundaries) {
    // The leading time must be followed by white space or the end of the line.
    EXPECT_EQ(parse("9:00am-ish walk"), (Parsed{"9:00am-ish walk", none, none}));
    // A tab counts as the white space after a leading time, so the time is taken and the title
    // starts at Walk.
    EXPECT_EQ(parse("9:00\tWalk"), (Parsed{"Walk", Clock{9, 0}, none}));
    // The trailing time must stand after white space: a word ending in a prefix letter or
    // digits glued to a word are no time.
    EXPECT_EQ(parse("Room101 5pm"), (Parsed{"Room101", Clock{17, 0}, none}));
    EXPECT_EQ(parse("Room1015pm"), (Parsed{"Room1015pm", none, none}));
    EXPECT_EQ(parse("Gate B12:30"), (Parsed{"Gate B12:30", none, none}));
    // Non-breaking and ideographic spaces are white space too.
    EXPECT_EQ(parse("Tea\u00a0at\u00a05pm"), (Parsed{"Tea", Clock{17, 0}, none}));
    EXPECT_EQ(parse("Tea\u30005pm"), (Parsed{"Tea", Clock{17, 0}, none}));
}

// Holds a Berlin calendar, a day anchored at 14:20 on 10 March 2026, and helpers. wall builds
// Berlin local times in 2026, defaulting to March, and reminder and event wrap the two Draft
// shapes in a Result for comparison.
class QuickEntryDraft : public testing::Test {
protected:
    Calendar berlin{"Europe/Berlin"};
    Date day = wall(10, 14, 20); // any moment of 10 March 2026

    Date wall(int d, int hour = 0, int minute = 0, int month = 3) const {
        return Date{*berlin.moment({2026, month, d, hour, minute, 0})};
    }
    static Result reminder(std::string title, std::optional<Date> due, bool timed) {
        return Draft{Draft::Reminder{std::move(title), due, timed}};
    }
    static Result event(std::string title, Date start, Date end, bool allDay) {
        return Draft{Draft::Event{std::move(title), start, end, allDay}};
    }
};

// An event without times is all-day and starts and ends at the day's midnight. A single time gives
// a one-hour event. An end not after its start, or a line that is only a time, gives a Problem. A
// reminder takes only a single time: a range stays in its title and the reminder is untimed at the
// day's midnight.
TEST_F(QuickEntryDraft, EventsAndReminders) {
    // Midnight of 10 March. Untimed drafts are expected to use it even though day was given at
    // 14:20.
    Date start = wall(10);
    struct Case {
        const char* typed;
        Kind kind;
        Result result;
    };
    const Case cases[] = {
        {"Standup 9:30", Kind::event, event("Standup", wall(10, 9, 30), wall(10, 10, 30), false)},
        {"Offsite", Kind::event, event("Offsite", start, start, true)},
        {"Lunch 12-1pm", Kind::event, event("Lunch", wall(10, 12), wall(10, 13), false)},
        {"Встреча в 15:00", Kind::event, event("Встреча", wall(10, 15), wall(10, 16), false)},
        {"Flight 22:00-1:00", Kind::event, Problem::endBeforeStart},
        {"Sync 10:00-10:00", Kind::event, Problem::endBeforeStart},
        {"5pm", Kind::event, Problem::noTitle},
        {"   ", Kind::event, Problem::noTitle},
        {"Pay rent 9am", Kind::reminder, reminder("Pay rent", wall(10, 9), true)},
        {"Pay rent", Kind::reminder, reminder("Pay rent", start, false)},
        {"Call Ann 3-4pm", Kind::reminder, reminder("Call Ann 3-4pm", start, false)},
        {"Flight 22:00-1:00", Kind::reminder, reminder("Flight 22:00-1:00", start, false)},
        {"פגישה ב-15:00", Kind::reminder, reminder("פגישה", wall(10, 15), true)},
        {"5pm", Kind::reminder, Problem::noTitle},
        {"", Kind::reminder, Problem::noTitle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(draft(c.typed, c.kind, day, true, berlin), c.result) << c.typed;
}

// With no day, every kind becomes an undated, untimed reminder whose title is the trimmed whole
// line, and times stay unread. With the fourth argument false, the line is kept whole and drafts
// are untimed at the day's midnight, so "5pm" becomes a valid title instead of noTitle.
TEST_F(QuickEntryDraft, WithoutADayOrWithoutReadingTimes) {
    for (Kind kind : allKinds) {
        EXPECT_EQ(draft(" Buy milk 5pm ", kind, none, true, berlin),
                  reminder("Buy milk 5pm", none, false));
        EXPECT_EQ(draft(" \n", kind, none, true, berlin), Result{Problem::noTitle});
    }
    EXPECT_EQ(draft("Call Ann at 5pm", Kind::reminder, day, false, berlin),
              reminder("Call Ann at 5pm", wall(10), false));
    EXPECT_EQ(draft("Call Ann at 5pm", Kind::event, day, false, berlin),
              event("Call Ann at 5pm", wall(10), wall(10), true));
    EXPECT_EQ(draft("5pm", Kind::reminder, day, false, berlin), reminder("5pm", wall(10), false));
}

TEST_F(QuickEntryDraft, TimesOnADayWithAClockChange) {
    // 29 March 2026: Berlin's clocks go from 02:00 straight to 03:00.
    Date change = wall(29, 12);
    EXPECT_EQ(draft("Night shift 2:30", Kind::reminder, change, true, berlin),
              reminder("Night shift", Date{1'774'746'000}, true))
        << "02:30 does not exist; the next time that does is 03:00";
    // The range crosses the skipped hour. The expected end minus start is 5400 seconds, so the
    // duration is measured in real time and not in wall-clock difference.
    EXPECT_EQ(draft("Walk 1:30-4:00", Kind::event, change, true, berlin),
              event("Walk", Date{1'774'744'200}, Date{1'774'749'600}, false))
        << "01:30 CET to 04:00 CEST, one and a half hours";
    // 25 October 2026: 02:00 to 03:00 happens twice; the first 02:30 is taken.
    EXPECT_EQ(moment(wall(25, 0, 0, 10), 2, 30, berlin), Date{1'792'888'200});
    EXPECT_EQ(moment(wall(25, 0, 0, 10), 5, 0, berlin), wall(25, 5, 0, 10));
}

// Kind maps to and from lower-case names, and unknown text gives an empty optional. allKinds lists
// reminder before event.
TEST(QuickEntryKinds, RawValues) {
    EXPECT_EQ(enumText(Kind::event), "event");
    EXPECT_EQ(enumFromText<Kind>("reminder"), Kind::reminder);
    EXPECT_EQ(enumFromText<Kind>("task"), none);
    EXPECT_EQ(allKinds, (std::array{Kind::reminder, Kind::event}));
}

} // namespace

TEST(QuickEntryLongLines, AreReadWhole) {
    // A pasted page: the search runs once along the line, without deep backtracking.
    std::string line;
    // Each repeat holds prefixed numbers without minutes or a meridiem, none of which is a time,
    // so only a trailing "call 5pm" can match.
    for (int i = 0; i < 20000; ++i)
        line += "at 9 в 1 ב-7 ";
    // The title is the trimmed run of repeats followed by " call", showing that inner spacing is
    // kept and only the final 5pm is removed. Without it, the whole trimmed line is the title.
    EXPECT_EQ(parse(line + "call 5pm"),
              (Parsed{std::string(ulmar::text::trimmed(line)) + " call", Clock{17, 0}, none}));
    EXPECT_EQ(parse(line).title, std::string(ulmar::text::trimmed(line)));
}

TEST(QuickEntryThreads, ShareThePatterns) {
    // Each thread parses its own line over and over with the one pair of compiled patterns.
    const std::pair<std::string, Parsed> lines[] = {
        {"Call Ann at 5pm", {"Call Ann", Clock{17, 0}, none}},
        {"עד 17:00 לסיים", {"לסיים", Clock{17, 0}, none}},
        {"Встреча в 15:00", {"Встреча", Clock{15, 0}, none}},
        {"Lunch 12-1pm", {"Lunch", Clock{12, 0}, Clock{13, 0}}},
    };
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (const auto& [line, expected] : lines)
        threads.emplace_back([&, line = line, expected = expected] {
            for (int i = 0; i < 300; ++i)
                if (parse(line) != expected) ++wrong;
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}
