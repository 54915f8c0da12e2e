/*
 * Checks the on-disk dev-watch records. Each test writes a record through JobQueue::coder,
 * BrennStore or raw JSON in a temp folder, then reads it back through the type's own reader and
 * checks its freshness window against one fixed instant. A missing file, an unknown enum value or
 * a missing required field all read as nothing rather than a partial record. The last tests cover
 * pure helpers: overload levels, the fallback for localised reasons, and record identities.
 */
#include "BrennCore/DevWatch/GitHubChecks.h"
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/DevWatch/MacsBeacon.h"
#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "BrennCore/Queue/JobQueue.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace {

// Every age check is measured from this fixed instant, so the results do not depend on the wall
// clock.
const Date now{1'800'000'000};

} // namespace

TEST(SimHealth, ReadAndTheNotRespondingTest) {
    test::TempFolder tmp;
    auto file = SimHealth::fileURL(tmp.path());
    EXPECT_FALSE(SimHealth::read(file));
    SimHealth health;
    health.state = SimHealth::State::notResponding;
    // This check is 599 s old. The next lines show isNotResponding holds at now and fails one
    // second later, so the state only counts while it is under 600 s old.
    health.checked = now - 599;
    health.devices["ABC"] = {"iPhone 15", 2, true, now - 100, now, {}, {}};
    tmp.write("sim-health.json", *JobQueue::coder.encode(health));
    auto read = SimHealth::read(file);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, health);
    EXPECT_TRUE(read->isNotResponding(now));
    EXPECT_FALSE(read->isNotResponding(now + 1));
    // A state other than notResponding never counts, however fresh the check.
    health.state = SimHealth::State::unavailable;
    EXPECT_FALSE(health.isNotResponding(now));
    EXPECT_EQ(SimHealth{}.checked, Date::distantPast());
    // This JSON is valid apart from lacking "devices", so read must reject it instead of
    // defaulting the map.
    tmp.write("sim-health.json", R"({"state":"ok","checked":1,"misses":0})");
    EXPECT_FALSE(SimHealth::read(file)) << "devices is required";
}

TEST(SimLedger, FreshForSixtySeconds) {
    test::TempFolder tmp;
    auto file = SimLedger::fileURL(tmp.path());
    EXPECT_FALSE(SimLedger::read(now, file));
    SimLedger ledger;
    ledger.devices["ABC"] = {"ABC", "iPhone 15", true, 812, now, now, false, 1 << 20, {}};
    // The ledger is exactly 60 s old. read at now returns it, read at now + 1 (61 s) returns
    // nothing, and load ignores age entirely.
    ledger.updated = now - 60;
    tmp.write("simulators.json", *JobQueue::coder.encode(ledger));
    EXPECT_EQ(SimLedger::read(now, file), ledger);
    EXPECT_FALSE(SimLedger::read(now + 1, file));
    EXPECT_TRUE(SimLedger::load(file));
    EXPECT_TRUE(ledger.devices["ABC"].aiOutsideJob());
    // The encoded ledger has no "owners" key anywhere in the file.
    EXPECT_EQ(test::readText(file).find("owners"), std::string::npos);
}

TEST(TestFlightWatches, LoadKeepsTheLiveOnesAndRemoveRewrites) {
    test::TempFolder tmp;
    auto file = TestFlightWatches::fileURL(tmp.path());
    using State = TestFlightWatch::State;
    // Watches a and e end after now, and b, c and d have ended. load keeps a, c and e. c is ready
    // and its last stamp is 899 s old. It drops b, which is still waiting past its end, and d,
    // which failed 900 s ago.
    std::vector<TestFlightWatch> watches{
        {"a", "A", now - 100, now + 1, State::waiting, {}, {}, {}, {}},
        {"b", "B", now - 100, now - 1, State::waiting, {}, {}, {}, {}},
        {"c", "C", now - 2000, now - 1, State::ready, "1.0", "3", now - 10, now - 899},
        {"d", "D", now - 2000, now - 1, State::failed, {}, {}, {}, now - 900},
        {"e", "E", now - 100, now + 100, State::processing, {}, {}, {}, {}},
    };
    BrennStore::writeJSON(watches, file);
    auto live = TestFlightWatches::load(now, file);
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0].bundleID, "a");
    EXPECT_EQ(live[1].bundleID, "c");
    // remove rewrites the file without "a" and also drops what load would discard, leaving c and
    // e.
    TestFlightWatches::remove("a", now, file);
    auto stored = BrennStore::readJSON<std::vector<TestFlightWatch>>(file);
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 2u) << "removal also clears expired watches";
    EXPECT_EQ((*stored)[0].bundleID, "c");
    // A single unknown state ("lost") makes the whole list read as empty.
    tmp.write("testflight-watch.json",
              R"([{"bundleID":"x","name":"X","since":"2027-01-15T08:00:00Z",)"
              R"("until":"2027-01-15T09:00:00Z","state":"lost"}])");
    EXPECT_TRUE(TestFlightWatches::load(now, file).empty());
}

