/*
 * Tests the Evolution-backed CalendarStore. One test builds a private home with a source file and
 * an iCalendar file, starts a private session bus and reads calendars and events through the real
 * data server. The other test checks that an unreachable bus gives refused access and empty
 * results. The environment must be in place before TestBus starts, because the servers the bus
 * activates inherit it. The first test skips instead of failing when the server is missing or does
 * not start.
 */
#include "Platform/CalendarStore.h"

#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <algorithm>
#include <ctime>
#include <gtest/gtest.h>

namespace ulmar::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

constexpr const char* registryProgram = "/usr/libexec/evolution-source-registry";
constexpr const char* factoryProgram = "/usr/libexec/evolution-calendar-factory";

// A real data server on a private bus, with a home of its own: a local calendar holding a
// meeting that repeats every day, one occurrence declined by the user.
TEST(EvolutionStore, ReadsALocalCalendarThroughTheDataServer) {
    if (!fs::exists(registryProgram) || !fs::exists(factoryProgram))
        GTEST_SKIP() << "the Evolution data server is not installed (scripts/install-deps)";
    test::TempFolder home;
    // Each ScopedEnv restores its variable when the test ends; the XDG paths all point into the
    // temporary home, so the server sees only the files written below.
    ScopedEnv homeVariable("HOME", home.path().string());
    ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    ScopedEnv data("XDG_DATA_HOME", (home / "data").string());
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
    ScopedEnv settings("GSETTINGS_BACKEND", "memory");
    // With TZ set to UTC, the expected starts are plain second offsets from the constant; tzset
    // makes the C library reread TZ.
    ScopedEnv zone("TZ", "UTC");
    tzset();
    // The calendar's id, revur-test, is taken from this file name, and the test later looks it up
    // by that id; the colour #ff8000 is expected back as Colour{1, 128/255, 0}.
    home.write("config/evolution/sources/revur-test.source",
               "[Data Source]\nDisplayName=Revur Test\nEnabled=true\nParent=local-stub\n\n"
               "[Calendar]\nBackendName=local\nColor=#ff8000\nSelected=true\n");
    // A daily 09:00–09:30 UTC event with five occurrences, and a single 12:00 event marked
    // cancelled.
    home.write("data/evolution/calendar/revur-test/calendar.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
               "BEGIN:VEVENT\r\nUID:daily-sync\r\nSUMMARY:Daily sync\r\n"
               "DTSTART:20260328T090000Z\r\nDTEND:20260328T093000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n"
               "LOCATION:Room 1\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:cancelled\r\nSUMMARY:Called off\r\nSTATUS:CANCELLED\r\n"
               "DTSTART:20260328T120000Z\r\nDTEND:20260328T130000Z\r\nEND:VEVENT\r\n"
               "END:VCALENDAR\r\n");
    test::TestBus bus; // started after the environment: the activated servers inherit it

    auto store = evolutionStore(60);
    if (store->access() != CalendarStore::Access::granted)
        GTEST_SKIP() << "the Evolution data server did not start on the private bus here";
    auto calendars = store->calendars();
    auto ours = std::find_if(calendars.begin(), calendars.end(),
                             [](const auto& c) { return c.id == "revur-test"; });
    ASSERT_NE(ours, calendars.end());
    EXPECT_EQ(ours->title, "Revur Test");
    ASSERT_TRUE(ours->colour);
    EXPECT_EQ(*ours->colour, (CalendarStore::Colour{1, 128 / 255.0, 0}));
    EXPECT_FALSE(ours->birthdays);

    const double saturday = 1774656000; // 2026-03-28 00:00 UTC
    // A two-day window starting at the constant holds only the first two daily occurrences, at
    // 9*3600 and 86400 + 9*3600 seconds past it.
    auto events = store->events(saturday, saturday + 2 * 86400, {"revur-test"});
    // Sorting by start makes the collected starts independent of the order the server returns.
    std::sort(events.begin(), events.end(),
              [](const auto& a, const auto& b) { return a.start < b.start; });
    std::vector<double> starts;
    for (const auto& event : events)
        if (event.identifier == "daily-sync") starts.push_back(*event.start);
    EXPECT_EQ(starts, (std::vector<double>{saturday + 9 * 3600, saturday + 86400 + 9 * 3600}));
    auto first = std::find_if(events.begin(), events.end(),
                              [](const auto& e) { return e.identifier == "daily-sync"; });
    ASSERT_NE(first, events.end());
    EXPECT_EQ(first->title, "Daily sync");
    EXPECT_EQ(first->location, "Room 1");
    // 9.5 hours past midnight is the first occurrence's end, 30 minutes after its 09:00 start.
    EXPECT_EQ(first->end, saturday + 9.5 * 3600);
    // Events carry the colour of their calendar.
    EXPECT_EQ(first->colour, ours->colour);
    auto cancelled = std::find_if(events.begin(), events.end(),
                                  [](const auto& e) { return e.identifier == "cancelled"; });
    ASSERT_NE(cancelled, events.end());
    // An event with STATUS:CANCELLED is still returned, with its cancelled flag set.
    EXPECT_TRUE(cancelled->cancelled);
}

TEST(EvolutionStore, WithoutTheServerAccessIsRefused) {
    ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto store = evolutionStore(5);
    // With no bus there is no exception: access reads refused, and calendars and events come back
    // empty.
    EXPECT_EQ(store->access(), CalendarStore::Access::refused);
    EXPECT_TRUE(store->calendars().empty());
    EXPECT_TRUE(store->events(0, 86400, {"system-calendar"}).empty());
}

} // namespace
} // namespace ulmar::platform
