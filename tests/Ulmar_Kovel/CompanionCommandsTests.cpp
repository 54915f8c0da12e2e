/*
 * Exercises CompanionCommands against a fake notification center, workspace, executors and clock.
 * It covers signing guarded commands, posting them to the companion, launching or activating it,
 * finding the process behind a session, and opening local ports or pull-request pages. Work queued
 * on the background and main executors runs only when a test advances or drains them, so order and
 * delays are checked exactly. Fixture flags decide whether the signer has a key, whether the
 * companion takes commands and what the process table holds.
 */
#include "Ulmar_Kovel/CompanionCommands.h"

#include "BrennCore/Store/ModuleApp.h"
#include "BrennCore/Store/ModuleAuth.h"

#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Posted = std::vector<std::pair<std::string, std::string>>;

namespace {

constexpr pid_t companion = 500;

class CompanionCommandsTest : public ::testing::Test {
protected:
    platform::FakeNotificationCenter center;
    platform::FakeWorkspace workspace;
    ManualExecutor main;
    ManualExecutor background;
    ManualClock clock{Date{1'800'000'000}};
    test::TempFolder home;
    // Returned by recheckVeskoTalks. When false, the companion is only brought forward instead of
    // receiving commands.
    bool talks = true;
    bool keyAvailable = true;
    ProcessParents parents;
    // Records each text and time the signer was asked for, so tests can count the guarded
    // commands.
    std::vector<std::pair<std::string, Date>> signedTexts;
    // Declared after every member it captures or refers to, because members initialize in
    // declaration order.
    CompanionCommands commands{{
        .center = center,
        .workspace = workspace,
        .main = main,
        .background = background,
        .clock = clock,
        .signer = [this](const std::string& text, Date at) -> std::optional<std::string> {
            if (!keyAvailable) return std::nullopt;
            signedTexts.emplace_back(text, at);
            // A readable token lets expectations spell out the posted object exactly.
            return "v2 token " + text;
        },
        .recheckVeskoTalks = [this] { return talks; },
        .processParents = [this] { return parents; },
        .home = home.path(),
    }};

    // Registers the companion bundle as running under pid 500, with an app entry that activation
    // can find.
    void companionRuns() {
        workspace.running[std::string(SelfUpdate::companionBundleID)] = companion;
        workspace.apps[companion] = {};
    }
    void companionInstalled() {
        workspace.installed[std::string(SelfUpdate::companionBundleID)] =
            "/apps/com.qorda.UlmarBrenn.desktop";
    }
    // Every post uses one notification name, with the command or its token as the object.
    static Posted post(const std::string& object) {
        return {{"com.qorda.UlmarBrenn.show", object}};
    }
};

LiveProgress::Item item(std::string id, std::string kind) {
    LiveProgress::Item i;
    i.id = std::move(id);
    i.kind = std::move(kind);
    return i;
}

} // namespace

// Guarding is case-sensitive and works by whole word. "resume" with leading spaces is guarded, and
// its token keeps the spaces. "Resume", "herdrx" and the empty string pass through unsigned.
// Sending signs with the clock's current time.
TEST_F(CompanionCommandsTest, GuardedCommandsTravelOnlySigned) {
    companionRuns();
    struct Case {
        std::string text;
        bool guarded;
    };
    const Case cases[] = {
        {"section overview", false},
        {"queue", false},
        {"suggestion", false},
        {"Resume 42", false},
        {"resume 42", true},
        {"  resume 42", true},
        {"macs", true},
        {"herdr w1:p2", true},
        {"newherdr claude", true},
        {"termpath /tmp/a b", true},
        {"herdrx 1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        signedTexts.clear();
        EXPECT_EQ(commands.signCompanionCommand(c.text), c.guarded ? "v2 token " + c.text : c.text)
            << c.text;
        EXPECT_EQ(signedTexts.size(), c.guarded ? 1u : 0u) << c.text;
    }
    commands.sendCompanionCommand("resume 42");
    EXPECT_EQ(center.posted(), post("v2 token resume 42"));
    EXPECT_EQ(signedTexts.back().second, clock.now());
}

// The token from moduleKeySigner verifies against the key stored in the same folder, giving back
// the original text.
TEST(CompanionCommandsSigner, SignsWithTheDataFoldersKey) {
    test::TempFolder store;
    auto signer = CompanionCommands::moduleKeySigner(store.path());
    Date now{1'800'000'000};
    auto token = signer("resume 42", now);
    ASSERT_TRUE(token);
    ModuleAuth::Seen seen;
    auto key = ModuleAuth::loadOrCreateKey(ModuleAuth::keyURL(store.path()));
    EXPECT_EQ(ModuleAuth::verify(*token, seen, now, key), "resume 42");
}

// Without a key, each guarded send or post beeps once and posts nothing, while the if-running
// variant stays silent. An unguarded command still goes out.
TEST_F(CompanionCommandsTest, WithoutAKeyAGuardedCommandBeepsAndIsNotPosted) {
    companionRuns();
    keyAvailable = false;
    commands.sendCompanionCommand("macs");
    commands.postCompanionCommand("herdr w1");
    EXPECT_TRUE(center.posted().empty());
    EXPECT_EQ(workspace.beeps, 2);
    commands.sendCompanionCommandIfRunning("macs"); // silent
    EXPECT_EQ(workspace.beeps, 2);
    commands.sendCompanionCommand("section overview");
    EXPECT_EQ(center.posted(), post("section overview"));
}

// A companion that is installed but not running gets launched. Once the launch completes, the post
// waits two seconds on the main executor: 1.9 s is not enough, 2.0 s is.
TEST_F(CompanionCommandsTest, LaunchesTheCompanionAndPostsTwoSecondsLater) {
    companionInstalled();
    workspace.deferLaunchCompletion = true;
    commands.sendCompanionCommand("section overview");
    ASSERT_EQ(workspace.launched.size(), 1u);
    workspace.pendingCompletion(true);
    main.advance(1.9);
    EXPECT_TRUE(center.posted().empty());
    main.advance(0.1);
    EXPECT_EQ(center.posted(), post("section overview"));
    EXPECT_EQ(workspace.beeps, 0);
}

TEST_F(CompanionCommandsTest, AFailedLaunchBeeps) {
    companionInstalled();
    workspace.launchSucceeds = false;
    commands.sendCompanionCommand("queue");
    main.advance(5);
    EXPECT_TRUE(center.posted().empty());
    EXPECT_EQ(workspace.beeps, 1);
}

// When the companion is neither installed nor running, every send beeps and nothing launches,
// whatever the talk flag says.
TEST_F(CompanionCommandsTest, AMissingCompanionBeeps) {
    commands.sendCompanionCommand("queue");
    EXPECT_EQ(workspace.beeps, 1);
    talks = false;
    commands.sendCompanionCommand("queue");
    EXPECT_EQ(workspace.beeps, 2);
    EXPECT_TRUE(workspace.launched.empty());
}

// A companion that takes no commands is activated and gets no post. It is launched only when
// activation is refused.
TEST_F(CompanionCommandsTest, ACompanionThatTakesNoCommandsIsOnlyBroughtForward) {
    talks = false;
    companionRuns();
    companionInstalled();
    commands.sendCompanionCommand("section power");
    EXPECT_TRUE(center.posted().empty());
    EXPECT_EQ(workspace.activated, std::vector<pid_t>{companion});
    // Activation refused: launched instead, and a failed launch stays silent.
    workspace.apps[companion].activates = false;
    workspace.launchSucceeds = false;
    commands.sendCompanionCommand("section power");
    EXPECT_EQ(workspace.launched.size(), 1u);
    main.advance(5);
    EXPECT_EQ(workspace.beeps, 0);
}

// Nothing is ever launched here. A command is posted only when the companion both runs and takes
// commands.
TEST_F(CompanionCommandsTest, SendsToARunningCompanionOnly) {
    companionInstalled();
    commands.sendCompanionCommandIfRunning("macs");
    EXPECT_TRUE(workspace.launched.empty());
    EXPECT_TRUE(center.posted().empty());
    companionRuns();
    talks = false;
    commands.sendCompanionCommandIfRunning("macs");
    EXPECT_TRUE(center.posted().empty());
    talks = true;
    commands.sendCompanionCommandIfRunning("macs");
    EXPECT_EQ(center.posted(), post("v2 token macs"));
    EXPECT_EQ(workspace.beeps, 0);
}

// Only .json files under .claude/sessions are read. Entries with no pid, invalid JSON or a pid too
// large for 32 bits are skipped, so s1 resolves through b.json and s2 finds nothing. The
// entrypoint is optional.
TEST_F(CompanionCommandsTest, FindsTheSessionProcess) {
    home.write(".claude/sessions/a.json", R"({"sessionId": "s1"})"); // no pid: not this file
    home.write(".claude/sessions/b.json",
               R"({"sessionId": "s1", "pid": 4242, "entrypoint": "cli"})");
    home.write(".claude/sessions/c.json", R"({"sessionId": "s2", "pid": 9999999999})");
    home.write(".claude/sessions/d.txt", R"({"sessionId": "s3", "pid": 7})");
    home.write(".claude/sessions/e.json", "not json");
    home.write(".claude/sessions/f.json", R"({"sessionId": "s4", "pid": 12})");
    EXPECT_EQ(commands.findSessionProcess("s1"),
              (std::pair<std::int32_t, std::optional<std::string>>{4242, "cli"}));
    EXPECT_EQ(commands.findSessionProcess("s2"), std::nullopt);
    EXPECT_EQ(commands.findSessionProcess("s3"), std::nullopt);
    EXPECT_EQ(commands.findSessionProcess("s4"),
              (std::pair<std::int32_t, std::optional<std::string>>{12, {}}));
}

// An id starting with "herdr:" loses that prefix, while an item of kind "herdr" sends its id as it
// is. Both travel signed.
TEST_F(CompanionCommandsTest, OpensAHerdrSessionThroughTheCompanion) {
    companionRuns();
    commands.openSession(item("herdr:w1:p2", "claude"));
    commands.openSession(item("t7", "herdr"));
    EXPECT_EQ(center.posted(), (Posted{{"com.qorda.UlmarBrenn.show", "v2 token herdr w1:p2"},
                                       {"com.qorda.UlmarBrenn.show", "v2 token herdr t7"}}));
}

// The walk starts at the session pid but never picks it. It climbs 300 → 200 → 100 and activates
// the first pid that has an app entry.
TEST_F(CompanionCommandsTest, BringsForwardTheProgramAboveTheSession) {
    // terminal (100, a regular application) → shell (200) → claude (300)
    home.write(".claude/sessions/s.json", R"({"sessionId": "s", "pid": 300})");
    parents = {{300, 200}, {200, 100}, {100, 1}};
    workspace.apps[100] = {};
    workspace.apps[300] = {}; // the session's own process is never activated
    commands.openSession(item("s", "claude"));
    EXPECT_TRUE(workspace.activated.empty()); // the process table is read off the main thread
    background.runUntilIdle();
    main.runUntilIdle();
    EXPECT_EQ(workspace.activated, std::vector<pid_t>{100});
    EXPECT_EQ(workspace.beeps, 0);
}

// Pid 287 is thirteen steps above 300, beyond the twelve the walk covers, so it gives up and
// beeps. An unknown session beeps at once, without touching the executors.
TEST_F(CompanionCommandsTest, BeepsWhenNothingCanBeBroughtForward) {
    home.write(".claude/sessions/s.json", R"({"sessionId": "s", "pid": 300})");
    // No regular application within twelve steps up.
    for (std::int32_t pid = 300; pid > 280; --pid)
        parents[pid] = pid - 1;
    workspace.apps[287] = {};
    commands.openSession(item("s", "claude"));
    background.runUntilIdle();
    main.runUntilIdle();
    EXPECT_TRUE(workspace.activated.empty());
    EXPECT_EQ(workspace.beeps, 1);

    commands.openSession(item("unknown", "claude")); // no session file
    EXPECT_EQ(workspace.beeps, 2);
}

// While the desktop bundle runs, a session whose entrypoint names the desktop program activates
// pid 900 directly, and so does one with no session file. Neither queues background work.
TEST_F(CompanionCommandsTest, ADesktopSessionBringsTheDesktopProgramForward) {
    workspace.running[std::string(CompanionCommands::claudeDesktopBundleID)] = 900;
    workspace.apps[900] = {};
    home.write(".claude/sessions/d.json",
               R"({"sessionId": "d", "pid": 300, "entrypoint": "claude-desktop"})");
    commands.openSession(item("d", "claude"));
    commands.openSession(item("no-file", "claude"));
    EXPECT_EQ(workspace.activated, (std::vector<pid_t>{900, 900}));
    EXPECT_EQ(background.pending(), 0u);
}

// Existence is checked on the background executor. An existing path is posted signed; a missing
// one beeps.
TEST_F(CompanionCommandsTest, SendsAPathThatExists) {
    companionRuns();
    commands.sendTermPath(home.path().string());
    commands.sendTermPath((home / "gone").string());
    background.runUntilIdle();
    main.runUntilIdle();
    EXPECT_EQ(center.posted(), post("v2 token termpath " + home.path().string()));
    EXPECT_EQ(workspace.beeps, 1);
}

// Ports 70000 and -1 are dropped without a beep. Pull-request addresses open only over https with
// the host exactly github.com. A lookalike host, a space, a newline or a bad percent escape each
// beep once, while a query and fragment with valid escapes are kept.
TEST_F(CompanionCommandsTest, OpensOnlyLoopbackPortsAndGitHubPages) {
    commands.openLocalPort(5173);
    commands.openLocalPort(70000);
    commands.openLocalPort(-1);
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"http://localhost:5173/"});
    EXPECT_EQ(workspace.beeps, 0);

    workspace.opened.clear();
    const std::pair<const char*, bool> cases[] = {
        {"https://github.com/qorda/ulmar/pull/12", true},
        {"https://github.com/qorda/ulmar/pull/12?tab=checks#x%20y", true},
        {"http://github.com/qorda/ulmar/pull/12", false},
        {"https://github.com.evil.example/pull/1", false},
        {"https://gitlab.com/qorda/ulmar/pull/12", false},
        {"https://github.com/a b", false},
        {"https://github.com/a\nb", false},
        {"https://github.com/%zz", false},
    };
    int beeps = 0;
    for (const auto& [address, opens] : cases) {
        commands.openPullRequest(address);
        if (!opens) ++beeps;
        EXPECT_EQ(workspace.beeps, beeps) << address;
    }
    EXPECT_EQ(workspace.opened, (std::vector<std::string>{
                                    "https://github.com/qorda/ulmar/pull/12",
                                    "https://github.com/qorda/ulmar/pull/12?tab=checks#x%20y"}));
}
