/*
 * Tests RevurNotices::build, which turns one Inputs record and the current moment into a list of
 * notices. Each notice has a kind, a level, a name, up to two numbers, a text and a reference.
 * Each test fills only the inputs for a few kinds, often at the edges of their time windows or
 * thresholds, and compares whole notices. The output is ordered by level, critical first, while
 * notices of one level keep the order in which build creates them. The action-log tests read
 * records back through BrennStore and rely on the log's newest-first order.
 */
#include "BrennCore/Notices/RevurNotices.h"
#include "BrennCore/Store/ActionLog.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <limits>

using namespace ulmar;
using Kind = RevurNotice::Kind;
using Level = RevurNotice::Level;
using RevurNotices::Inputs;

namespace {

// Seconds since 1970; every date below is an offset from this moment.
const Date now{1'800'000'000};

// created and seen are set a minute before now. Silent seconds and remote state stay at their
// defaults unless a test sets them.
QueueTicket ticket(std::string id, QueueTicket::State state) {
    QueueTicket t;
    t.id = id;
    t.label = "job " + id;
    t.state = state;
    t.created = t.seen = now - 60;
    return t;
}

// The record was created 100 s before it ended.
QueueRecord record(std::string id, QueueRecord::Result result, Date ended) {
    QueueRecord r;
    r.id = id;
    r.label = "job " + id;
    r.result = result;
    r.created = ended - 100;
    r.ended = ended;
    return r;
}

std::vector<Kind> kinds(const std::vector<RevurNotice>& notices) {
    std::vector<Kind> result;
    for (const auto& n : notices)
        result.push_back(n.kind);
    return result;
}

// Expects exactly one notice. On an empty list it returns a default notice, so the test goes on
// without reading past the end.
RevurNotice only(const Inputs& inputs) {
    auto notices = RevurNotices::build(inputs, now);
    EXPECT_EQ(notices.size(), 1u);
    return notices.empty() ? RevurNotice{} : notices.front();
}

} // namespace

TEST(NoticeBuilder, EmptyInputGivesNothing) {
    // Default inputs produce no notice of any kind.
    EXPECT_TRUE(RevurNotices::build(Inputs{}, now).empty());
}

TEST(NoticeBuilder, RunningTicketsGoSilentOrGetLost) {
    Inputs in;
    auto silent = ticket("a", QueueTicket::State::running);
    // 150 silent seconds make 2 whole minutes and 59 make 0, yet both tickets get a silent notice.
    silent.silentSeconds = 150;
    auto quiet = ticket("b", QueueTicket::State::running);
    quiet.silentSeconds = 59;
    quiet.remoteState = RemoteState::lost;
    auto lost = ticket("c", QueueTicket::State::running);
    // Lost remote state gives jobLost for the running tickets b and c. d is only waiting and gets
    // neither notice despite its silence and lost state.
    lost.remoteState = RemoteState::lost;
    lost.runnerName = "Studio";
    auto waitingSilent = ticket("d", QueueTicket::State::waiting);
    waitingSilent.silentSeconds = 600;
    waitingSilent.remoteState = RemoteState::lost;
    auto cancelled = ticket("e", QueueTicket::State::waiting);
    cancelled.cancelled = true;
    in.tickets = {silent, quiet, lost, waitingSilent, cancelled};

    auto notices = RevurNotices::build(in, now);
    // All silent notices come before all lost ones, each group in ticket order.
    ASSERT_EQ(kinds(notices),
              (std::vector{Kind::jobSilent, Kind::jobSilent, Kind::jobLost, Kind::jobLost}));
    // number is the whole minutes of silence and number2 is the count of waiting tickets, here
    // only d. The text is empty and the reference is the ticket id.
    EXPECT_EQ(notices[0], (RevurNotice{Kind::jobSilent, Level::warning, "job a", 2, 1, "", "a"}))
        << "the waiting count leaves the cancelled ticket out";
    EXPECT_EQ(notices[1].number, 0);
    EXPECT_EQ(notices[1].number2, 1);
    EXPECT_EQ(notices[2], (RevurNotice{Kind::jobLost, Level::warning, "job b", {}, {}, "", "b"}));
    // The runner name, when set, becomes the lost notice's text.
    EXPECT_EQ(notices[3].text, "Studio");
}

TEST(NoticeBuilder, SimulatorsDownCountsWaitingSimulatorJobsButNoCancelledOnes) {
    Inputs in;
    in.simulatorsDown = true;
    // With no tickets, the count of waiting simulator jobs is 0.
    EXPECT_EQ(only(in), (RevurNotice{Kind::simulatorsDown, Level::warning, "", 0, {}, "", ""}));

    auto needs = [](std::string id, QueueTicket::State state, std::vector<std::string> what) {
        auto t = ticket(id, state);
        t.needs = what;
        return t;
    };
    auto cancelled = needs("c", QueueTicket::State::waiting, {"simulator"});
    cancelled.cancelled = true;
    // Only a counts: b is running, d asks for "Simulator" with a capital, which does not match, e
    // needs nothing, and c is cancelled.
    in.tickets = {needs("a", QueueTicket::State::waiting, {"disk", "simulator"}),
                  needs("b", QueueTicket::State::running, {"simulator"}),
                  needs("d", QueueTicket::State::waiting, {"Simulator"}),
                  ticket("e", QueueTicket::State::waiting), cancelled};
    EXPECT_EQ(only(in).number, 1);
}

TEST(NoticeBuilder, FailedJobsWithinTheirWindow) {
    using Result = QueueRecord::Result;
    Inputs in;
    // Record ages: a is 899 s old, b 900 s, c is dated 10 s ahead, d, e and f are 10 s old, and g
    // is exactly now.
    auto withStatus = record("a", Result::timedOut, now - 899);
    withStatus.status = 137;
    in.history = {withStatus,
                  record("b", Result::failed, now - 900),
                  record("c", Result::stoppedSilent, now + 10),
                  record("d", Result::done, now - 10),
                  record("e", Result::removed, now - 10),
                  record("f", Result::gaveUp, now - 10),
                  record("g", Result::simulatorDown, now)};
    // Only a and g give notices. 900 s is already outside the window, the record dated ahead gives
    // nothing, and the done, removed and gaveUp results give nothing here.
    auto notices = RevurNotices::build(in, now);
    ASSERT_EQ(notices.size(), 2u);
    // The exit status becomes number and the result name becomes the text.
    EXPECT_EQ(notices[0],
              (RevurNotice{Kind::jobFailed, Level::warning, "job a", 137, {}, "timedOut", "a"}));
    EXPECT_EQ(notices[1].text, "simulatorDown");
    // Without a status, number stays empty.
    EXPECT_EQ(notices[1].number, std::nullopt);
}

TEST(NoticeBuilder, OverloadSlowingAndPausedTrees) {
    Inputs in;
    in.level = LoadLevel::busy;
    in.slowing = true;
    // A busy level alone gives no overload notice; slowing gives an info notice.
    EXPECT_EQ(only(in), (RevurNotice{Kind::aiSlowed, Level::info, "", {}, {}, "", ""}));

    in.level = LoadLevel::critical;
    in.reasons = {"memory pressure critical", "CPU full: 98%"};
    // Each paused tree has a pid, a name, the pids in the tree, a byte count and the pause date;
    // here the dates are 150 s ago and 30 s ahead.
    in.paused = {{812, "xcodebuild", {812, 813}, 1 << 20, now - 150},
                 {930, "node", {930}, 0, now + 30}};
    auto notices = RevurNotices::build(in, now);
    ASSERT_EQ(kinds(notices), (std::vector{Kind::overloaded, Kind::aiPaused, Kind::aiPaused}))
        << "no slowing notice while trees are paused";
    EXPECT_EQ(notices[0].level, Level::critical);
    // A critical level gives a critical notice whose text joins the reasons with a comma and a
    // space.
    EXPECT_EQ(notices[0].text, "memory pressure critical, CPU full: 98%");
    // The paused notice names the tree, counts whole minutes since the pause (150 s gives 2) and
    // refers to the root pid as text.
    EXPECT_EQ(notices[1],
              (RevurNotice{Kind::aiPaused, Level::warning, "xcodebuild", 2, {}, "", "812"}));
    EXPECT_EQ(notices[2].number, 0) << "a pause dated ahead counts as 0 minutes";

    in.level = LoadLevel::overloaded;
    in.reasons = {};
    in.paused = {};
    in.slowing = false;
    // The overloaded level gives a warning, with empty text when there are no reasons.
    EXPECT_EQ(only(in), (RevurNotice{Kind::overloaded, Level::warning, "", {}, {}, "", ""}));
}

TEST(NoticeBuilder, QuitProposalsNameWhatIsLeft) {
    auto suggestion = [](std::string id, std::vector<std::string> items,
                         std::vector<std::string> quit, std::vector<std::string> kept) {
        QuitSuggestion s;
        s.id = id;
        s.source = "guard";
        s.status = "pending";
        for (auto& name : items)
            s.items.push_back({name, "/Applications/" + name + ".app", {}, 1, 0, 0});
        s.quit = quit;
        s.kept = kept;
        return s;
    };
    Inputs in;
    auto answered = suggestion("z", {"A"}, {}, {});
    answered.status = "done";
    // x leaves nothing because its only item was kept, and z is already done, so only y gives a
    // notice.
    in.suggestions = {suggestion("x", {"A"}, {}, {"A"}),
                      suggestion("y", {"A", "B", "A"}, {"B"}, {}), answered};
    // Items neither quit nor kept are listed by name in order, duplicates included, and counted.
    // The source becomes the text and the id becomes the reference.
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::quitProposal, Level::warning, "A, A", 2, {}, "guard", "y"}));
}

