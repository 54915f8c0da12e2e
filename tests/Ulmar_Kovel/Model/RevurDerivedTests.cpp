/*
 * Tests the pure derived views computed from a RevurState and RevurSettings: notices split into
 * blocks, the one urgent notice, sessions sorted by state and age, the two-minute just-done
 * window, which quota providers are shown, low or tightest, queue tickets split by state, whether
 * the closed panel has anything to show, and the output device battery read from a stored status
 * snapshot. Each test fills the fixture's state, or a fresh one, and calls the free functions of
 * the derived namespace directly. Settings live in a temporary defaults domain, so every test
 * starts from the same blocks and chosen providers. All times are measured from the fixed `now`.
 */
#include "Ulmar_Kovel/Model/RevurDerived.h"

#include "BrennCore/Metrics/SnapshotSamples.h"
#include "BrennCore/Store/StatusFiles.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace ulmar {
namespace {

using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;
using Group = RevurNotice::Group;
using SState = LiveProgress::State;
using namespace derived;

// One fixed moment for every helper and case, so ages such as 119 or 120 seconds come out exact.
const Date now = Date::fromSeconds1970(1'700'000'000);

// Builds a notice that is info level with an empty name unless told otherwise; tests use the name
// only to tell which notice a function returned.
RevurNotice notice(Kind kind, Level level = Level::info, std::string name = {}) {
    RevurNotice n;
    n.kind = kind;
    n.level = level;
    n.name = std::move(name);
    return n;
}

// Sets `since` to `now - secondsAgo`, so 600 gives a session that started ten minutes before `now`
// and a negative value gives one that starts in the future.
LiveProgress::Item session(std::string id, SState state, double secondsAgo) {
    LiveProgress::Item item;
    item.id = std::move(id);
    item.state = state;
    item.since = now - secondsAgo;
    return item;
}

// Reduces sessions to their ids so a whole ordering can be compared in one expectation.
std::vector<std::string> ids(const std::vector<LiveProgress::Item>& items) {
    std::vector<std::string> out;
    for (const auto& item : items)
        out.push_back(item.id);
    return out;
}

// Gives the provider one weekly window per listed remaining percentage, each resetting a day after
// `now`. With `read` false, `readAt` stays unset, which the tests treat as a provider never read.
AIQuota::Provider provider(std::string id, std::vector<std::int64_t> remaining, bool read = true) {
    AIQuota::Provider p;
    p.id = std::move(id);
    for (auto percent : remaining)
        p.windows.emplace_back(AIQuota::Window::Kind::week, std::nullopt, percent, now + 86400);
    if (read) p.readAt = now - 60;
    return p;
}

// Reduces providers to their ids so the kept order can be compared in one expectation.
std::vector<std::string> ids(const std::vector<AIQuota::Provider>& providers) {
    std::vector<std::string> out;
    for (const auto& p : providers)
        out.push_back(p.id);
    return out;
}

// Settings in a domain of their own, with the quota block shown unless a test says otherwise.
struct DerivedTest : ::testing::Test {
    // Each test gets its own folder, so settings written by one test never reach the next.
    test::TempFolder temp;
    platform::Defaults store{"com.qorda.UlmarKovel", temp.path()};
    RevurSettings settings{store, {}};
    // Only `now` is set, in the constructor; everything else starts empty.
    RevurState state;

    DerivedTest() {
        state.now = now;
        // Both lowProviders and tightestQuota return nothing while the quota block is hidden, so
        // it is shown here by default.
        settings.setBlocks({RevurBlock::quota, RevurBlock::sessions});
        // This order does not decide the output: shownProviders keeps the order of the state's
        // providers, as ShownAndLowProviders checks.
        settings.setProviders({"claude", "codex", "agy"});
    }
};

// An empty state yields no notices in any group and no urgent notice; then, with one notice of
// every kind, each group must list exactly its kinds, in allCases order.
TEST_F(DerivedTest, EveryKindListsUnderItsOneGroup) {
    const std::map<Group, std::vector<Kind>> table = {
        {Group::queue, {Kind::jobSilent, Kind::simulatorsDown, Kind::jobFailed, Kind::jobLost}},
        {Group::mac,
         {Kind::overloaded, Kind::aiPaused, Kind::aiSlowed, Kind::quitProposal, Kind::lowDisk,
          Kind::upsOnBattery, Kind::batteryLow, Kind::deviceLow, Kind::diskHealth, Kind::hot,
          Kind::update}},
        {Group::network,
         {Kind::internetDown, Kind::backupLink, Kind::guardPaused, Kind::vpnDropped,
          Kind::screenViewed, Kind::remoteClaude}},
        {Group::scripts, {Kind::scriptFailed}},
        {Group::dev, {Kind::buildReady, Kind::buildFailed}},
        {Group::github, {Kind::checksFailed}},
        {Group::macs, {Kind::macOverloaded}},
    };
    for (const auto& [group, kinds] : table)
        EXPECT_TRUE(notices(state, group).empty()) << enumText(group);
    EXPECT_FALSE(urgentNotice(state));

    // Every kind once, in the order of the cases; each block gets its kinds in that order.
    for (Kind kind : RevurNotice::allCases)
        state.notices.push_back(notice(kind));
    // Adding up the group sizes and comparing against allCases proves no kind is dropped or listed
    // under two groups.
    std::size_t listed = 0;
    for (const auto& [group, kinds] : table) {
        std::vector<Kind> got;
        for (const auto& n : notices(state, group))
            got.push_back(n.kind);
        EXPECT_EQ(got, kinds) << enumText(group);
        listed += got.size();
    }
    EXPECT_EQ(listed, RevurNotice::allCases.size());
}

// Within a group, notices keep the state's order and are not re-sorted by kind: jobLost comes
// before jobSilent here, although allCases puts jobSilent first.
TEST_F(DerivedTest, NoticesKeepTheRankedOrder) {
    state.notices = {notice(Kind::jobLost, Level::info, "b"), notice(Kind::hot),
                     notice(Kind::jobSilent, Level::info, "a")};
    auto queue = notices(state, Group::queue);
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0].name, "b");
    EXPECT_EQ(queue[1].name, "a");
}