TEST(MacsBeacon, ReadsACurrentStateOnly) {
    test::TempFolder tmp;
    auto file = MacsBeacon::fileURL(tmp.path());
    MacsBeacon::Mac mac{"m1",         "Studio",     true, std::nullopt, {"ok"},
                        std::nullopt, std::nullopt, 2,    std::nullopt, std::nullopt};
    // As the expected text shows, write sorts keys and leaves out every nullopt field.
    MacsBeacon::write({now, {mac}}, file);
    EXPECT_EQ(test::readText(file),
              R"({"at":"2027-01-15T08:00:00Z","macs":[{"aiTasks":2,"id":"m1","name":"Studio",)"
              R"("reachable":true,"reasons":["ok"]}]})");
    // A beacon is current from 5 s before its stamp to just under 120 s after it: 119 passes, 120
    // fails, −5 passes, −6 fails.
    EXPECT_TRUE(MacsBeacon::read(now + 119, file));
    EXPECT_FALSE(MacsBeacon::read(now + 120, file));
    EXPECT_TRUE(MacsBeacon::read(now - 5, file));
    EXPECT_FALSE(MacsBeacon::read(now - 6, file));
    tmp.write("macs-state.json",
              R"({"at":"2027-01-15T08:00:00Z","macs":[{"id":"m1","name":"S","reachable":true,)"
              R"("reasons":[]}]})");
    EXPECT_FALSE(MacsBeacon::read(now, file)) << "aiTasks is required";
}

TEST(MacsBeacon, LevelsAndReasons) {
    // The reason list is {"en"} and a second list is present but empty, not nullopt. The asserts
    // below show "ru" resolves to that empty list, while "he" and "ru-RU" fall back to {"en"}.
    MacsBeacon::Mac mac{
        "m1", "Studio", true, std::nullopt, {"en"}, std::vector<std::string>{}, std::nullopt,
        0,    {},       {}};
    EXPECT_FALSE(mac.isOverloaded());
    // Only these exact lowercase levels count, so "Critical" does not.
    for (const char* level : {"overloaded", "critical"}) {
        mac.level = level;
        EXPECT_TRUE(mac.isOverloaded());
    }
    for (const char* level : {"busy", "ok", "Critical"}) {
        mac.level = level;
        EXPECT_FALSE(mac.isOverloaded());
    }
    EXPECT_TRUE(mac.reasonsFor("ru").empty()) << "a present but empty list does not fall back";
    EXPECT_EQ(mac.reasonsFor("he"), std::vector<std::string>{"en"});
    EXPECT_EQ(mac.reasonsFor("ru-RU"), std::vector<std::string>{"en"});
}

TEST(DevWatchRecords, Identities) {
    // The id joins the first two fields with a slash.
    EXPECT_EQ((ListeningPort{5173, 812, "node", "vite", true}).id(), "5173/812");
    PullRequestCheck check{"me/app", 12, "Fix", "https://github.com/me/app/pull/12",
                           PullRequestCheck::State::failed};
    // A check's id is its repository and number joined by '#'.
    EXPECT_EQ(check.id(), "me/app#12");
    auto text = BrennStore::coder.encode(check);
    EXPECT_EQ(BrennStore::coder.decode<PullRequestCheck>(*text), check);
    // "green" is not a State value, so the whole decode fails.
    EXPECT_FALSE(BrennStore::coder.decode<PullRequestCheck>(
        R"({"repository":"r","number":1,"title":"t","url":"u","state":"green"})"));
    // A default Reading equals an empty list with both optionals unset.
    EXPECT_EQ(GitHubChecks::Reading{}, (GitHubChecks::Reading{{}, std::nullopt, std::nullopt}));
}
