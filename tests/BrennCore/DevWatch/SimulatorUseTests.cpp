/*
 * Checks how simulator use is recognised in command lines, and how devices are derived from
 * process listings. SimulatorUse classifies argument lists and shell lines. SimHealth resolves
 * UDIDs and device names found in text against a map of known devices. SimService and SimLedger
 * read a process listing by running a ps path, which the tests point at a fake script. SimLedger
 * also answers queries over its devices, applies changes through a locked read-modify-write
 * update, and keeps claims that are pruned by age.
 */
#include "BrennCore/DevWatch/SimulatorUse.h"

#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Queue/JobQueue.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace ulmar;

namespace simulator_use_tests {

// These are two fixed UDIDs. udidB's lowercase spelling is used below to show that matches fold to
// uppercase.
const std::string udidA = "11111111-2222-3333-4444-555555555555";
const std::string udidB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";
const Date now{1'800'000'000};

// Writes an executable script called ps that prints output verbatim through a quoted heredoc, so
// no shell expansion happens. output must end in a newline, or "END" would not stand on its own
// line.
std::string fakePs(const test::TempFolder& folder, const std::string& output) {
    auto script = folder.path() / "ps";
    std::ofstream(script) << "#!/bin/sh\ncat <<'END'\n" << output << "END\n";
    // owner_all gives the owner read, write and execute, which is enough for the script to be run.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

} // namespace simulator_use_tests

using namespace simulator_use_tests;

TEST(SimulatorUse, Recognisers) {
    // xcodebuild test actions, simulator destinations (matched case-insensitively), the
    // iphonesimulator SDK and simctl all count. A plain build does not count, nor does a word that
    // merely contains simctl, nor "test" after a shell separator.
    std::vector<std::pair<std::vector<std::string>, bool>> uses = {
        {{"xcodebuild", "-scheme", "App", "test"}, true},
        {{"xcodebuild", "build"}, false},
        {{"echo", "simctlx"}, false},
        {{"xcodebuild", "-destination", "PLATFORM=IOS SIMULATOR"}, true},
        {{"xcodebuild", "build;", "make", "test"}, false},
        {{"xcrun", "simctl", "list"}, true},
        {{"xcodebuild", "-sdk", "iphonesimulator"}, true},
        {{"xcodebuild", "test-without-building"}, true},
    };
    for (const auto& [arguments, expected] : uses)
        EXPECT_EQ(SimulatorUse::usesSimulator(arguments), expected) << arguments.back();

    // Each boot argument is taken, quoted or bare, up to a shell separator such as && or ;.
    EXPECT_EQ(SimulatorUse::bootTargets("xcrun simctl boot \"iPhone 15\" && xcrun simctl boot " +
                                        udidA + ";echo"),
              (std::vector<std::string>{"iPhone 15", udidA}));
    EXPECT_EQ(SimulatorUse::bootTargets("simctl boot 'Pad Air'"),
              std::vector<std::string>{"Pad Air"});

    // Killing or kickstarting the CoreSimulator service counts, as does "simctl shutdown all",
    // even after a separator. Merely echoing the name, or shutting down only booted devices, does
    // not.
    for (const char* line :
         {"sudo killall -9 com.apple.CoreSimulator.CoreSimulatorService",
          "launchctl kickstart -k gui/501/com.apple.CoreSimulator.CoreSimulatorService",
          "kill $(pgrep -f CoreSimulator)", "cd x; xcrun simctl shutdown all"})
        EXPECT_TRUE(SimulatorUse::stopsService(line)) << line;
    for (const char* line : {"echo killall CoreSimulator", "xcrun simctl shutdown booted"})
        EXPECT_FALSE(SimulatorUse::stopsService(line)) << line;
}

// Each recogniser must return "no match" on million-character input instead of hanging or
// throwing.
TEST(SimulatorUse, HostileCommandLinesEndAsNoMatch) {
    // Long enough that the backtracking alternatives would run for minutes without a limit.
    std::string line = "xcodebuild " + std::string(1'000'000, 'a');
    EXPECT_FALSE(SimulatorUse::usesSimulator({line}));
    EXPECT_FALSE(SimulatorUse::stopsService("launchctl " + std::string(1'000'000, 'k')));
    EXPECT_TRUE(SimulatorUse::bootTargets(std::string(1'000'000, '"')).empty());
    EXPECT_TRUE(SimHealth::udids(std::string(1'000'000, 'a')).empty());
    EXPECT_TRUE(SimHealth::findDevices({"name=" + std::string(1'000'000, 'x')},
                                       {{udidA, "x"}})
                    .empty());
}

TEST(SimulatorUse, DevicesInCommandLines) {
    std::string lower = udidA;
    // The lowercase UDID comes back in uppercase, and udidB appears twice. Repeats are kept in
    // their order in the text rather than de-duplicated.
    EXPECT_EQ(SimHealth::udids("boot " + std::string("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee") +
                               " " + udidB),
              (std::vector<std::string>{udidB, udidB}));

    // Both devices share one name, so uniqueNames drops it. A name= destination then matches
    // nothing, while id= still resolves.
    std::map<std::string, std::string> twins{{udidA, "iPhone 15"}, {udidB, "iPhone 15"}};
    EXPECT_TRUE(SimHealth::uniqueNames(twins).empty());
    EXPECT_TRUE(SimHealth::findDevices({"-destination name=iPhone 15,OS=17"}, twins).empty());
    EXPECT_EQ(SimHealth::findDevices({"id=" + udidB}, twins),
              (std::map<std::string, std::string>{{udidB, "iPhone 15"}}));

    std::map<std::string, std::string> names{{udidA, "iPhone 15 Pro"}, {udidB, "iPad (A16)"}};
    // A name ends at a comma or a space-separated flag. A longer name such as "… Pro Max" does not
    // match the shorter known one.
    EXPECT_EQ(SimHealth::findDevices({"name=iPhone 15 Pro,OS=17"}, names).size(), 1u);
    EXPECT_TRUE(SimHealth::findDevices({"name=iPhone 15 Pro Max"}, names).empty());
    EXPECT_EQ(SimHealth::findDevices({"name=iPad (A16) -quiet"}, names).size(), 1u)
        << "the name is a literal, parentheses and all";
    // A quoted device name is found too.
    EXPECT_EQ(SimHealth::findDevices({"open \"iPad (A16)\""}, names).size(), 1u);
    std::string unknown = "99999999-2222-3333-4444-555555555555";
    // A UDID missing from the map is still reported, with the UDID standing in as its name.
    EXPECT_EQ(SimHealth::findDevices({unknown}, names),
              (std::map<std::string, std::string>{{unknown, unknown}}));
}

TEST(SimulatorUse, ServiceUsers) {
    test::TempFolder folder;
    // The listing has a launchd_sim line with a device path, an Xcode process, and a launchd_sim
    // line without any UDID, which contributes nothing.
    auto ps = fakePs(folder, "launchd_sim /Users/a/Library/Developer/CoreSimulator/Devices/" + udidA +
                                 "/data/var/run/launchd_bootstrap.plist\n"
                                 "Xcode /Applications/Xcode.app/Contents/MacOS/Xcode\n"
                                 "launchd_sim no device here\n");
    QueueTicket job;
    job.id = "J";
    job.label = "UI tests";
    job.folder = "/Users/a/App";
    job.state = QueueTicket::State::running;
    job.needs = std::vector<std::string>{"simulator"};
    // remote has a runner and waiting is not running. Only the local running job is listed,
    // labelled as the last folder component, ": " and the job label.
    auto remote = job;
    remote.runner = "R";
    auto waiting = job;
    waiting.state = QueueTicket::State::waiting;
    auto users = SimService::users({job, remote, waiting}, {{udidA, "iPhone 15"}}, ps);
    EXPECT_EQ(users, (SimService::Users{{"iPhone 15"}, {"App: UI tests"}, {"Xcode"}}));
    EXPECT_FALSE(users.isEmpty());
    // A ps path that does not exist gives empty users rather than an error.
    auto none = SimService::users({}, {}, (folder.path() / "missing").string());
    EXPECT_TRUE(none.isEmpty());
}

TEST(SimLedger, Queries) {
    SimLedger ledger;
    ledger.updated = now - 30;
    // Builds a device with only these fields set and stores it under its UDID. Everything else
    // keeps its default.
    auto add = [&](std::string udid, std::string name, bool ai, bool inJob,
                   std::optional<std::int32_t> agent) {
        SimLedger::Device d;
        d.udid = udid;
        d.name = name;
        d.ai = ai;
        d.inJob = inJob;
        d.agent = agent;
        ledger.devices[udid] = d;
    };
    add("A", "iPhone 16", true, false, 7);
    add("B", "iPad", true, false, 8);
    add("C", "Watch", true, true, 7);
    add("D", "TV", false, false, std::nullopt);
    // Only A and B are listed, because C is in a job and D is not an AI device. They are ordered
    // by name, so "iPad" comes before "iPhone 16" even though its UDID sorts later.
    auto list = ledger.deviceList();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].name, "iPad");
    // With no agent both A and B count. Agent 7 excludes its own device A, leaving 1. At now + 1
    // the ledger is 31 s old and the count falls to 0, so only a ledger up to 30 s old is used.
    EXPECT_EQ(ledger.countOtherDevices(std::nullopt, now), 2);
    EXPECT_EQ(ledger.countOtherDevices(7, now), 1);
    EXPECT_EQ(ledger.countOtherDevices(std::nullopt, now + 1), 0) << "31 s old";