// Whichever warning or critical notice comes first in state order is chosen, even with a critical
// one behind it. With only info notices, a build-ready notice is chosen; otherwise there is none.
TEST_F(DerivedTest, UrgentNotice) {
    struct Case {
        const char* what;
        std::vector<RevurNotice> notices;
        std::optional<std::string> urgent; // name of the expected notice
    };
    const std::vector<Case> cases = {
        {"info only", {notice(Kind::hot, Level::info, "a")}, std::nullopt},
        {"info build ready",
         {notice(Kind::hot, Level::info, "a"), notice(Kind::buildReady, Level::info, "b")},
         "b"},
        {"warning before build ready",
         {notice(Kind::lowDisk, Level::warning, "a"), notice(Kind::buildReady, Level::info, "b")},
         "a"},
        {"first of warning and critical",
         {notice(Kind::hot, Level::info, "a"), notice(Kind::lowDisk, Level::warning, "b"),
          notice(Kind::internetDown, Level::critical, "c")},
         "b"},
        {"critical", {notice(Kind::jobFailed, Level::critical, "c")}, "c"},
    };
    for (const auto& c : cases) {
        state.notices = c.notices;
        auto got = urgentNotice(state);
        // Names are compared as optionals, so both a missing notice and a wrong one show up as a
        // mismatch.
        EXPECT_EQ(got ? std::optional(got->name) : std::nullopt, c.urgent) << c.what;
    }
}