TEST(NoticeBuilder, LowDiskAtItsBounds) {
    // One gibibyte; limits are given in whole GB and free space in bytes.
    constexpr std::int64_t GiB = std::int64_t{1} << 30;
    struct Case {
        std::int64_t free;
        std::int64_t limit;
        std::optional<Level> level;
        std::int64_t number;
    } cases[] = {
        {15 * GiB, 15, std::nullopt, 0},
        {15 * GiB - 1, 15, Level::warning, 14},
        {5 * GiB, 15, Level::warning, 5},
        {5 * GiB - 1, 15, Level::critical, 4},
        {0, 15, Level::critical, 0},
        {-1, 0, Level::critical, -1},
        // Limits far past any disk: the comparison must not overflow.
        {std::numeric_limits<std::int64_t>::max(), std::int64_t{1} << 33, Level::warning,
         (std::int64_t{1} << 33) - 1},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max(),
         Level::warning, (std::int64_t{1} << 33) - 1},
        {100 * GiB, std::numeric_limits<std::int64_t>::max(), Level::warning, 100},
        {GiB, std::numeric_limits<std::int64_t>::min(), std::nullopt, 0},
    };
    // Free space below the limit gives a warning, and below 5 GiB, in these cases, a critical
    // notice. The number is free space in whole GiB rounded down, so −1 byte gives −1. A limit of
    // 2^33 GiB is 2^63 bytes, one past the int64 maximum, yet the case expects a warning. A
    // negative limit gives nothing.
    for (const auto& c : cases) {
        Inputs in;
        in.freeBytes = c.free;
        in.lowDiskGB = c.limit;
        auto notices = RevurNotices::build(in, now);
        if (!c.level) {
            EXPECT_TRUE(notices.empty()) << c.free << " below " << c.limit;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u) << c.free << " below " << c.limit;
        EXPECT_EQ(notices[0], (RevurNotice{Kind::lowDisk, *c.level, "", c.number, {}, "", ""}));
    }
}