    // With no agent and the first three lists empty, nothing is targeted. Agent 7 gets back its
    // own devices A and C.
    EXPECT_TRUE(SimLedger::afterJobTargets({}, {}, {}, ledger, {"A", "B"}, std::nullopt, now).empty());
    EXPECT_EQ(SimLedger::afterJobTargets({}, {}, {}, ledger, {"A", "B", "C"}, 7, now),
              (std::vector<std::string>{"A", "C"}));
    // A device in the first list is held back, unless the second list names it too.
    EXPECT_TRUE(SimLedger::afterJobTargets({"A"}, {}, {}, ledger, {"A"}, 7, now).empty());
    EXPECT_EQ(SimLedger::afterJobTargets({"A"}, {"A"}, {}, ledger, {"A"}, 7, now),
              std::vector<std::string>{"A"});
    // For devices in the third list, only those marked ai (B, not D) come back. A ledger over 30 s
    // old, or no ledger at all, gives nothing.
    EXPECT_EQ(SimLedger::afterJobTargets({}, {}, {"B", "D"}, ledger, {"B", "D"}, std::nullopt, now),
              std::vector<std::string>{"B"})
        << "job devices that an AI booted";
    EXPECT_TRUE(
        SimLedger::afterJobTargets({}, {}, {"B"}, ledger, {"B"}, std::nullopt, now + 1).empty());
    EXPECT_TRUE(SimLedger::afterJobTargets({}, {}, {"B"}, std::nullopt, {"B"}, 7, now).empty());

