/*
 * Tests PowerRule, which turns a stream of power readings into outage and battery events and
 * tracks whether each event was delivered. Each Scenario is a list of Rows fed to step in order.
 * run compares the event kind handed out with the one expected, then reports delivery of the most
 * recent event, then runs an optional check on the rule's public fields. The scenarios cover the
 * 30-second threshold for a lost event, low and shutdown events, retry delays, partial delivery,
 * the battery warning with its re-arm level, and a UPS that goes missing. A second test fixes the
 * JSON encoding of the rule's state, key by key.
 */
#include "BrennCore/Power/PowerRule.h"

#include "BrennCore/Store/BrennStore.h"

#include <functional>
#include <gtest/gtest.h>

namespace ulmar {
namespace power_rule_tests {

using Kind = PowerEvent::Kind;
// A fixed base moment; every row's wall value is an offset from it.
const Date t0 = Date::fromSeconds1970(1'800'000'000);

// Builds a UPS reading with percent 90 by default and optional shutdown policy and minutes left.
PowerReading upsOn(bool onBattery, std::int64_t percent = 90,
                   std::optional<UPSShutdown> policy = std::nullopt,
                   std::optional<std::int64_t> minutes = std::nullopt) {
    return {PowerReading::Kind::ups, "UPS", percent, onBattery, !onBattery, minutes, policy};
}
// A battery-kind reading with no name, no minutes and no policy.
PowerReading mac(bool onBattery, std::int64_t percent) {
    return {PowerReading::Kind::battery, "", percent, onBattery, false, {}, {}};
}

// How delivery of the last handed event is reported after a row. partialNone reports nothing, the
// same as none.
enum class Report { none, all, nobody, partialAB, partialNone };

/// One pass: the reading, wall seconds after t0, clock seconds (none: the wall clock stands
/// in), the event kind handed out (none: nothing), how its delivery is reported, and a check.
struct Row {
    std::optional<PowerReading> reading;
    double wall;
    std::optional<double> clock;
    std::optional<Kind> handed;
    Report report = Report::none;
    // A check receives a null event when the row handed nothing. Checks that dereference it appear
    // only on rows that expect an event.
    std::function<void(const PowerRule&, const PowerEvent*)> check = nullptr;
};

struct Scenario {
    const char* name;
    std::vector<Row> rows;
};

void run(const Scenario& s) {
    // A fresh rule for every scenario, so no state carries over between them.
    PowerRule rule;
    std::optional<PowerEvent> lastHanded;
    for (std::size_t i = 0; i < s.rows.size(); ++i) {
        const auto& row = s.rows[i];
        auto event = rule.step(row.reading, t0 + row.wall, row.clock);
        EXPECT_EQ(event ? std::optional<Kind>(event->kind) : std::nullopt, row.handed)
            << s.name << ", row " << i;
        // Keeps the latest event so a report on a later row that hands nothing still refers to it,
        // as the late-report scenarios need.
        if (event) lastHanded = event;
        // A report requested before any event was handed is skipped.
        if (row.report != Report::none && lastHanded) {
            switch (row.report) {
            case Report::all:
                rule.deliveredAll(*lastHanded);
                break;
            case Report::nobody:
                rule.notDelivered(*lastHanded);
                break;
            case Report::partialAB:
                // Reports that receivers a and b were reached without a full delivery.
                rule.delivered(*lastHanded, {"a", "b"}, true);
                break;
            case Report::partialNone:
            case Report::none:
                break;
            }
        }
        if (row.check) row.check(rule, event ? &*event : nullptr);
    }
}

TEST(PowerRule, OutageRules) {
    // half shuts down at 50 percent. fiveMinutes shuts down after five minutes on battery at any
    // charge.
    const UPSShutdown half{50, {}, {}};
    const UPSShutdown fiveMinutes{{}, {}, 5};
    // On battery from 0, the row at 29 s hands nothing and the row at 30 s hands lost. For
    // retries, lost goes out again at clock 90, 150, 210, 330, 630, 930, 1530, 2430 and 3330. That
    // is a wait of 60, 60, 60, 120, 300, 300, 600, 900 and 900 seconds, giving 10 tries. Rows one
    // second early (89, 329, 2429) hand nothing. Wall time moves only one second per row, so the
    // delays follow the clock.
    std::vector<Scenario> scenarios{
        {"29 s on battery is no outage",
         {{upsOn(true), 0, 0, {}}, {upsOn(true), 29, 29, {}}, {upsOn(false), 30, 30, {}}}},
        {"30 s makes lost, mains wasOut when nobody was told",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::nobody},
          {upsOn(false), 40, 40, Kind::wasOut}}},
        {"back when the lost event was delivered",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::all},
          {upsOn(false), 40, 40, Kind::back, Report::none,
           [](const PowerRule& r, const PowerEvent* e) {
               // since is the first row on battery (wall 0); until is the mains row at 40.
               EXPECT_EQ(e->since, t0);
               EXPECT_EQ(e->until, t0 + 40);
               EXPECT_FALSE(e->offSince);
               // Once back is handed, onSince is cleared and a new outage starts from scratch.
               EXPECT_FALSE(r.onSince);
           }}}},
        {"already low when announced: no separate low",
         {{upsOn(true, 25), 0, 0, {}},
          {upsOn(true, 25), 30, 30, Kind::lost, Report::all},
          {upsOn(true, 20), 60, 60, {}},
          {upsOn(true, 10), 200, 200, {}}}},
        {"low after lost",
         {{upsOn(true, 60), 0, 0, {}},
          {upsOn(true, 60), 30, 30, Kind::lost, Report::all},
          {upsOn(true, 31, {}, 11), 60, 60, {}},
          {upsOn(true, 50, {}, 10), 90, 90, Kind::low}}},
        {"policy level reached first: shutdown with every flag",
         {{upsOn(true, 40, half), 0, 0, {}},
          {upsOn(true, 40, half), 31, 31, Kind::shutdown, Report::none,
           [](const PowerRule& r, const PowerEvent* e) {
               // At 31 s the charge of 40 is already below the 50 percent policy, so lost, low and
               // down are all set together and only shutdown is handed.
               EXPECT_TRUE(r.lost && r.low && r.down);
               // The event carries the policy level that triggered it.
               EXPECT_EQ(e->shutdownPercent, 50);
           }}}},
        {"after five minutes on battery at full charge",
         {{upsOn(true, 100, fiveMinutes), 0, 0, {}},
          {upsOn(true, 100, fiveMinutes), 30, 30, Kind::lost, Report::all},
          {upsOn(true, 100, fiveMinutes), 299, 299, {}},
          {upsOn(true, 100, fiveMinutes), 300, 300, Kind::shutdown}}},
        {"readings stopped for 10 minutes: offSince",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::all},
          {upsOn(true), 60, 60, {}},
          {upsOn(false), 660, 660, Kind::back, Report::none,
           [](const PowerRule&, const PowerEvent* e) { EXPECT_EQ(e->offSince, t0 + 60); }}}},
        {"readings stopped for 2 minutes: no offSince",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::all},
          {upsOn(true), 60, 60, {}},
          {upsOn(false), 180, 180, Kind::back, Report::none,
           [](const PowerRule&, const PowerEvent* e) { EXPECT_FALSE(e->offSince); }}}},
        {"hand-outs follow the delays of the clock",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost},
          {upsOn(true), 31, 89, {}},
          {upsOn(true), 32, 90, Kind::lost},
          {upsOn(true), 33, 150, Kind::lost},
          {upsOn(true), 34, 210, Kind::lost},
          {upsOn(true), 35, 329, {}},
          {upsOn(true), 36, 330, Kind::lost},
          {upsOn(true), 37, 630, Kind::lost},
          {upsOn(true), 38, 930, Kind::lost},
          {upsOn(true), 39, 1530, Kind::lost},
          {upsOn(true), 40, 2429, {}},
          {upsOn(true), 41, 2430, Kind::lost},
          {upsOn(true), 42, 3330, Kind::lost, Report::none,
           [](const PowerRule& r, const PowerEvent*) { EXPECT_EQ(r.tries, 10); }}}},
        {"without clock values the wall clock times retries; a day later the event is dropped",
         {{upsOn(true), 0, {}, {}},
          {upsOn(true), 30, {}, Kind::lost},
          {upsOn(true), 89, {}, {}},
          {upsOn(true), 90, {}, Kind::lost},
          {upsOn(true),
           30 + 86'401,
           {},
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) { EXPECT_FALSE(r.waiting); }}}},
        {"an end event waits for the outage event in flight",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost},
          {upsOn(false), 40, 40, {}, Report::nobody},
          {upsOn(false), 41, 41, Kind::wasOut}}},
        {"partial delivery gathers receivers; a full one removes the event",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::partialAB,
           [](const PowerRule& r, const PowerEvent*) {
               // A partial report keeps the event waiting and gathers its receivers. The full
               // report on the next row then removes it.
               ASSERT_TRUE(r.waiting);
               EXPECT_EQ(r.reached, (std::set<std::string>{"a", "b"}));
               EXPECT_TRUE(r.told);
           }},
          {upsOn(true), 31, 100, Kind::lost, Report::all,
           [](const PowerRule& r, const PowerEvent*) { EXPECT_FALSE(r.waiting); }}}},
        {"a late report turns wasOut into back",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost},
          {upsOn(false),
           40,
           40,
           {},
           Report::all,
           [](const PowerRule& r, const PowerEvent*) {
               // Reporting the lost event as delivered after mains returned turns the waiting
               // wasOut into back and clears tries. Back is then handed on the next row.
               ASSERT_TRUE(r.waiting);
               EXPECT_EQ(r.waiting->kind, Kind::back);
               EXPECT_FALSE(r.tries);
           }},
          {upsOn(false), 41, 41, Kind::back}}},
        {"the waiting lost event follows the charge",
         {{upsOn(true, 90), 0, 0, {}},
          {upsOn(true, 90), 30, 30, Kind::lost},
          {upsOn(true, 70, {}, 20),
           31,
           31,
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) {
               // The waiting lost event is refreshed with the newest charge and minutes, and its
               // lowest follows the drop to 70.
               EXPECT_EQ(r.waiting->percent, 70);
               EXPECT_EQ(r.waiting->minutesLeft, 20);
               EXPECT_EQ(r.waiting->lowest, 70);
           }}}},
        {"the Mac's battery warns at 20 % and re-arms at 25 %",
         {{mac(true, 21), 0, 0, {}},
          {mac(true, 20), 10, 10, Kind::batteryLow, Report::all},
          {mac(true, 19), 20, 20, {}},
          {mac(true, 24), 30, 30, {}},
          {mac(true, 19), 40, 40, {}},
          {mac(true, 25), 50, 50, {}},
          {mac(true, 20), 60, 60, Kind::batteryLow},
          {mac(false, 20),
           70,
           70,
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) {
               // 20 percent hands batteryLow. 19 and 24 do not hand it again; only 25 re-arms,
               // after which 20 hands it once more. Going on mains clears both the waiting event
               // and batteryTold.
               EXPECT_FALSE(r.waiting);
               EXPECT_FALSE(r.batteryTold);
           }}}},
        {"a UPS missing 599 s keeps the outage",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost, Report::all},
          {std::nullopt, 40, 40, {}},
          {std::nullopt,
           639,
           639,
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) { EXPECT_TRUE(r.lost); }},
          {upsOn(false), 640, 640, Kind::back}}},
        {"a UPS missing 600 s forgets the outage silently",
         {{upsOn(true), 0, 0, {}},
          {upsOn(true), 30, 30, Kind::lost},
          {std::nullopt, 40, 40, {}},
          {mac(false, 80),
           640,
           640,
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) {
               // The UPS is missing from 40 to 640, 600 s in all, so the outage is forgotten with
               // no event and the mains row at 650 hands nothing. With 599 s (40 to 639) the
               // outage is kept and mains brings back.
               EXPECT_FALSE(r.lost);
               EXPECT_FALSE(r.onSince);
               EXPECT_FALSE(r.waiting);
           }},
          {upsOn(false), 650, 650, {}}}},
        {"an unannounced period is dropped when the UPS comes back after 15 s",
         {{upsOn(true), 0, 0, {}},
          {std::nullopt, 5, 5, {}},
          {upsOn(true),
           20,
           20,
           {},
           Report::none,
           [](const PowerRule& r, const PowerEvent*) { EXPECT_EQ(r.onSince, t0 + 20); }},
          {upsOn(true), 49, 49, {}},
          {upsOn(true), 50, 50, Kind::lost}}},
    };
    // In the last scenario the UPS is absent from 5 to 20 s. That 15-second gap restarts onSince
    // at 20, so lost is handed at 50, 30 s later, instead of at 30.
    for (const auto& s : scenarios)
        run(s);
}