TEST(NoticeBuilder, UPSAndMacBattery) {
    Inputs in;
    PowerReading ups;
    ups.name = "Back-UPS";
    ups.percent = 80;
    ups.onBattery = false;
    in.ups = ups;
    // A UPS on mains power gives nothing.
    EXPECT_TRUE(RevurNotices::build(in, now).empty());
    in.ups->onBattery = true;
    // On battery, the UPS notice is critical, named after the UPS, with its percent as number.
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::upsOnBattery, Level::critical, "Back-UPS", 80, {}, "", ""}));
    in.ups->minutesLeft = 12;
    // Minutes left, when known, become number2.
    EXPECT_EQ(only(in).number2, 12);

    struct Case {
        std::int64_t percent;
        bool charging, onAC;
        std::optional<Level> level;
    } cases[] = {
        {20, false, false, Level::warning},  {21, false, false, std::nullopt},
        {10, false, false, Level::critical}, {5, true, false, std::nullopt},
        {5, false, true, std::nullopt},
    };
    // The Mac battery gives a warning at 20 % and a critical notice at 10 %, while 21 % gives
    // nothing. Charging or being on AC silences it even at 5 %.
    for (const auto& c : cases) {
        Inputs battery;
        // The fourth field, 42, is passed through as number2.
        battery.battery = SensorReport::Battery{c.percent, c.charging, c.onAC, 42, {}, {}, {}, {}};
        auto notices = RevurNotices::build(battery, now);
        if (!c.level) {
            EXPECT_TRUE(notices.empty()) << c.percent;
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], (RevurNotice{Kind::batteryLow, *c.level, "", c.percent, 42, "", ""}));
    }
}

