/*
 * Tests RevurActivities, a store of activities kept in one JSON file and changed through start,
 * update and finish. Each of these returns either the changed RevurActivity or a Refusal. The
 * Activities fixture puts the file in a temporary folder and reads it back raw through ids(), so
 * tests can see records that load hides. The tests cover cleaning of text, parsing of durations,
 * bounds on lifetimes, a cap of 20 entries, dropping of expired entries on the next write, the
 * lock file beside the store, and 16 processes starting at once without losing a write.
 */
#include "BrennCore/Notices/RevurActivities.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sys/stat.h>

using namespace ulmar;
using RevurActivities::Outcome;
using RevurActivities::Refusal;
using State = RevurActivity::State;

namespace {

const Date now{1'800'000'000};

class Activities : public ::testing::Test {
protected:
    test::TempFolder tmp;
    // fileURL takes the folder. The data file (revur-activities.json) and revur-activities.lock
    // both live inside it.
    std::filesystem::path file = RevurActivities::fileURL(tmp / "store");

    RevurActivity started(const std::string& id, Date at = now, std::optional<double> life = {},
                          std::optional<std::int64_t> percent = {}) {
        // The request fields run id, title, detail, percent, lifetime. A refusal fails the test
        // here, and std::get then throws.
        auto outcome = RevurActivities::start({id, "Title " + id, {}, percent, life}, at, file);
        EXPECT_TRUE(std::holds_alternative<RevurActivity>(outcome)) << id;
        return std::get<RevurActivity>(outcome);
    }
    std::vector<std::string> ids() {
        std::vector<std::string> result;
        // The raw file is decoded with no expiry filter. A missing or undecodable file gives an
        // empty list.
        for (const auto& a :
             RevurActivities::coder.decode<std::vector<RevurActivity>>(test::readText(file))
                 .value_or(std::vector<RevurActivity>{}))
            result.push_back(a.id);
        return result;
    }
};

} // namespace

TEST(ActivityText, Cleaning) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"Build", "Build"},
        {"  \t Build \t ", "Build"},
        {"line\nbreak", "line break"},
        {"a\u200Db\u200Fc", "a b c"}, // zero-width joiner and a direction mark
        {"\u2068name\u2069", "name"}, // isolates at the ends become trimmed spaces
        {std::string("nul\0byte", 8), "nul byte"},
        {"\xFFok", "\uFFFDok"},
        {"\u00A0padded\u00A0", "padded"}, // no-break spaces are horizontal space
        {" \n ", ""},
    };
    // Cleaning trims the ends, turns line breaks, format characters, NUL and no-break spaces into
    // spaces, and replaces invalid UTF-8 with U+FFFD.
    for (const auto& c : cases)
        EXPECT_EQ(RevurActivities::clean(c.in), c.out) << c.in;

    std::string long_(130, 'x');
    // The limit is 120: 130 letters are cut to 120.
    EXPECT_EQ(RevurActivities::clean(long_), std::string(120, 'x'));
    // 119 letters and then a flag of two code points: the cut keeps whole characters.
    std::string flag = "\U0001F1E9\U0001F1EA";
    // The limit counts characters, not code points. 119 letters plus the two-point flag make 120,
    // so the flag stays whole and "zz" is dropped.
    EXPECT_EQ(RevurActivities::clean(std::string(119, 'a') + flag + "zz"),
              std::string(119, 'a') + flag);
    // A joiner inside an emoji sequence is a format character too: it becomes a space.
    EXPECT_EQ(RevurActivities::clean("\U0001F468\u200D\U0001F469"), "\U0001F468 \U0001F469");
    // A cut that leaves a trailing space keeps it: nothing is trimmed after the cut.
    EXPECT_EQ(RevurActivities::clean(std::string(119, 'b') + " tail"), std::string(119, 'b') + " ");
}

TEST(ActivityText, Durations) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"90s", 90},   {"5m", 300},  {"2h", 7200}, {"10", 600},  {"1.5h", 5400},
        {" 5M ", 300}, {"2e1s", 20}, {".5m", 30},  {"0", {}},    {"-5m", {}},
        {"5 m", {}},   {"5x", {}},   {"m", {}},    {"", {}},     {"  ", {}},
        {"infm", {}},  {"nanh", {}}, {"5mm", {}},  {"0x10", {}}, {"1e999m", {}},
    };
    // A bare number means minutes ("10" gives 600), and the units s, m and h accept either case.
    // Zero, negative values, inner spaces, hex, inf, nan and overflow all give nullopt.
    for (const auto& c : cases)
        EXPECT_EQ(RevurActivities::parseDuration(c.text), c.seconds) << '"' << c.text << '"';
}

