#include "Platform/CalendarStore.h"

#include "Platform/Calendar.h"
#include "Support/ScopedEnv.h"
#include "Support/TempFolder.h"
#include "Support/TestBus.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <gtest/gtest.h>
#include <mutex>

namespace ulmar::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;
using P = CalendarStore::Participation;

// 2026-03-28 00:00 in Berlin; the clocks go forward the next night.
constexpr double saturday = 1774652400;
constexpr double hour = 3600;

std::string vevent(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n" + body +
           "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

class IcsFolder : public ::testing::Test {
protected:
    TempFolder root;
    ScopedEnv zone{"TZ", "Europe/Berlin"};
    void SetUp() override { tzset(); }
    void TearDown() override { tzset(); }

    std::unique_ptr<CalendarStore> store() {
        return icsFolderStore(root / "calendars", {"Me@Example.org"});
    }
    std::vector<CalendarStore::Event> read(double from = saturday,
                                           double to = saturday + 47 * hour) {
        return store()->events(from, to, {"ics:work"});
    }
    std::vector<CalendarStore::Event> sorted(std::vector<CalendarStore::Event> events) {
        std::sort(events.begin(), events.end(),
                  [](const auto& a, const auto& b) { return a.start < b.start; });
        return events;
    }
};

TEST_F(IcsFolder, CalendarsAreSubfoldersWithTheirNamesAndColours) {
    root.write("calendars/work/displayname", "Work\n");
    root.write("calendars/work/color", "#3465A4\n");
    root.write("calendars/home/color", "blue");
    root.write("calendars/.hidden/x.ics", "");
    auto store = this->store();
    EXPECT_EQ(store->access(), CalendarStore::Access::granted);
    auto calendars = store->calendars();
    ASSERT_EQ(calendars.size(), 2u);
    EXPECT_EQ(calendars[0].id, "ics:home");
    EXPECT_EQ(calendars[0].title, "home");
    EXPECT_EQ(calendars[0].colour, std::nullopt);
    EXPECT_EQ(calendars[1].title, "Work");
    EXPECT_EQ(calendars[1].source, "calendars");
    ASSERT_TRUE(calendars[1].colour);
    EXPECT_NEAR(calendars[1].colour->blue, 0xa4 / 255.0, 1e-9);

    EXPECT_EQ(icsFolderStore(root / "none", {})->access(), CalendarStore::Access::refused);
}

TEST_F(IcsFolder, RepeatsAreExpandedWithExceptionsAndMovedOccurrences) {
    root.write("calendars/work/standup.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:standup\r\n"
               "SUMMARY:Standup\r\nDTSTART;TZID=Europe/Berlin:20260320T093000\r\n"
               "DTEND;TZID=Europe/Berlin:20260320T094500\r\nRRULE:FREQ=DAILY\r\n"
               "EXDATE;TZID=Europe/Berlin:20260330T093000\r\nEND:VEVENT\r\n"
               "BEGIN:VEVENT\r\nUID:standup\r\nSUMMARY:Standup (moved)\r\n"
               "RECURRENCE-ID;TZID=Europe/Berlin:20260329T093000\r\n"
               "DTSTART;TZID=Europe/Berlin:20260329T110000\r\n"
               "DTEND;TZID=Europe/Berlin:20260329T111500\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    auto events = sorted(read(saturday, saturday + 71 * hour));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, "Standup");
    EXPECT_EQ(events[0].start, saturday + 9.5 * hour);
    EXPECT_EQ(events[0].end, saturday + 9.75 * hour);
    // Sunday after the change to summer time: 11:00 CEST.
    EXPECT_EQ(events[1].title, "Standup (moved)");
    EXPECT_EQ(events[1].start, saturday + 24 * hour + 10 * hour);
    EXPECT_EQ(events[1].occurrence, saturday + 24 * hour + 8.5 * hour);
}

TEST_F(IcsFolder, WallClockTimesAllDayEventsAndMeetingsOverMidnight) {
    root.write("calendars/work/a.ics",
               vevent("UID:a\r\nSUMMARY:Trip\r\nDTSTART;VALUE=DATE:20260328\r\n"
                      "DTEND;VALUE=DATE:20260329\r\n"));
    root.write("calendars/work/b.ics",
               vevent("UID:b\r\nSUMMARY:Floating\r\nDTSTART:20260328T140000\r\nDURATION:PT1H\r\n"));
    root.write("calendars/work/c.ics",
               vevent("UID:c\r\nSUMMARY:Late\r\nDTSTART:20260327T223000Z\r\n"
                      "DTEND:20260327T233000Z\r\n"));
    root.write("calendars/work/d.ics",
               vevent("UID:d\r\nSUMMARY:Last week\r\nDTSTART:20260320T100000Z\r\n"
                      "DTEND:20260320T110000Z\r\n"));
    auto events = sorted(read());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].title, "Late"); // 23:30 on Friday to 00:30 on Saturday
    EXPECT_EQ(events[1].title, "Trip");
    EXPECT_TRUE(events[1].allDay);
    EXPECT_EQ(events[1].start, saturday);
    EXPECT_EQ(events[1].end, saturday + 24 * hour);
    EXPECT_EQ(events[2].start, saturday + 14 * hour);
    EXPECT_EQ(events[2].end, saturday + 15 * hour);
}

