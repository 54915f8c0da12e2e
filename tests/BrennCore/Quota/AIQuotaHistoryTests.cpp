/*
 * Tests the quota history: append turns a provider's reading into one point per window key and
 * writes the history file, load reads the file back, series picks one key's points in time order,
 * and forecast projects from those points whether the quota lasts until the window's reset. File
 * tests share one file in a fresh temporary folder, so each append sees what earlier appends
 * wrote. Dates are moved by adding seconds. The forecast cases pass their points directly and use
 * no file.
 */
#include "BrennCore/Quota/AIQuotaHistory.h"

#include "BrennCore/Store/BrennStore.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Kind = AIQuota::Window::Kind;
using Window = AIQuota::Window;
using Provider = AIQuota::Provider;
using AIQuotaHistory::Forecast;
using AIQuotaHistory::Point;

namespace {

// Dereferences the parse result unchecked, so callers must pass a valid ISO 8601 string.
Date at(const char* iso) {
    return *parseIso8601(iso);
}

// Puts the reading date in the third slot and no error in the fourth, so the provider counts as
// read successfully; the id defaults to "claude".
Provider reading(std::vector<Window> windows, Date readAt, const char* id = "claude") {
    return Provider{id, std::move(windows), readAt, std::nullopt, readAt};
}

// Each test gets a new temporary folder, so the history file starts absent.
struct History : ::testing::Test {
    test::TempFolder tmp;
    std::filesystem::path file = AIQuotaHistory::fileURL(tmp.path());
};

} // namespace

TEST_F(History, AppendsEachReadingOnce) {
    Date t = at("2026-03-10T10:00:00Z");
    Window five(Kind::fiveHour, std::nullopt, 80, at("2026-03-10T15:00:00Z"));
    Window week(Kind::week, std::nullopt, 60, std::nullopt);
    Window fiveAgain(Kind::fiveHour, std::nullopt, 10, std::nullopt);
    AIQuotaHistory::append(reading({five, week, fiveAgain}, t), t, file);
    AIQuotaHistory::append(reading({five, week}, t), t + 60, file); // same readAt: nothing
    auto points = AIQuotaHistory::load(file);
    ASSERT_EQ(points.size(), 2u) << "the second window of one key finds the point just added";
    // Keys join the provider id and window kind with "|" and end in a third part, empty for these
    // windows.
    EXPECT_EQ(points[0], (Point{"claude|fiveHour|", t, 80, at("2026-03-10T15:00:00Z")}));
    EXPECT_EQ(points[1], (Point{"claude|week|", t, 60, std::nullopt}));

    // Failed or never-read providers add nothing and leave the file as it is.
    std::string before = test::readText(file);
    // Dated t + 120, this reading would otherwise be new, so only the error keeps it out.
    Provider failed = reading({five}, t + 120);
    failed.error = "claude exited 1";
    AIQuotaHistory::append(failed, t + 120, file);
    // The third slot is empty, so there is no reading date and nothing is recorded even though a
    // window is present.
    AIQuotaHistory::append(Provider{"claude", {five}, std::nullopt, std::nullopt, t}, t, file);
    EXPECT_EQ(test::readText(file), before);

    // The committed form of the file: sorted keys, whole seconds, no absent reset.
    EXPECT_EQ(test::readText(file), test::readText(ULMAR_FIXTURES_DIR "/quota/quota-history.json"));
}

TEST_F(History, PrunesAfterEightDaysAndWritesOnlyOnChange) {
    Date t = at("2026-03-10T10:00:00Z");
    Window five(Kind::fiveHour, std::nullopt, 80, std::nullopt);
    AIQuotaHistory::append(reading({five}, t), t, file);
    AIQuotaHistory::append(reading({five}, t + 3600, "codex"), t + 3600, file);
    // A provider without windows adds nothing but still drops the old point.
    Date later = t + AIQuotaHistory::keep;
    AIQuotaHistory::append(reading({}, later), later, file);
    auto points = AIQuotaHistory::load(file);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].key, "codex|fiveHour|");

    // Nothing added and nothing dropped: the file is not rewritten (its extra space stays).
    tmp.write("quota-history.json", test::readText(file) + " ");
    AIQuotaHistory::append(reading({}, later), later, file);
    // The trailing space survives only if append leaves the file untouched.
    EXPECT_EQ(test::readText(file).back(), ' ');

    // An undecodable file reads as empty and is replaced by the new points.
    tmp.write("quota-history.json", R"([{"key":"x"}])");
    // A point with only a key does not decode, and load returns no points at all rather than a
    // partial list.
    EXPECT_TRUE(AIQuotaHistory::load(file).empty());
    AIQuotaHistory::append(reading({five}, later), later, file);
    EXPECT_EQ(AIQuotaHistory::load(file).size(), 1u);
}

// A clock set back must not leave future-dated points blocking every later reading.
TEST_F(History, PointsFromAClockSetBackGoStale) {
    Date t = at("2026-03-10T10:00:00Z");
    Window five(Kind::fiveHour, std::nullopt, 80, at("2026-03-10T15:00:00Z"));
    // Two days ahead of the clock stands for a reading made before the clock was set back.
    Date future = t + 2 * 86400;
    AIQuotaHistory::append(reading({five}, future), future, file);
    // Appending at t discards the future-dated point, so this reading is recorded instead of being
    // blocked by it.
    AIQuotaHistory::append(reading({five}, t), t, file);
    auto points = AIQuotaHistory::load(file);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].at, t);

    // A little ahead of the clock is kept and still counts as this reading.
    AIQuotaHistory::append(reading({five}, t + 30), t, file);
    EXPECT_EQ(AIQuotaHistory::load(file).size(), 2u);
    // The reading at t + 20 is not later than the stored t + 30 point, so it is taken as the same
    // reading and skipped.
    AIQuotaHistory::append(reading({five}, t + 20), t + 25, file);
    EXPECT_EQ(AIQuotaHistory::load(file).size(), 2u);
    // A reading dated well past the clock is not recorded at all.
    AIQuotaHistory::append(reading({five}, t + 3600), t + 26, file);
    EXPECT_EQ(AIQuotaHistory::load(file).size(), 2u);
}