TEST(NoticeBuilder, DeviceBatteriesAndDiskVerdicts) {
    Inputs in;
    // The keyboard's 3 sits in the field lowestPercent leaves out, so its level is 11 and it gives
    // nothing. The AirPods' lowest level, 10, gives a notice. The case-only device has no level.
    in.devices = {{"Keyboard", "keyboard", 11, {}, {}, 3},
                  {"AirPods", "headphones", 80, 10, 90, {}},
                  {"Case only", "other", {}, {}, {}, 1}};
    // Device notices are info, with the device kind as text.
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::deviceLow, Level::info, "AirPods", 10, {}, "headphones", ""}));

    Inputs disks;
    // Only the fourth and fifth values differ among these three drives.
    DriveHealth worn{"APPLE SSD", "S1", {}, 85, 100, 10, 0, 0, 0, 0, 0, 0, 0, true};
    DriveHealth failing{"Old SSD", {}, {}, 5, 5, 10, 0, 0, 0, 0, 0, 0, 0, true};
    DriveHealth fine{"Good SSD", "S3", {}, 5, 100, 10, 0, 0, 0, 0, 0, 0, 0, true};
    HDDHealth unknown{"u1", "Unread HDD", {}, {}, {}, {}, {}, {}, {}, {}, now, {}, {}};
    // DiskVerdict wraps either drive type; the unread HDD gives no notice.
    disks.disks = {DiskVerdict(worn), DiskVerdict(failing), DiskVerdict(fine),
                   DiskVerdict(unknown)};
    auto notices = RevurNotices::build(disks, now);
    ASSERT_EQ(notices.size(), 2u);
    // The critical disk comes first although it was listed second. A drive without a serial is
    // referred to by its name.
    EXPECT_EQ(notices[0],
              (RevurNotice{
                  Kind::diskHealth, Level::critical, "Old SSD", {}, {}, "spare", "ssd:Old SSD"}));
    // With a serial, the reference uses the serial.
    EXPECT_EQ(
        notices[1],
        (RevurNotice{Kind::diskHealth, Level::warning, "APPLE SSD", {}, {}, "wear", "ssd:S1"}));
}

TEST(NoticeBuilder, Heat) {
    struct Case {
        std::optional<double> celsius;
        std::optional<std::string> state;
        std::optional<Level> level;
        std::optional<std::int64_t> number;
    } cases[] = {
        {94.9, "nominal", std::nullopt, {}},
        {95.0, "nominal", Level::warning, 95},
        {std::nullopt, "critical", Level::critical, std::nullopt},
        {94.5, "serious", Level::warning, 95},
        {-0.5, "serious", Level::warning, -1},
        {1e300, std::nullopt, Level::warning, std::numeric_limits<std::int64_t>::max()},
        {std::nullopt, std::nullopt, std::nullopt, {}},
    };
    // A temperature of 95 °C or more, or a serious thermal state, gives a warning; a critical
    // state gives a critical notice. The number is the temperature rounded half away from zero
    // (94.5 gives 95, −0.5 gives −1) and is capped at the int64 maximum for 1e300.
    for (const auto& c : cases) {
        Inputs in;
        in.cpuMaxCelsius = c.celsius;
        in.thermalState = c.state;
        auto notices = RevurNotices::build(in, now);
        if (!c.level) {
            EXPECT_TRUE(notices.empty());
            continue;
        }
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0], (RevurNotice{Kind::hot, *c.level, "", c.number, {}, "", ""}));
    }
}

TEST(NoticeBuilder, Updates) {
    Inputs in;
    in.updates = {{"Editor", "2.1"}, {"Player", "10.0 (3)"}};
    // Each update gives one info notice, in input order, with the version as text.
    auto notices = RevurNotices::build(in, now);
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1],
              (RevurNotice{Kind::update, Level::info, "Player", {}, {}, "10.0 (3)", ""}));
}

