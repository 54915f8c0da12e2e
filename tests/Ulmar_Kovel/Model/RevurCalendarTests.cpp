/*
 * Tests RevurCalendar against a FakeCalendarStore whose shared State records how many stores were
 * made, each query's span and calendars, and the store's change callback. The fixture pins TZ to
 * Europe/Berlin and gives the calendar a ManualExecutor for the main thread. Notices from the
 * store or the zone watcher therefore wait until runUntilIdle. The tests cover how long a read is
 * kept, the two-day window, which calendars are asked, and how store events become agenda events.
 * They also cover how refused access, stop and a zone change clear what was kept.
 */
#include "Ulmar_Kovel/Model/RevurCalendar.h"

#include "Platform/Fakes/FakeCalendarStore.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace ulmar {
namespace {

namespace fs = std::filesystem;
using platform::CalendarStore;
using platform::FakeCalendarStore;
using P = CalendarStore::Participation;

// 2026-03-28 12:00 in Berlin, the day before the clocks go forward.
constexpr double saturdayNoon = 1774695600;

class RevurCalendarTest : public ::testing::Test {
protected:
    // Declared before calendar, so TZ is already set when the calendar is constructed, since
    // members initialise in declaration order.
    test::ScopedEnv zone{"TZ", "Europe/Berlin"};
    FakeCalendarStore::State state;
    ManualExecutor main;
    // Every store the calendar makes shares state, so made and queries add up across stores.
    RevurCalendar calendar{[this] { return std::make_unique<FakeCalendarStore>(state); }, main,
                           "/nonexistent-etc"};

    CalendarStore::Event meeting(const char* id, double start, double length = 1800) {
        CalendarStore::Event event;
        event.identifier = id;
        event.title = std::string("Meeting ") + id;
        event.start = start;
        event.end = start + length;
        // occurrence equals start, so the agenda id is built from the start time.
        event.occurrence = start;
        return event;
    }

    void addCalendar(const char* id, bool birthdays = false) {
        state.calendars.push_back(
            {id, std::string("Calendar ") + id, "Account", std::nullopt, birthdays});
    }
};

TEST_F(RevurCalendarTest, KeptForLessThan900SecondsWithinADay) {
    addCalendar("work");
    state.events.push_back({"work", meeting("a", saturdayNoon)});
    auto first = calendar.read({}, Date{saturdayNoon - 3600});
    ASSERT_EQ(first.size(), 1u);
    // 899 seconds later, the kept answer is returned without a new query. At 900 seconds it asks
    // again.
    EXPECT_EQ(calendar.read({}, Date{saturdayNoon - 3600 + 899}), first);
    EXPECT_EQ(state.queries, 1);
    calendar.read({}, Date{saturdayNoon - 3600 + 900});
    EXPECT_EQ(state.queries, 2);
}

TEST_F(RevurCalendarTest, ANewDayAsksAgainAndMovesTheWindow) {
    addCalendar("work");
    double lateFriday = saturdayNoon - 12 * 3600 - 120; // Friday 23:58
    calendar.read({}, Date{lateFriday});
    ASSERT_TRUE(state.lastSpan);
    double fridayStart = state.lastSpan->first;
    // The window starts at Friday midnight: lateFriday plus 120 seconds, minus one day.
    EXPECT_EQ(fridayStart, lateFriday + 120 - 86400);
    calendar.read({}, Date{lateFriday + 130}); // Saturday 00:00:10
    // Only 130 seconds later, but the day changed, so the kept answer is not used and the window
    // moves one day on.
    EXPECT_EQ(state.queries, 2);
    EXPECT_EQ(state.lastSpan->first, fridayStart + 86400);
}

TEST_F(RevurCalendarTest, TheWindowIsTwoCalendarDaysAcrossADaylightSavingChange) {
    addCalendar("work");
    calendar.read({}, Date{saturdayNoon});
    ASSERT_TRUE(state.lastSpan);
    // Saturday 00:00 to Monday 00:00 in Berlin: Sunday has 23 hours.
    EXPECT_EQ(state.lastSpan->first, saturdayNoon - 12 * 3600);
    EXPECT_EQ(state.lastSpan->second - state.lastSpan->first, 47 * 3600);
}

TEST_F(RevurCalendarTest, ExcludedAndBirthdayCalendarsGiveNoEvents) {
    addCalendar("work");
    addCalendar("birthdays", true);
    state.events.push_back({"work", meeting("a", saturdayNoon)});
    state.events.push_back({"birthdays", meeting("b", saturdayNoon)});
    auto events = calendar.read({}, Date{saturdayNoon});
    // The birthday calendar is left out of the query itself, not just filtered from its events.
    EXPECT_EQ(state.lastCalendars, std::vector<std::string>{"work"});
    ASSERT_EQ(events.size(), 1u);

    calendar.forget();
    // With work excluded and birthday calendars skipped, no calendar is left. The read returns
    // empty without querying yet still records its time.
    EXPECT_TRUE(calendar.read({"work"}, Date{saturdayNoon + 1}).empty());
    EXPECT_EQ(state.queries, 1); // nothing left to ask
    EXPECT_EQ(calendar.readAt(), Date{saturdayNoon + 1});
    EXPECT_TRUE(calendar.read({"work"}, Date{saturdayNoon + 2}).empty());

    auto rows = calendar.calendars();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, "work");
    // A calendar without its own colour is shown in grey, and the birthday calendar is not listed.
    EXPECT_EQ(rows[0].colour, RevurCalendar::grey);
}

