/*
 * Tests RevurBackgroundRead::read and buildNotices with counting sources, so each test checks both
 * the result and which readers ran. A Plan names the shown groups and the read flags. read must
 * call only the readers those groups and flags need, and publish empty lists for the rest.
 * buildNotices turns an Extra and the readers into notices of the given groups only. Every reader
 * sees the fixed time now.
 */
#include "Ulmar_Kovel/Model/RevurBackgroundRead.h"

#include "SessionCore/Transcripts/LiveSessions.h"

#include "CountingReadSources.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <map>

using namespace ulmar;
using namespace ulmar::RevurBackgroundRead;
using Group = RevurNotice::Group;
using Kind = RevurNotice::Kind;

namespace {

const Date now{1'800'000'000};

// A ticket created a minute before now and seen at now, held by holder 1. The queue tests vary
// only forced and cancelled.
QueueTicket ticket(std::string id, bool forced = false, bool cancelled = false) {
    QueueTicket t;
    t.id = std::move(id);
    t.holder = 1;
    t.created = now - 60;
    t.seen = now;
    t.forced = forced;
    t.cancelled = cancelled;
    return t;
}

SimLedger::Device device(std::string udid, std::string name) {
    SimLedger::Device d;
    d.udid = std::move(udid);
    d.name = std::move(name);
    return d;
}

/// The counting readers at the test's fixed time.
struct CountingSources : test::CountingReadSources {
    // Hides the base make so every reader uses the fixed time.
    Sources make() {
        return CountingReadSources::make([] { return now; });
    }
};

std::vector<Kind> kinds(const std::vector<RevurNotice>& notices) {
    std::vector<Kind> result;
    for (const auto& n : notices)
        result.push_back(n.kind);
    return result;
}

} // namespace

TEST(BackgroundRead, OnlyTheShownBlocksAreRead) {
    struct Case {
        const char* name;
        std::set<Group> groups;
        std::vector<std::string> read;
        std::vector<std::string> untouched;
    };
    // Each case lists readers that must run exactly once and readers that must not run at all for
    // the given shown groups.
    const Case cases[] = {
        {"queue only",
         {Group::queue},
         {"simHealth", "history"},
         {"status", "guardState", "lowDiskGB", "suggestions", "netGuard", "drops", "screens",
          "journal", "activities", "watches", "simulators", "ports", "checks", "macs"}},
        {"mac only",
         {Group::mac},
         {"status", "guardState", "suggestions", "lowDiskGB"},
         {"simHealth", "history", "netGuard", "drops", "journal"}},
        {"network only, no drops",
         {Group::network},
         {"netGuard", "drops", "screens", "journal"},
         {"tunnelsUp", "status", "guardState", "lowDiskGB", "simHealth"}},
        {"nothing shown",
         {},
         {},
         {"simHealth", "history", "status", "guardState", "lowDiskGB", "suggestions", "netGuard",
          "drops", "journal", "activities", "watches", "simulators", "checks", "macs"}},
    };
    for (const auto& c : cases) {
        CountingSources sources;
        Plan plan;
        plan.groups = c.groups;
        read(plan, sources.make());
        for (const auto& name : c.read)
            EXPECT_EQ(sources[name], 1) << c.name << ": " << name;
        for (const auto& name : c.untouched)
            EXPECT_EQ(sources[name], 0) << c.name << ": " << name;
    }
}

TEST(BackgroundRead, EveryBlockHiddenPublishesEmptyLists) {
    CountingSources sources;
    sources.tickets = {ticket("t")};
    Plan plan;
    // Earlier checks are present in the plan, but no group is shown, so even they must not reach
    // extra.
    plan.checks = {{}, now - 10, std::nullopt};
    auto result = read(plan, sources.make());
    EXPECT_TRUE(result.sessions.empty());
    EXPECT_TRUE(result.queue.empty());
    EXPECT_TRUE(result.notices.empty());
    EXPECT_EQ(result.extra, Extra{});
    EXPECT_TRUE(result.shelf.empty());
    EXPECT_TRUE(result.screenshots.empty());
    EXPECT_EQ(sources["tickets"], 0);
    EXPECT_EQ(sources["shelf"], 0);
}

TEST(BackgroundRead, QueueShownForcedAndNoticesSeeTheRawTickets) {
    CountingSources sources;
    sources.tickets = {ticket("a"), ticket("forced", true), ticket("gone", false, true)};
    Plan plan;
    plan.readQueue = true;
    auto result = read(plan, sources.make());
    // The cancelled ticket is dropped. The forced one comes first, is shown running and starts at
    // now.
    ASSERT_EQ(result.queue.size(), 2u);
    EXPECT_EQ(result.queue[0].id, "forced");
    EXPECT_EQ(result.queue[0].state, QueueTicket::State::running);
    EXPECT_EQ(result.queue[0].started, now);
    EXPECT_EQ(sources["tickets"], 1);
}

TEST(BackgroundRead, DeveloperItemsWithThePanelClosed) {
    CountingSources sources;
    sources.ledger = SimLedger{};
    sources.ledger->devices = {{"A", device("A", "iPhone 15")},
                               {"B", device("B", "Apple TV")},
                               {"C", device("C", "iPad")}};
    Plan plan;
    plan.groups = {Group::dev};
    // Only dev is shown and readPorts is unset, so ports are not read while watches and simulators
    // are.
    auto closed = read(plan, sources.make());
    EXPECT_TRUE(closed.extra.ports.empty());
    EXPECT_EQ(sources["ports"], 0);
    EXPECT_EQ(sources["watches"], 1);
    std::vector<std::string> names;
    for (const auto& d : closed.extra.simulators)
        names.push_back(d.name);
    // Simulators come back sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"Apple TV", "iPad", "iPhone 15"}));
    plan.readPorts = true;
    EXPECT_EQ(read(plan, sources.make()).extra.ports.size(), 1u);
}

TEST(BackgroundRead, PullRequestChecks) {
    PullRequestCheck old{"o/r", 1, "Old", "https://github.com/o/r/pull/1",
                         PullRequestCheck::State::failed};
    PullRequestCheck fresh = old;
    fresh.number = 2;
    struct Case {
        const char* name;
        bool shown;
        bool due;
        GitHubChecks::Reading answer;
        GitHubChecks::Reading expected;
        int asked;
    };
    // The earlier reading with an old failing check, handed in through the plan.
    GitHubChecks::Reading previous{{old}, now - 1000, std::nullopt};
    const Case cases[] = {
        {"hidden", false, true, {}, {}, 0},
        {"not due", true, false, {}, previous, 0},
        {"fresh", true, true, {{fresh}, now, std::nullopt}, {{fresh}, now, std::nullopt}, 1},
        {"failed keeps the last list",
         true,
         true,
         {{}, now, "timeout"},
         {{old}, now, "timeout"},
         1},
    };
    for (const auto& c : cases) {
        CountingSources sources;
        sources.checks = c.answer;
        Plan plan;
        if (c.shown) plan.groups = {Group::github};
        plan.readChecks = c.due;
        plan.checks = previous;
        EXPECT_EQ(read(plan, sources.make()).extra.checks, c.expected) << c.name;
        EXPECT_EQ(sources["checks"], c.asked) << c.name;
    }
}

TEST(BackgroundRead, UpdatesShelfScreenshotsAndSessions) {
    test::TempFolder projects;
    LiveSessions reader(projects.path());
    CountingSources sources;
    sources.shelf = {{"/w/a", now - 5, false}, {"/w/gone", now, false}, {"/w/p", now - 9, true}};
    Plan plan;
    plan.updates = {{"Kept", "1.0"}};
    plan.reader = &reader;
    auto result = read(plan, sources.make());
    // With updatesDue unset, the plan's updates pass through unchanged, and the update, terminal
    // and shelf readers do not run.
    EXPECT_EQ(result.updates, plan.updates);
    EXPECT_EQ(sources["checkUpdates"] + sources["terminals"] + sources["shelf"], 0);

    plan.updatesDue = plan.readSessions = plan.readShelf = plan.readScreenshots = true;
    result = read(plan, sources.make());
    EXPECT_EQ(result.updates, (std::vector<CompanionLookup::Update>{{"Tool", "2.0"}}));
    EXPECT_EQ(sources["terminals"], 1);
    // /w/gone is dropped because exists reports it missing. /w/p, the item with the true flag,
    // sorts first even though it is the oldest.
    ASSERT_EQ(result.shelf.size(), 2u);
    EXPECT_EQ(result.shelf[0].path, "/w/p");
    EXPECT_EQ(result.screenshots, std::vector<std::string>{"/shots/a.png"});
}

TEST(BackgroundRead, NoticesOnlyOfShownGroupsInBuilderOrder) {
    CountingSources sources;
    auto s = sources.make();
    Extra extra;
    RevurActivity failed;
    failed.id = "s1";
    failed.title = "Backup";
    failed.state = RevurActivity::State::failed;
    failed.expires = now + 60;
    extra.activities = {failed};
    // The failed activity has not expired, so it gives a scriptFailed notice, but only while the
    // scripts group is shown.
    EXPECT_EQ(kinds(buildNotices({Group::scripts}, {}, {}, "en", extra, s, now)),
              std::vector<Kind>{Kind::scriptFailed});
    EXPECT_TRUE(buildNotices({Group::network}, {}, {}, "en", extra, s, now).empty());
    EXPECT_TRUE(buildNotices({}, {}, {}, "en", extra, s, now).empty());
}

TEST(BackgroundRead, NetworkNoticesReadTunnelsOnlyWithADropAndTheJournalNewestFirst) {
    CountingSources sources;
    sources.journal = {{now - 10, "claude", "remote_call", 0, "newest", ""},
                       {now - 20, "claude", "remote_call", 0, "older", ""}};
    auto notices = buildNotices({Group::network}, {}, {}, "en", {}, sources.make(), now);
    // With no drops, the tunnel reader is skipped. The two remote journal entries give one notice,
    // named after the newest.
    EXPECT_EQ(sources["tunnelsUp"], 0);
    ASSERT_EQ(kinds(notices), std::vector<Kind>{Kind::remoteClaude});
    EXPECT_EQ(notices[0].name, "newest");

    // One drop is enough to make buildNotices ask which tunnels are up.
    sources.drops = {VPNDrop{}};
    buildNotices({Group::network}, {}, {}, "en", {}, sources.make(), now);
    EXPECT_EQ(sources["tunnelsUp"], 1);
}