TEST(NoticeBuilder, InternetFailoverGuard) {
    // Positional fields: the service (id, name, BSD name and two flags), enabled, metered, health
    // and usage.
    NetGuardLinkStatus ethernet{
        {"E", "Ethernet", "en0", true, false}, true, false, NetGuardHealth::down, std::nullopt};
    NetGuardLinkStatus hotspot{{"H", "iPhone", "en5", true, false},
                               true,
                               true,
                               NetGuardHealth::ok,
                               NetGuardUsage{"2027-01", 0, (5u << 20) + 7, false, {}}};
    NetGuardStatus status;
    status.enabled = true;
    status.everythingDown = true;
    status.onBackup = true;
    status.active = "H";
    status.since = now - 125;
    status.links = {ethernet, hotspot};
    Inputs in;
    in.netGuard = status;
    // When everything is down, only internetDown is given, with no backup-link notice.
    EXPECT_EQ(kinds(RevurNotices::build(in, now)), std::vector{Kind::internetDown});

    in.netGuard->everythingDown = false;
    // The backup-link notice names the link and gives episode usage in whole MiB ((5 << 20) + 7
    // bytes gives 5). It also gives minutes since the switch (125 s gives 2) and "metered" as
    // text.
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::backupLink, Level::warning, "iPhone", 5, 2, "metered", ""}));
    in.netGuard->links[1].usage.reset();
    in.netGuard->links[1].metered = false;
    in.netGuard->since.reset();
    // Without usage, metering or a switch date, the numbers and the text are empty.
    EXPECT_EQ(only(in), (RevurNotice{Kind::backupLink, Level::warning, "iPhone", {}, {}, "", ""}));

    in.netGuard->active = "nowhere";
    in.netGuard->paused = true;
    in.netGuard->pausedUntil = now + 30 * 60 + 59;
    // 30 min 59 s left gives 30. Since the active id matches no link, no backup-link notice comes
    // with it.
    EXPECT_EQ(only(in), (RevurNotice{Kind::guardPaused, Level::info, "", 30, {}, "", ""}));

    in.netGuard->enabled = false;
    in.netGuard->everythingDown = true;
    // A disabled guard gives nothing, even with everything down.
    EXPECT_TRUE(RevurNotices::build(in, now).empty());
}

TEST(NoticeBuilder, EachVPNGivesItsNewestRecentDrop) {
    Inputs in;
    // Work dropped 300 s and 120 s ago, Home 60 s ago, Old 600 s ago, and Ahead is dated 5 s in
    // the future.
    in.drops = {
        {"Work", Date::fromSeconds2001(now.secondsSince2001() - 300), 4000, VPNDrop::Cause::sleep,
         0, 0},
        {"Work", Date::fromSeconds2001(now.secondsSince2001() - 120), 10, VPNDrop::Cause::network,
         0, 0},
        {"Home", now - 60, 10, VPNDrop::Cause::quiet, 0, 0},
        {"Old", now - 600, 10, VPNDrop::Cause::unknown, 0, 0},
        {"Ahead", now + 5, 10, VPNDrop::Cause::unknown, 0, 0},
    };
    // Home counts as up again, so its drop gives nothing.
    in.tunnelsUp = {"Home"};
    auto notices = RevurNotices::build(in, now);
    ASSERT_EQ(notices.size(), 1u);
    // Only Work's newest drop counts: 120 s gives 2 minutes, and its cause becomes the text. Old
    // and Ahead give nothing.
    EXPECT_EQ(notices[0],
              (RevurNotice{Kind::vpnDropped, Level::warning, "Work", 2, {}, "network", ""}));
}

TEST(NoticeBuilder, VPNDropsReadFromTheirFile) {
    test::TempFolder tmp;
    // 2001-based dates: 820,000,000 is 2026-12-27, within ten minutes of the moment below.
    auto file = tmp.write("vpn-drops.json",
                          R"([{"name":"Work","date":820000000,"lasted":3600.5,"cause":"network",)"
                          R"("recentBytes":12,"sameLength":1},)"
                          R"({"name":"Work","date":819999700,"lasted":10,"cause":"sleep",)"
                          R"("recentBytes":0,"sameLength":0}])");
    Inputs in;
    // VPNDrops::read keeps the file's order, reads dates as seconds since 2001, and keeps the
    // fraction in lasted.
    in.drops = VPNDrops::read(file);
    ASSERT_EQ(in.drops.size(), 2u);
    EXPECT_EQ(in.drops[0].date, Date::fromSeconds2001(820'000'000));
    EXPECT_EQ(in.drops[0].lasted, 3600.5);
    // 90 s after the newest drop gives 1 whole minute.
    auto notices = RevurNotices::build(in, Date::fromSeconds2001(820'000'000 + 90));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].number, 1);
    EXPECT_EQ(notices[0].text, "network");
}