TEST_F(RevurCalendarTest, CalendarsSortBySourceThenTitle) {
    state.calendars = {{"3", "b", "Work", std::nullopt, false},
                       {"1", "z", "Home", CalendarStore::Colour{1, 0, 0}, false},
                       {"2", "a", "Work", std::nullopt, false}};
    auto rows = calendar.calendars();
    std::vector<std::string> ids;
    for (const auto& row : rows)
        ids.push_back(row.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(rows[0].colour, (CalendarStore::Colour{1, 0, 0}));
}

TEST_F(RevurCalendarTest, EventsBecomeAgendaEvents) {
    auto plain = meeting("x", 1000.9, 60);
    plain.occurrence = 1000.9;
    plain.url = "https://meet.example/abc";
    plain.notes = "Agenda";
    plain.colour = CalendarStore::Colour{0.2, 0.4, 0.6};
    auto event = RevurCalendar::agendaEvent(plain);
    ASSERT_TRUE(event);
    // The id joins identifier and occurrence with the fraction cut off, so 1000.9 becomes 1000.
    EXPECT_EQ(event->id, "x:1000");
    // texts holds the url, then the notes.
    EXPECT_EQ(event->texts, (std::vector<std::string>{"https://meet.example/abc", "Agenda"}));
    EXPECT_EQ(event->red, 0.2);
    EXPECT_FALSE(event->declined || event->tentative);

    CalendarStore::Event anonymous;
    anonymous.start = -1.5; // before 1970: cut toward zero
    anonymous.end = 10;
    EXPECT_EQ(RevurCalendar::agendaEvent(anonymous)->id, ":-1");
    EXPECT_EQ(RevurCalendar::agendaEvent(anonymous)->red, 0.5); // no colour: grey
    auto titled = anonymous;
    titled.title = "Standup";
    titled.occurrence = 7200;
    // With no identifier, the title stands in for it.
    EXPECT_EQ(RevurCalendar::agendaEvent(titled)->id, "Standup:7200");

    auto cancelled = plain;
    cancelled.cancelled = true;
    // A cancelled event, or one with no end, gives no agenda event.
    EXPECT_FALSE(RevurCalendar::agendaEvent(cancelled));
    auto noEnd = plain;
    noEnd.end.reset();
    EXPECT_FALSE(RevurCalendar::agendaEvent(noEnd));
}

TEST_F(RevurCalendarTest, TheUsersAnswer) {
    struct Case {
        std::vector<CalendarStore::Attendee> attendees;
        bool declined, tentative;
    };
    // Only attendees flagged as the user count, and only the first of them. Pending and tentative
    // both read as tentative.
    const Case cases[] = {
        {{}, false, false},
        {{{false, P::declined}}, false, false}, // someone else declined
        {{{false, P::accepted}, {true, P::declined}}, true, false},
        {{{true, P::pending}}, false, true},
        {{{true, P::tentative}}, false, true},
        {{{true, P::accepted}, {true, P::declined}}, false, false}, // the first one counts
    };
    for (const auto& c : cases) {
        auto item = meeting("a", 0);
        item.attendees = c.attendees;
        auto event = RevurCalendar::agendaEvent(item);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->declined, c.declined);
        EXPECT_EQ(event->tentative, c.tentative);
    }
}