// Keys are written in a fixed order, and absent optional fields are left out.
TEST(PowerRule, CodesItsKeysInOrder) {
    PowerRule rule;
    rule.onSince = t0;
    rule.lowest = 40;
    rule.lost = true;
    rule.told = true;
    PowerEvent event;
    event.kind = Kind::wasOut;
    event.percent = 55;
    event.minutesLeft = 12;
    event.shutdownPercent = 20;
    event.since = t0;
    event.until = t0 + 60;
    event.lowest = 40;
    event.at = t0 + 60;
    rule.waiting = event;
    rule.waitingSince = t0 + 60;
    rule.lastTry = t0 + 60;
    rule.tries = 2;
    // Written as ["mac","phone"] because std::set keeps its strings sorted.
    rule.reached = std::set<std::string>{"phone", "mac"};
    rule.lastOnBattery = t0 + 30;
    rule.onClock = 5; // never stored
    const std::string expected =
        R"({"onSince":"2027-01-15T08:00:00Z","lowest":40,"lost":true,"low":false,"down":false,)"
        R"("batteryTold":false,"told":true,"waiting":{"kind":"wasOut","percent":55,)"
        R"("minutesLeft":12,"shutdownPercent":20,"charging":false,)"
        R"("since":"2027-01-15T08:00:00Z","until":"2027-01-15T08:01:00Z","lowest":40,)"
        R"("at":"2027-01-15T08:01:00Z"},"waitingSince":"2027-01-15T08:01:00Z",)"
        R"("lastTry":"2027-01-15T08:01:00Z","tries":2,"reached":["mac","phone"],)"
        R"("lastOnBattery":"2027-01-15T08:00:30Z"})";
    EXPECT_EQ(rule.encoded(BrennStore::coder), expected);
    auto decoded = PowerRule::decode(expected, BrennStore::coder);
    ASSERT_TRUE(decoded);
    // onClock is not encoded, so the decoded rule has none and equality needs it cleared here.
    rule.onClock.reset();
    EXPECT_EQ(*decoded, rule);
    // A default rule writes lowest as 100 plus its flags, with every optional field omitted.
    EXPECT_EQ(PowerRule().encoded(BrennStore::coder),
              R"({"lowest":100,"lost":false,"low":false,"down":false,"batteryTold":false,)"
              R"("told":false})");
    // Without the "told" key decoding fails, so that flag is required on input.
    EXPECT_FALSE(PowerRule::decode(R"({"lowest":100,"lost":false,"low":false,"down":false,)"
                                   R"("batteryTold":false})",
                                   BrennStore::coder));
}

} // namespace power_rule_tests
} // namespace ulmar