TEST_F(IcsFolder, StatusTextsAndTheUsersAnswer) {
    root.write("calendars/work/a.ics",
               vevent("UID:a\r\nSUMMARY:Call\r\nDTSTART:20260328T100000Z\r\n"
                      "DTEND:20260328T110000Z\r\nURL:https://meet.example/x\r\n"
                      "DESCRIPTION:Notes\r\nSTATUS:CANCELLED\r\n"
                      "ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@example.org\r\n"
                      "ATTENDEE;PARTSTAT=DECLINED:mailto:me@example.org\r\n"
                      "ATTENDEE:mailto:other@example.org\r\n"));
    auto events = read();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_TRUE(event.cancelled);
    EXPECT_EQ(event.url, "https://meet.example/x");
    EXPECT_EQ(event.location, std::nullopt);
    EXPECT_EQ(event.notes, "Notes");
    ASSERT_EQ(event.attendees.size(), 3u);
    EXPECT_EQ(event.attendees[1], (CalendarStore::Attendee{true, P::declined}));
    EXPECT_EQ(event.attendees[2], (CalendarStore::Attendee{false, P::pending}));
}

TEST_F(IcsFolder, DamagedAndHostileFilesAreSkipped) {
    root.write("calendars/work/broken.ics", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:x\r\n");
    root.write("calendars/work/nul.ics", std::string("BEGIN:VCALENDAR\0", 16));
    root.write("calendars/work/secondly.ics",
               vevent("UID:s\r\nDTSTART:19700101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n"));
    fs::create_directories(root / "calendars" / "work" / "folder.ics");
    root.write("calendars/work/ok.ics",
               vevent("UID:ok\r\nDTSTART:20260328T100000Z\r\nDTEND:20260328T110000Z\r\n"));
    auto events = read();
    auto ok = std::count_if(events.begin(), events.end(),
                            [](const auto& e) { return e.identifier == "ok"; });
    EXPECT_EQ(ok, 1);
    EXPECT_TRUE(std::none_of(events.begin(), events.end(),
                             [](const auto& e) { return e.identifier == "s"; }));
}

TEST(CalendarColours, HexTexts) {
    EXPECT_EQ(parseHexColour("#ff0000"), (CalendarStore::Colour{1, 0, 0}));
    EXPECT_EQ(parseHexColour(" #00FF00ff "), (CalendarStore::Colour{0, 1, 0}));
    EXPECT_EQ(parseHexColour("#fff"), std::nullopt);
    EXPECT_EQ(parseHexColour("red"), std::nullopt);
    EXPECT_EQ(parseHexColour("#gg0000"), std::nullopt);
}

TEST(SystemCalendar, ZoneNameOfTheSystem) {
    TempFolder etc;
    ScopedEnv tz("TZ", std::nullopt);
    EXPECT_EQ(Calendar::systemZoneName(etc.path().string()), std::nullopt);
    etc.write("timezone", "Europe/Vienna\n");
    EXPECT_EQ(Calendar::systemZoneName(etc.path().string()), "Europe/Vienna");
    fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", etc / "localtime");
    EXPECT_EQ(Calendar::systemZoneName(etc.path().string()), "Asia/Tokyo");
    ScopedEnv set("TZ", ":Europe/Berlin");
    EXPECT_EQ(Calendar::systemZoneName(etc.path().string()), "Europe/Berlin");
}

TEST(SystemCalendar, StartOfADay) {
    Calendar berlin("Europe/Berlin");
    EXPECT_EQ(berlin.startOfDay(saturday + 23.9 * hour), saturday);
    // Sunday has 23 hours there.
    EXPECT_EQ(berlin.startOfDay(saturday + 24 * hour + 22.5 * hour), saturday + 24 * hour);
    EXPECT_EQ(berlin.addingDays(saturday, 2), saturday + 47 * hour);
}

TEST(FolderWatch, ReportsChangedNames) {
    TempFolder folder;
    std::mutex mutex;
    std::vector<std::string> names;
    std::condition_variable seen;
    FolderWatch watch(folder.path(), [&](std::string name) {
        std::lock_guard lock(mutex);
        names.push_back(name);
        seen.notify_all();
    });
    ASSERT_TRUE(watch.watching());
    folder.write("localtime", "x");
    std::unique_lock lock(mutex);
    EXPECT_TRUE(seen.wait_for(lock, std::chrono::seconds(5), [&] {
        return std::find(names.begin(), names.end(), "localtime") != names.end();
    }));
}

} // namespace
} // namespace ulmar::platform