// Waiting sessions sort oldest first, while working and done sessions sort newest first; 09:55 is
// 900 s before `now`, so it leads the waiting list.
TEST_F(DerivedTest, SessionSorts) {
    // Started waiting at 10:00, 10:05 and 09:55 (seconds before a 10:10 `now`).
    for (SState s : {SState::waiting, SState::working, SState::done}) {
        state.sessions.push_back(session("10:00", s, 600));
        state.sessions.push_back(session("10:05", s, 300));
        state.sessions.push_back(session("09:55", s, 900));
    }
    EXPECT_EQ(ids(waiting(state)), (std::vector<std::string>{"09:55", "10:00", "10:05"}));
    EXPECT_EQ(ids(working(state)), (std::vector<std::string>{"10:05", "10:00", "09:55"}));
    EXPECT_EQ(ids(done(state)), (std::vector<std::string>{"10:05", "10:00", "09:55"}));

    // Equal `since` keeps the published order, in both directions.
    state.sessions = {session("a", SState::waiting, 60), session("b", SState::working, 60),
                      session("c", SState::waiting, 60), session("d", SState::working, 60)};
    // Sessions with equal `since` keep their published order in both sort directions, so the sort
    // is stable.
    EXPECT_EQ(ids(waiting(state)), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(ids(working(state)), (std::vector<std::string>{"b", "d"}));
    EXPECT_TRUE(done(state).empty());
}

TEST_F(DerivedTest, JustDoneAtItsBoundary) {
    struct Case {
        const char* what;
        std::vector<LiveProgress::Item> sessions;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"119 s", {session("a", SState::done, 119)}, "a"},
        {"exactly 120 s", {session("a", SState::done, 120)}, std::nullopt},
        {"120.5 s", {session("a", SState::done, 120.5)}, std::nullopt},
        {"in the future", {session("a", SState::done, -30)}, "a"},
        {"newer of two",
         {session("old", SState::done, 100), session("new", SState::done, 10)},
         "new"},
        {"working is not done", {session("a", SState::working, 5)}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        state.sessions = c.sessions;
        auto got = justDone(state);
        EXPECT_EQ(got ? std::optional(got->id) : std::nullopt, c.expected) << c.what;
    }
}

// Shown providers are the chosen ones in state order, the unread one included. Low means a window
// below the low percent; with the default, 19 is low and 20 is not.
TEST_F(DerivedTest, ShownAndLowProviders) {
    state.quota.providers = {provider("codex", {19}), provider("claude", {20, 50}),
                             provider("agy", {}, false), provider("other", {1})};
    EXPECT_EQ(ids(shownProviders(state, settings)),
              (std::vector<std::string>{"codex", "claude", "agy"}));
    // 19 is low, 20 is not, never read counts as 100; unchosen "other" never counts.
    EXPECT_EQ(ids(lowProviders(state, settings)), (std::vector<std::string>{"codex"}));

    // With the threshold at 21, the 20 in the second provider's first window is now low, so a
    // provider is low when any one of its windows is below the threshold.
    settings.setLowPercent(21);
    EXPECT_EQ(ids(lowProviders(state, settings)), (std::vector<std::string>{"codex", "claude"}));

    settings.setProviders({"claude"});
    EXPECT_EQ(ids(shownProviders(state, settings)), (std::vector<std::string>{"claude"}));

    // Hiding the quota block empties the low list but leaves the shown list as it was.
    settings.setBlocks({RevurBlock::sessions});
    EXPECT_TRUE(lowProviders(state, settings).empty());
    EXPECT_EQ(ids(shownProviders(state, settings)), (std::vector<std::string>{"claude"}));

    // With no providers chosen, nothing is shown, low or tightest, even with the quota block
    // visible.
    settings.setBlocks({RevurBlock::quota});
    settings.setProviders({});
    EXPECT_TRUE(shownProviders(state, settings).empty());
    EXPECT_TRUE(lowProviders(state, settings).empty());
    EXPECT_FALSE(tightestQuota(state, settings));
}

// The tightest quota is the smallest remaining window among read, chosen providers; on a tie the
// earlier provider in state order wins. Unread and unchosen providers are skipped.
TEST_F(DerivedTest, TightestQuota) {
    struct Case {
        const char* what;
        std::vector<AIQuota::Provider> providers;
        std::optional<std::pair<std::string, std::int64_t>> expected;
    };
    const std::vector<Case> cases = {
        {"tie goes to the first",
         {provider("codex", {12}), provider("claude", {40, 12})},
         std::pair<std::string, std::int64_t>{"codex", 12}},
        {"least wins",
         {provider("codex", {30}), provider("claude", {40, 11})},
         std::pair<std::string, std::int64_t>{"claude", 11}},
        {"never read is left out",
         {provider("claude", {}, false), provider("agy", {90})},
         std::pair<std::string, std::int64_t>{"agy", 90}},
        {"unchosen is left out",
         {provider("other", {1}), provider("agy", {90})},
         std::pair<std::string, std::int64_t>{"agy", 90}},
        {"nothing read", {provider("claude", {}, false)}, std::nullopt},
    };
    for (const auto& c : cases) {
        state.quota.providers = c.providers;
        auto got = tightestQuota(state, settings);
        std::optional<std::pair<std::string, std::int64_t>> pair;
        // The result is collapsed to a provider id and remaining pair so it can be compared with
        // the expected optional.
        if (got) pair = std::pair{got->provider.id, got->window.remaining};
        EXPECT_EQ(pair, c.expected) << c.what;
    }
    // Even a 3% window yields nothing once the quota block is hidden.
    state.quota.providers = {provider("codex", {3})};
    settings.setBlocks({RevurBlock::sessions});
    EXPECT_FALSE(tightestQuota(state, settings));
}

// Running and waiting tickets are filtered by state, and each list keeps the queue's order.
TEST_F(DerivedTest, RunningAndWaitingTicketsKeepQueueOrder) {
    auto ticket = [](std::string id, QueueTicket::State s) {
        QueueTicket t;
        t.id = std::move(id);
        t.state = s;
        return t;
    };
    state.queue = {
        ticket("w1", QueueTicket::State::waiting), ticket("r1", QueueTicket::State::running),
        ticket("w2", QueueTicket::State::waiting), ticket("r2", QueueTicket::State::running)};
    auto idsOf = [](const std::vector<QueueTicket>& tickets) {
        std::vector<std::string> out;
        for (const auto& t : tickets)
            out.push_back(t.id);
        return out;
    };
    EXPECT_EQ(idsOf(runningTickets(state)), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(idsOf(waitingTickets(state)), (std::vector<std::string>{"w1", "w2"}));
}

// Each case sets one thing on an otherwise empty state. Waiting sessions and finished timers count
// however old they are, a done session counts only inside the just-done window, and info notices
// count only when they report a finished build.
TEST_F(DerivedTest, ClosedHasContent) {
    struct Case {
        const char* what;
        std::function<void(RevurState&)> set;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"nothing", [](RevurState&) {}, false},
        {"caps lock", [](RevurState& s) { s.caps = true; }, true},
        {"a pending request", [](RevurState& s) { s.asks.emplace_back(); }, true},
        {"a waiting session",
         [](RevurState& s) { s.sessions.push_back(session("a", SState::waiting, 9000)); }, true},
        {"low quota", [](RevurState& s) { s.quota.providers = {provider("claude", {5})}; }, true},
        {"quota not low", [](RevurState& s) { s.quota.providers = {provider("claude", {50})}; },
         false},
        {"restored",
         [](RevurState& s) {
             s.restored = RevurRestored{"claude", now + 600};
         },
         true},
        {"just done", [](RevurState& s) { s.sessions.push_back(session("a", SState::done, 119)); },
         true},
        {"done long ago",
         [](RevurState& s) { s.sessions.push_back(session("a", SState::done, 120)); }, false},
        {"working", [](RevurState& s) { s.sessions.push_back(session("a", SState::working, 1)); },
         false},
        {"urgent notice",
         [](RevurState& s) { s.notices.push_back(notice(Kind::hot, Level::warning)); }, true},
        {"info build ready", [](RevurState& s) { s.notices.push_back(notice(Kind::buildReady)); },
         true},
        {"info notice", [](RevurState& s) { s.notices.push_back(notice(Kind::hot)); }, false},
        {"meeting soon", [](RevurState& s) { s.agenda.soon = AgendaEvent{}; }, true},
        {"timer", [](RevurState& s) { s.timer = RevurTimer(RevurTimer::Kind::plain, 5, now); },
         true},
        {"timer done",
         [](RevurState& s) { s.timerDone = RevurTimer(RevurTimer::Kind::plain, 5, now - 400); },
         true},
        {"queue only",
         [](RevurState& s) {
             s.queue.emplace_back();
             s.queue.back().state = QueueTicket::State::running;
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh state for each case, with only `now` set, keeps one case's data out of the next.
        RevurState s;
        s.now = now;
        c.set(s);
        EXPECT_EQ(closedHasContent(s, settings), c.expected) << c.what;
    }

    // Low quota gives no content while the quota block is hidden.
    settings.setBlocks({RevurBlock::sessions});
    state.quota.providers = {provider("claude", {5})};
    EXPECT_FALSE(closedHasContent(state, settings));
}

// The battery is taken from the snapshot's device list by the current output's name, and only for
// a Bluetooth output. `left` wins over `percent` when present, so 35 is expected rather than 80.
// The name match is case-sensitive, the first device of the name wins, and a snapshot more than
// 120 s old is ignored.
TEST_F(DerivedTest, OutputBatteryComesFromAFreshSnapshotForBluetoothOnly) {
    auto store = temp.path() / "store";
    // The manual clock supplies the moment against which the snapshot's age is judged.
    ManualClock clock(now);
    const std::uint32_t blue = platform::AudioSystem::bluetooth;
    // Any transport other than Bluetooth stands for a wired output here.
    const std::uint32_t wired = 0;
    auto battery = [](std::string name, std::optional<std::int64_t> percent,
                      std::optional<std::int64_t> left = std::nullopt) {
        DeviceBattery b;
        b.name = std::move(name);
        b.percent = percent;
        b.left = left;
        return b;
    };
    struct Case {
        const char* what;
        std::uint32_t transport;
        std::optional<std::uint32_t> output;
        std::optional<std::vector<DeviceBattery>> devices; // nothing: no snapshot at all
        double snapshotAge;
        std::optional<std::int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"bluetooth", blue, 7, std::vector{battery("Buds", 80, 35)}, 10, 35},
        {"first of the name", blue, 7, std::vector{battery("Buds", 50), battery("Buds", 10)}, 10,
         50},
        {"at 120 s", blue, 7, std::vector{battery("Buds", 80)}, 120, 80},
        {"older than 120 s", blue, 7, std::vector{battery("Buds", 80)}, 121, std::nullopt},
        {"wired output", wired, 7, std::vector{battery("Buds", 80)}, 10, std::nullopt},
        {"no output", blue, std::nullopt, std::vector{battery("Buds", 80)}, 10, std::nullopt},
        {"output not listed", blue, 8, std::vector{battery("Buds", 80)}, 10, std::nullopt},
        {"other name", blue, 7, std::vector{battery("buds", 80)}, 10, std::nullopt},
        {"no snapshot", blue, 7, std::nullopt, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        // Clearing the store between cases makes the "no snapshot" case really find none.
        std::filesystem::remove_all(store);
        if (c.devices) {
            // The snapshot is stamped `snapshotAge` seconds before `now`, so 120 is still accepted
            // and 121 is not.
            auto snapshot = test::minimalSnapshot(now - c.snapshotAge);
            snapshot.extras.emplace();
            snapshot.extras->devices = c.devices;
            BrennStore::writeStatus(snapshot, store);
        }
        // The only listed output has id 7 and name Buds, so an output id of 8 matches no listed
        // device.
        state.sound.outputs = {AudioDevice{7, "Buds", true, false, c.transport}};
        state.sound.output = c.output;
        EXPECT_EQ(audioDeviceBattery(state, store, clock), c.expected) << c.what;
    }
}

} // namespace
} // namespace ulmar