TEST_F(Activities, StartWritesTheFileWithSecondsSince1970) {
    // umask is pinned to 022 so the lock file's mode of 0644 checked below is predictable.
    mode_t previous = umask(022);
    // A nullopt id makes start generate 8 lowercase hex digits. A lifetime of 90 gives expires =
    // now + 90.
    auto outcome = RevurActivities::start({std::nullopt, "Build", "step 1", 40, 90}, now, file);
    umask(previous);
    ASSERT_TRUE(std::holds_alternative<RevurActivity>(outcome));
    auto activity = std::get<RevurActivity>(outcome);
    EXPECT_EQ(activity.id.size(), 8u);
    EXPECT_EQ(activity.id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(activity, (RevurActivity{activity.id, "Build", "step 1", 40, State::running, now, now,
                                       now + 90}));
    auto stored = nlohmann::json::parse(test::readText(file));
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].size(), 8u);
    // Times are stored as plain seconds since 1970.
    EXPECT_EQ(stored[0]["started"].get<double>(), 1'800'000'000);
    EXPECT_EQ(stored[0]["updated"].get<double>(), 1'800'000'000);
    EXPECT_EQ(stored[0]["expires"].get<double>(), 1'800'000'090);
    EXPECT_EQ(stored[0]["state"], "running");
    EXPECT_EQ(test::readText(file).find('\n'), std::string::npos) << "compact";
    EXPECT_EQ(
        std::get<RevurActivity>(RevurActivities::start({"b", "No detail", {}, {}, {}}, now, file))
            .detail,
        std::nullopt);
    EXPECT_EQ(nlohmann::json::parse(test::readText(file))[1].count("detail"), 0u);
    EXPECT_TRUE(std::filesystem::exists(tmp / "store/revur-activities.lock"));
    EXPECT_EQ(test::permissions(tmp / "store/revur-activities.lock"), 0644u);
}

TEST_F(Activities, RefusalsBeforeTouchingTheFile) {
    // Validation refusals come before the file is created, so neither call leaves a file.
    EXPECT_EQ(std::get<Refusal>(RevurActivities::start({"x", " \n\t", {}, {}, {}}, now, file)),
              Refusal::noTitle);
    EXPECT_EQ(std::get<Refusal>(RevurActivities::start({"x", "T", {}, 101, {}}, now, file)),
              Refusal::badPercent);
    EXPECT_FALSE(std::filesystem::exists(file));
    started("a");
    auto before = test::readText(file);
    // A percent outside 0...100 is refused on update too, and the file stays byte for byte the
    // same.
    for (std::int64_t bad : {101, -1})
        EXPECT_EQ(std::get<Refusal>(RevurActivities::update("a", {{}, {}, bad, {}}, now, file)),
                  Refusal::badPercent);
    EXPECT_EQ(test::readText(file), before);
    for (std::int64_t good : {0, 100})
        EXPECT_EQ(
            std::get<RevurActivity>(RevurActivities::update("a", {{}, {}, good, {}}, now, file))
                .percent,
            good);
}

TEST_F(Activities, RestartingKeepsOneAtTheEndAndTheCapDropsTheOldest) {
    started("a");
    started("b");
    // Restarting "a" removes its old entry and appends it, giving b then a. The next 19 starts
    // make 21 entries. The cap of 20 then drops the first in the file, "b", even though it still
    // runs.
    started("a", now + 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"b", "a"}));
    for (int i = 0; i < 19; ++i)
        started("n" + std::to_string(i));
    auto list = ids();
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front(), "a") << "b, the first in the file, made room although it runs";
    EXPECT_EQ(list.back(), "n18");
}

TEST_F(Activities, LifetimesAreBounded) {
    // Lifetimes are clamped to 60...86400 seconds, and none gives 1800.
    EXPECT_EQ(started("short", now, 10).expires, now + 60);
    EXPECT_EQ(started("long", now, 2 * 86400).expires, now + 86400);
    EXPECT_EQ(started("default").expires, now + 1800);
    started("six", now - 100, 600);
    // The update fields run title, detail, percent. A blank title cleans to empty and keeps the
    // old one. The stored lifetime of 600 is applied again from the update time, so expires = now
    // + 600.
    auto updated = RevurActivities::update("six", {"  ", "step 2", {}, {}}, now, file);
    auto activity = std::get<RevurActivity>(updated);
    EXPECT_EQ(activity.expires, now + 600) << "an update keeps the previous lifetime";
    EXPECT_EQ(activity.title, "Title six") << "an empty title leaves the title";
    EXPECT_EQ(activity.detail, "step 2");
    EXPECT_EQ(activity.started, now - 100);
    EXPECT_EQ(activity.updated, now);
}