TEST_F(RevurCalendarTest, RepeatingMeetingOccurrencesHaveTheirOwnIds) {
    addCalendar("work");
    state.events.push_back({"work", meeting("daily", saturdayNoon)});
    state.events.push_back({"work", meeting("daily", saturdayNoon + 86400 - 3600)});
    // A meeting that runs over midnight is read like any other.
    state.events.push_back({"work", meeting("late", saturdayNoon + 11 * 3600, 7200)});
    auto events = calendar.read({}, Date{saturdayNoon});
    ASSERT_EQ(events.size(), 3u);
    // Both occurrences share an identifier but differ in occurrence, so their ids differ.
    EXPECT_NE(events[0].id, events[1].id);
    EXPECT_EQ(events[2].end - events[2].start, 7200);
}

TEST_F(RevurCalendarTest, RevokedAccessReadsEmptyAndKeepsTheLastAnswer) {
    addCalendar("work");
    state.events.push_back({"work", meeting("a", saturdayNoon)});
    calendar.read({}, Date{saturdayNoon});
    state.access = CalendarStore::Access::refused;
    // With access refused, the read returns empty while kept still holds the last good answer and
    // calendars lists none.
    EXPECT_TRUE(calendar.read({}, Date{saturdayNoon + 10}).empty());
    EXPECT_EQ(calendar.kept().size(), 1u);
    EXPECT_TRUE(calendar.calendars().empty());
    EXPECT_EQ(calendar.access(), RevurCalendar::Access::refused);
}

TEST_F(RevurCalendarTest, AStoreChangeMakesTheNextReadAskAgain) {
    addCalendar("work");
    calendar.read({}, Date{saturdayNoon});
    ASSERT_TRUE(state.changed);
    state.changed(); // from the store's own thread in real life
    calendar.read({}, Date{saturdayNoon + 10});
    EXPECT_EQ(state.queries, 1); // the notice waits for the main thread
    main.runUntilIdle();
    calendar.read({}, Date{saturdayNoon + 20});
    EXPECT_EQ(state.queries, 2);
}

TEST_F(RevurCalendarTest, StopDropsTheStoreAndTheAnswer) {
    addCalendar("work");
    state.events.push_back({"work", meeting("a", saturdayNoon)});
    calendar.read({}, Date{saturdayNoon});
    calendar.stop();
    // stop clears the kept answer and resets the read time but leaves readDay set. The next read
    // then makes a second store and queries it.
    EXPECT_TRUE(calendar.kept().empty());
    EXPECT_EQ(calendar.readAt(), Date::distantPast());
    EXPECT_TRUE(calendar.readDay().has_value());
    calendar.read({}, Date{saturdayNoon + 1});
    EXPECT_EQ(state.made, 2);
    EXPECT_EQ(state.queries, 2);
}

TEST_F(RevurCalendarTest, AccessAnswerArrivesOnTheMainThread) {
    addCalendar("work");
    calendar.read({}, Date{saturdayNoon});
    std::optional<RevurCalendar::Access> answer;
    calendar.accessAnswered([&](RevurCalendar::Access access) { answer = access; });
    EXPECT_FALSE(answer);
    main.runUntilIdle();
    // The answer arrives only through the executor, and readAt is reset to distantPast.
    EXPECT_EQ(answer, RevurCalendar::Access::granted);
    EXPECT_EQ(calendar.readAt(), Date::distantPast());
}

TEST(RevurCalendarZone, AReplacedZoneLinkForgetsTheAnswerAndTakesTheNewZone) {
    // With TZ unset, the zone comes from the localtime link in the temporary etc folder.
    test::ScopedEnv zone("TZ", std::nullopt);
    test::TempFolder etc;
    fs::create_symlink("/usr/share/zoneinfo/Europe/Berlin", etc / "localtime");
    FakeCalendarStore::State state;
    state.calendars.push_back({"work", "Work", "", std::nullopt, false});
    ManualExecutor main;
    RevurCalendar calendar([&] { return std::make_unique<FakeCalendarStore>(state); }, main,
                           etc.path().string());
    calendar.read({}, Date{saturdayNoon});
    EXPECT_EQ(state.lastSpan->first, saturdayNoon - 12 * 3600);

    fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", etc / "localtime.new");
    // Renaming over the link replaces it in one step. The watcher posts to main from its own
    // thread, so the loop waits up to 500 times 10 ms, five seconds, for that post.
    fs::rename(etc / "localtime.new", etc / "localtime");
    for (int i = 0; i < 500 && main.pending() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the watcher's own thread
    main.runUntilIdle();
    calendar.read({}, Date{saturdayNoon + 10});
    // The zone change made the kept answer stale, so a read only ten seconds later queries again.
    EXPECT_EQ(state.queries, 2);
    // Saturday 00:00 in Tokyo.
    EXPECT_EQ(state.lastSpan->first, saturdayNoon - 20 * 3600);
}

} // namespace
} // namespace ulmar