TEST(NoticeBuilder, ScreenViewersOldestFirst) {
    Inputs in;
    // The viewers are dated 30, 200 and 30 s ago.
    in.screens = {
        {"s2", "Phone", now - 30}, {"s1", "Laptop", now - 200}, {"s3", "Tablet", now - 30}};
    auto notices = RevurNotices::build(in, now);
    ASSERT_EQ(notices.size(), 3u);
    // The oldest viewer comes first, with 200 s as 3 whole minutes; the two of the same age keep
    // input order.
    EXPECT_EQ(notices[0],
              (RevurNotice{Kind::screenViewed, Level::warning, "Laptop", 3, {}, "", "s1"}));
    EXPECT_EQ(notices[1].ref, "s2");
    EXPECT_EQ(notices[2].ref, "s3");
}

TEST(NoticeBuilder, RemoteClaudeLooksAtTheNewestMatchingRecordOnly) {
    using BrennStore::Action;
    auto action = [](std::string actor, std::string kind, double ago, std::string name) {
        // Fields: date, actor, kind, a number, name and a last string.
        return Action{now - ago, actor, kind, 0, name, ""};
    };
    Inputs in;
    // Newest first, as the action log reads: the newest match is 3 minutes old.
    in.journal = {action("owner", "remote_call", 5, "not claude"),
                  action("claude", "stop_ai_process", 5, "other kind"),
                  action("claude", "remote_call", 180, "newest match"),
                  action("claude", "remote_read", 60, "older match")};
    // Only records by the "claude" actor with kind remote_call or remote_read match. The builder
    // takes the first match in list order, which is 180 s old and too old for a notice, and does
    // not go on to the 60 s record.
    EXPECT_TRUE(RevurNotices::build(in, now).empty());
    // Removing the 180 s record makes the 60 s one the first match, and that one is recent enough.
    in.journal.erase(in.journal.begin() + 2);
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::remoteClaude, Level::warning, "older match", {}, {}, "", ""}));
}

TEST(NoticeBuilder, RemoteClaudeThroughTheActionLog) {
    test::TempFolder tmp;
    auto store = tmp / "store";
    // Appended in time order: the last line is the newest record.
    BrennStore::appendAction({now - 100, "claude", "remote_call", 0, "stale call", ""}, store);
    BrennStore::appendAction({now - 30, "claude", "remote_call", 0, "fresh call", ""}, store);
    BrennStore::appendAction({now - 10, "owner", "stop_ai_process", 1, "unrelated", ""}, store);
    Inputs in;
    // recentActions reads at most 32768 bytes of the log and gives the three records newest first.
    in.journal = BrennStore::recentActions(BrennStore::MaxBytes{32768}, store);
    ASSERT_EQ(in.journal.size(), 3u);
    auto at = now + 100; // the stale call is 200 s old, the fresh one 130 s
    // At now + 100 the newest match is 130 s old and gives nothing. At now + 60 it is 90 s old and
    // gives a notice named after it. The owner's newer record does not match.
    EXPECT_TRUE(RevurNotices::build(in, at).empty());
    auto notices = RevurNotices::build(in, now + 60);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].name, "fresh call");
}