TEST_F(Activities, FinishingSetsTheStateAndTheFinalPercent) {
    started("done", now, {}, 40);
    started("failed", now, {}, 40);
    started("plain");
    // Finishing without failure forces percent to 100, and the activity lingers 600 seconds: now +
    // 5 + 600.
    auto done = std::get<RevurActivity>(RevurActivities::finish("done", false, {}, now + 5, file));
    EXPECT_EQ(done.state, State::done);
    EXPECT_EQ(done.percent, 100);
    EXPECT_EQ(done.expires, now + 605);
    auto failed =
        std::get<RevurActivity>(RevurActivities::finish("failed", true, "exit\t1", now, file));
    EXPECT_EQ(failed.state, State::failed);
    EXPECT_EQ(failed.percent, 40);
    EXPECT_EQ(failed.detail, "exit 1");
    EXPECT_EQ(
        std::get<RevurActivity>(RevurActivities::finish("plain", false, {}, now, file)).percent,
        std::nullopt);
    // A finished activity counts as unknown to both finish and update.
    EXPECT_EQ(std::get<Refusal>(RevurActivities::finish("done", false, {}, now, file)),
              Refusal::unknown);
    EXPECT_EQ(std::get<Refusal>(RevurActivities::update("failed", {}, now, file)),
              Refusal::unknown);
}

TEST_F(Activities, ExpiredActivitiesAreUnknownAndLeaveTheFile) {
    // "old" expires at now - 2000 + 1800 = now - 200. It was still live when "new" was written, so
    // both stay in the file until the next change.
    started("old", now - 2000);
    started("new", now - 1000);
    EXPECT_EQ(ids(), (std::vector<std::string>{"old", "new"})) << "still in the file";
    EXPECT_EQ(std::get<Refusal>(RevurActivities::update("old", {}, now, file)), Refusal::unknown);
    // The update at now writes the file back without the expired "old", even though the update
    // itself is refused.
    EXPECT_EQ(ids(), std::vector<std::string>{"new"}) << "a refused change still rewrites";
}

TEST_F(Activities, IdentifiersAreCleanedOnStartOnly) {
    // start trims the id, but update and finish match the exact string given.
    EXPECT_EQ(started(" spaced ").id, "spaced");
    EXPECT_EQ(std::get<Refusal>(RevurActivities::update(" spaced ", {}, now, file)),
              Refusal::unknown);
    EXPECT_EQ(std::get<Refusal>(RevurActivities::finish(" spaced ", false, {}, now, file)),
              Refusal::unknown);
    EXPECT_TRUE(std::holds_alternative<RevurActivity>(
        RevurActivities::finish("spaced", false, {}, now, file)));
}

TEST_F(Activities, LoadShowsTheLiveOnesNewestFirst) {
    EXPECT_TRUE(RevurActivities::load(now, file).empty());
    started("first", now - 10);
    started("second", now - 10);
    started("newest", now);
    // Started at now - 4000 with the default 1800 seconds, it has already expired, so load leaves
    // it out.
    started("expired", now - 4000);
    auto list = RevurActivities::load(now, file);
    ASSERT_EQ(list.size(), 3u);
    // load sorts by start time, newest first. A stable sort keeps file order for equal starts.
    EXPECT_EQ(list[0].id, "newest");
    EXPECT_EQ(list[1].id, "first") << "equal starts keep file order";
    EXPECT_EQ(list[2].id, "second");

    // A record without the required fields makes the whole file undecodable. load then shows
    // nothing, and the next start overwrites the file.
    tmp.write("store/revur-activities.json", "[{\"id\":\"x\"}]");
    EXPECT_TRUE(RevurActivities::load(now, file).empty());
    EXPECT_TRUE(std::holds_alternative<RevurActivity>(
        RevurActivities::start({"y", "Fresh", {}, {}, {}}, now, file)));
    EXPECT_EQ(ids(), std::vector<std::string>{"y"}) << "a broken file is replaced";
}

TEST_F(Activities, AFailedWriteIsReported) {
    // The data file's place is taken by a folder: the change cannot be stored.
    std::filesystem::create_directories(file);
    std::filesystem::create_directories(file / "inside");
    EXPECT_EQ(std::get<Refusal>(RevurActivities::start({"a", "Build", {}, {}, {}}, now, file)),
              Refusal::notWritten);
    // Nothing was stored, so "a" is unknown, and the folder and its contents survive.
    EXPECT_EQ(std::get<Refusal>(RevurActivities::update("a", {}, now, file)), Refusal::unknown);
    EXPECT_TRUE(std::filesystem::is_directory(file / "inside"));
}

TEST_F(Activities, ProcessesStartingAtOnceLoseNothing) {
    constexpr int count = 16;
    // 16 children each restart their own id five times. With 16 ids under the cap of 20, a lost
    // read-modify-write would show up as a missing id or a title other than "Job 4".
    auto statuses = test::runInChildrenAtOnce(count, [&](int index) {
        for (int round = 0; round < 5; ++round) {
            auto outcome = RevurActivities::start(
                {"p" + std::to_string(index), "Job " + std::to_string(round), {}, {}, {}}, now,
                file);
            if (!std::holds_alternative<RevurActivity>(outcome)) return 1;
        }
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(count, 0));
    auto list = ids();
    EXPECT_EQ(list.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(),
              static_cast<std::size_t>(count));
    for (const auto& a : RevurActivities::load(now, file))
        EXPECT_EQ(a.title, "Job 4") << a.id;
}