// series matches the key exactly, leaving out "claude|week|Opus" and other providers, and sorts by
// time: the point at t (4) comes before t + 20 (1).
TEST(AIQuotaHistory, SeriesKeepsOneKeyInTimeOrder) {
    Date t = at("2026-03-10T10:00:00Z");
    std::vector<Point> points{{"claude|week|", t + 20, 1, {}},
                              {"claude|week|Opus", t + 5, 2, {}},
                              {"codex|week|", t, 3, {}},
                              {"claude|week|", t, 4, {}},
                              {"claude|fiveHour|", t, 5, {}}};
    auto series = AIQuotaHistory::series("claude|week|", points);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].remaining, 4);
    EXPECT_EQ(series[1].remaining, 1);
}

// forecast builds the key from the provider id and window kind; the run-out time is projected from
// the last point, not from the window's own remaining count.
TEST(AIQuotaHistory, Forecasts) {
    Date reset = at("2026-03-10T15:00:00Z");
    // Every point from this helper has the five-hour key; the week cases write their own.
    auto point = [&](const char* time, std::int64_t left, std::optional<Date> resets) {
        return Point{"claude|fiveHour|", at(time), left, resets};
    };
    Window five(Kind::fiveHour, std::nullopt, 70, reset);
    Window week(Kind::week, std::nullopt, 70, reset);
    struct Case {
        const char* name;
        Window window;
        std::vector<Point> points;
        const char* now;
        std::optional<Forecast> expected;
    };
    // Worked numbers: 80 to 40 over 30 minutes is 80 per hour, so the 40 left at 12:30 runs out at
    // 13:00, before the 15:00 reset. 80 to 70 is 20 per hour, so 70 lasts 3.5 hours, past the
    // reset. With 2 left the run-out falls about 46 seconds after 12:30, before now, so now is
    // returned.
    const Case cases[] = {
        {"lasts",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 70, reset)},
         "2026-03-10T12:40:00Z",
         Forecast::lasts()},
        {"runs out",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 40, reset)},
         "2026-03-10T12:40:00Z",
         Forecast::runsOut(at("2026-03-10T13:00:00Z"))},
        {"run-out already past gives now",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 2, reset)},
         "2026-03-10T12:40:00Z",
         Forecast::runsOut(at("2026-03-10T12:40:00Z"))},
        {"points of another period",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset + 600), point("2026-03-10T12:30:00Z", 40, {})},
         "2026-03-10T12:40:00Z",
         std::nullopt},
        {"a period within ten minutes",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset + 599),
          point("2026-03-10T12:30:00Z", 40, reset - 599)},
         "2026-03-10T12:40:00Z",
         Forecast::runsOut(at("2026-03-10T13:00:00Z"))},
        {"an hour old",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 40, reset)},
         "2026-03-10T13:30:00Z",
         std::nullopt},
        {"under twenty minutes",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:19:59Z", 40, reset)},
         "2026-03-10T12:40:00Z",
         std::nullopt},
        {"a drop of one",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 79, reset)},
         "2026-03-10T12:40:00Z",
         std::nullopt},
        {"a rise",
         five,
         {point("2026-03-10T12:00:00Z", 40, reset), point("2026-03-10T12:30:00Z", 80, reset)},
         "2026-03-10T12:40:00Z",
         std::nullopt},
        {"a week needs two hours",
         week,
         {{"claude|week|", at("2026-03-10T11:00:00Z"), 80, reset},
          {"claude|week|", at("2026-03-10T12:59:00Z"), 40, reset}},
         "2026-03-10T13:00:00Z",
         std::nullopt},
        {"a week with two hours",
         week,
         {{"claude|week|", at("2026-03-10T11:00:00Z"), 80, reset},
          {"claude|week|", at("2026-03-10T13:00:00Z"), 60, reset}},
         "2026-03-10T13:00:00Z",
         Forecast::lasts()}, // 60 points last until 19:00
        {"no reset",
         Window(Kind::fiveHour, std::nullopt, 70, std::nullopt),
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 40, reset)},
         "2026-03-10T12:40:00Z",
         std::nullopt},
        {"reset passed",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 40, reset)},
         "2026-03-10T15:00:00Z",
         std::nullopt},
        {"a last point from a clock set back",
         five,
         {point("2026-03-10T12:00:00Z", 80, reset), point("2026-03-10T12:30:00Z", 40, reset),
          point("2026-03-10T14:00:00Z", 10, reset)},
         "2026-03-10T12:40:00Z",
         Forecast::runsOut(at("2026-03-10T13:00:00Z"))},
    };
    // The cases set the bounds. A five-hour span of 19:59 or a week span of 1:59 gives nothing,
    // while 30 minutes or two hours do. A last point an hour before now gives nothing, as do a
    // drop of one, a rise, a window without reset, or now at the reset. Point resets within 599
    // seconds of the window's reset count, but a gap of 600 does not. A point after now is
    // ignored.
    for (const auto& c : cases)
        EXPECT_EQ(AIQuotaHistory::forecast(c.window, "claude", c.points, at(c.now)), c.expected)
            << c.name;
}