TEST(NoticeBuilder, FailedScriptsBuildsAndPullRequests) {
    Inputs in;
    // Failed activities give scriptFailed, with the reason as text and the id as reference;
    // running ones give nothing.
    in.activities = {
        {"a1", "Backup", "disk full", 40, RevurActivity::State::failed, now, now, now + 600},
        {"a2", "Sync", {}, {}, RevurActivity::State::running, now, now, now + 600},
        {"a3", "Render", {}, {}, RevurActivity::State::failed, now, now, now + 600},
    };
    auto watch = [](std::string id, TestFlightWatch::State state,
                    std::optional<std::string> version, std::optional<std::string> build) {
        return TestFlightWatch{id, "App " + id, now, now + 3600, state, version, build, {}, {}};
    };
    // Ready and failed watches give notices; the processing one gives nothing.
    in.watches = {watch("w1", TestFlightWatch::State::ready, "2.1", "45"),
                  watch("w2", TestFlightWatch::State::ready, "2.1", {}),
                  watch("w3", TestFlightWatch::State::failed, {}, "7"),
                  watch("w4", TestFlightWatch::State::ready, {}, {}),
                  watch("w5", TestFlightWatch::State::processing, "1", "1")};
    in.checks = {{"me/app", 12, "Fix it", "https://github.com/me/app/pull/12",
                  PullRequestCheck::State::failed},
                 {"me/app", 13, "Other", "https://github.com/me/app/pull/13",
                  PullRequestCheck::State::running}};
    auto notices = RevurNotices::build(in, now);
    // The expected order is failed scripts, then failed builds, then failed checks, then ready
    // builds.
    ASSERT_EQ(kinds(notices), (std::vector{Kind::scriptFailed, Kind::scriptFailed,
                                           Kind::buildFailed, Kind::checksFailed, Kind::buildReady,
                                           Kind::buildReady, Kind::buildReady}));
    EXPECT_EQ(
        notices[0],
        (RevurNotice{Kind::scriptFailed, Level::warning, "Backup", {}, {}, "disk full", "a1"}));
    EXPECT_EQ(notices[1].text, "");
    // A failed build with only a build number shows that number in parentheses.
    EXPECT_EQ(notices[2],
              (RevurNotice{Kind::buildFailed, Level::warning, "App w3", {}, {}, "(7)", "w3"}));
    // A failed check is named repository#number, with the title as text and the pull request URL
    // as reference.
    EXPECT_EQ(notices[3], (RevurNotice{Kind::checksFailed,
                                       Level::warning,
                                       "me/app#12",
                                       {},
                                       {},
                                       "Fix it",
                                       "https://github.com/me/app/pull/12"}));
    // Ready builds show version and build as "2.1 (45)", the version alone, or nothing.
    EXPECT_EQ(notices[4].text, "2.1 (45)");
    EXPECT_EQ(notices[5].text, "2.1");
    EXPECT_EQ(notices[6].text, "");
}

TEST(NoticeBuilder, OtherMacsInTheInputsLanguage) {
    // The default reasons come fifth, the sixth field is left empty, and the Hebrew reasons are
    // the seventh.
    MacsBeacon::Mac studio{"m1",
                           "Studio",
                           true,
                           "critical",
                           {"CPU full"},
                           std::nullopt,
                           std::vector<std::string>{"מעבד מלא"},
                           3,
                           {},
                           {}};
    auto away = studio;
    away.id = "m2";
    // The unreachable copy and the busy copy give nothing; only the reachable Mac at critical
    // does, as an info notice.
    away.reachable = false;
    auto calm = studio;
    calm.id = "m3";
    calm.level = "busy";
    Inputs in;
    in.macs = {studio, away, calm};
    in.language = "ru";
    // With "ru" requested and no list for it, the default reasons become the text.
    EXPECT_EQ(only(in),
              (RevurNotice{Kind::macOverloaded, Level::info, "Studio", {}, {}, "CPU full", "m1"}));
    in.language = "he";
    // With "he", the Hebrew list is used.
    EXPECT_EQ(only(in).text, "מעבד מלא");
}

TEST(NoticeBuilder, SortsByLevelAndKeepsBuildOrderWithinALevel) {
    Inputs in;
    auto silent = ticket("a", QueueTicket::State::running);
    silent.silentSeconds = 120;
    in.tickets = {silent};
    in.slowing = true;
    PowerReading ups;
    ups.onBattery = true;
    in.ups = ups;
    in.checks = {
        {"me/app", 1, "t", "https://github.com/me/app/pull/1", PullRequestCheck::State::failed}};
    // The UPS notice is critical and comes first. The silent job and the failed check are warnings
    // and stay in build order. Slowing is info and comes last.
    EXPECT_EQ(
        kinds(RevurNotices::build(in, now)),
        (std::vector{Kind::upsOnBattery, Kind::jobSilent, Kind::checksFailed, Kind::aiSlowed}));
}