    SimLedger::Device made;
    // A default Device is not root.
    EXPECT_FALSE(made.root);
    QueueTicket t;
    t.holder = 3;
    t.agent = 4;
    // A ticket with a holder and an agent but runsCommand unset becomes a turn-only job. Setting
    // runsCommand clears that.
    auto job = SimLedger::Job::from(t);
    EXPECT_TRUE(job.turnOnly);
    t.runsCommand = true;
    EXPECT_FALSE(SimLedger::Job::from(t).turnOnly);
}

TEST(SimLedger, TransactionAndClaims) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    EXPECT_FALSE(SimLedger::load(SimLedger::fileURL(store)));
    // update on an empty store runs the closure on a default ledger, then writes both the ledger
    // file and its lock file.
    auto written = SimLedger::update([](SimLedger&) {}, store);
    EXPECT_EQ(written, SimLedger{});
    EXPECT_EQ(test::readText(SimLedger::fileURL(store)).find("owners"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(SimLedger::lockURL(store)));

    SimLedger::update(
        [](SimLedger& l) {
            l.claims.push_back({"old", 1, now - 901, std::nullopt});
            l.claims.push_back({"recent", 1, now - 899, std::nullopt});
        },
        store);
    // claim first prunes claims that are 900 s old or older, so 901 goes and 899 stays. With no
    // keys and false it adds nothing.
    SimLedger::claim({}, false, 5, now, store);
    auto claims = SimLedger::load(SimLedger::fileURL(store))->claims;
    ASSERT_EQ(claims.size(), 1u);
    EXPECT_EQ(claims[0].key, "recent");
    SimLedger::claim({}, true, 5, now, store);
    // The later calls append their claims after "recent" in call order. The keyed call adds one
    // entry per key, in the order given.
    SimLedger::claim({"iPhone 15", udidA}, false, std::nullopt, now, store);
    claims = SimLedger::load(SimLedger::fileURL(store))->claims;
    ASSERT_EQ(claims.size(), 4u);
    EXPECT_EQ(claims[1].key, "");
    EXPECT_FALSE(claims[1].boots);
    EXPECT_EQ(claims[2].boots, false);
    EXPECT_EQ(claims[3].key, udidA);
    auto text = test::readText(SimLedger::fileURL(store));
    // Dates are stored as integer seconds, not as text.
    EXPECT_NE(text.find("\"at\":1800000000"), std::string::npos) << "dates as seconds";
}

TEST(SimLedger, BootedDevicesFromPs) {
    test::TempFolder folder;
    // Listed devices are those whose lines run launchd_sim, by bare name or full path. The
    // lowercase UDID is folded to uppercase. A path without a full UDID, and any other program,
    // are ignored.
    auto ps = fakePs(folder, "launchd_sim /x/Devices/" + std::string("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee") +
                                 "/data\n"
                                 "launchd_sim /x/Devices/short\n"
                                 "other /x/Devices/" + udidA + "/data\n"
                                 "/usr/lib/launchd_sim /x/Devices/" + udidA + "/data\n");
    EXPECT_EQ(SimLedger::bootedUDIDs(ps), (std::set<std::string>{udidB, udidA}));
    // When ps cannot be run the result is nullopt, not an empty set, so a failure is
    // distinguishable from "nothing booted".
    EXPECT_FALSE(SimLedger::bootedUDIDs((folder.path() / "missing").string()));
}
