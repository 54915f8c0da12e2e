/*
 * Builds small process trees as maps of readings keyed by pid, all owned by the current user and
 * each responsible for itself by default. Each test then makes a Classifier from a config, those
 * readings, its own pid, guest pids and an empty desktop-entry list. classify returns a category,
 * the pid of the agent the process works for, and a flag. The flag is set only when a remembered
 * agent pid is not among the readings. The tests also cover owningBundle, myAgent, isAgent,
 * agentAncestor and lineage, including guest precedence, own-process infra and parent cycles.
 */
#include "BrennCore/Guard/Classifier.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace ulmar;
using Category = ProcessCategory;

namespace {

/// A small process tree of the current user, with pids chosen by the test.
class Tree {
public:
    // Stores the reading under its pid and returns the stored element, so a test can change uid or
    // responsiblePid after adding it.
    ProcessReading& add(std::int32_t pid, std::int32_t ppid, std::string name,
                        std::string path = {}, std::string arguments = {}) {
        ProcessReading r;
        r.pid = pid;
        r.ppid = ppid;
        r.uid = getuid();
        r.name = std::move(name);
        r.path = std::move(path);
        r.arguments = std::move(arguments);
        r.responsiblePid = pid;
        return readings[pid] = r;
    }
    // Own pid 9999 is in no tree here, so myAgent finds nothing unless a test passes a real pid.
    Classifier classifier(std::int32_t own = 9999, std::set<std::int32_t> guests = {},
                          BrennConfig config = BrennConfig{}) const {
        return Classifier(std::move(config), readings, own, guests, noApps);
    }
    Classifier::Readings readings;
    inline static const LinuxApps noApps; ///< no desktop entries installed
};

} // namespace

// pid 20 is an agent through an argument marker, and pid 30 is one through its command name. pids
// 21 and 23, and 31, are tasks of their agent; pid 23 reaches 20 through 21. pid 22, a
// uvx-launched server, is aiInfra. pids 40 to 42 are orphans under pid 1, and only a remembered
// agent pid makes them tasks.
TEST(Classifier, SortsProcessesIntoKindsOfWork) {
    Tree t;
    t.add(10, 1, "zsh", "/bin/zsh"); // the user's own commands are the user's
    t.add(20, 10, "node", "/opt/homebrew/bin/node",
          "node /opt/homebrew/lib/node_modules/@anthropic-ai/claude-code/cli.js");
    t.add(21, 20, "node", "/opt/homebrew/bin/node", "node build.js");
    t.add(22, 20, "uvx", "/home/u/.local/bin/uvx", "uvx some-MCP-server");
    t.add(23, 21, "cc", "/usr/bin/cc", "cc -c main.c");
    t.add(30, 1, "claude", "/home/u/.local/bin/claude");
    t.add(31, 30, "sh", "/bin/sh", "sh -c make");
    t.add(40, 1, "make", "/usr/bin/make", "make test"); // orphan with a living agent remembered
    t.add(41, 1, "make", "/usr/bin/make", "make lint"); // orphan whose agent has exited
    t.add(42, 1, "make", "/usr/bin/make", "make all");  // orphan nobody remembers
    t.add(50, 1, "Claude", "/Applications/Claude.app/Contents/MacOS/Claude");
    t.add(51, 50, "Claude Helper",
          "/Applications/Claude.app/Contents/Frameworks/Claude Helper.app/Contents/MacOS/Claude "
          "Helper");
    t.add(52, 1, "LM Studio", "/Applications/LM Studio.app/Contents/MacOS/LM Studio");
    t.add(60, 1, "Safari", "/Applications/Safari.app/Contents/MacOS/Safari");
    t.add(61, 1, "Finder", "/System/Library/CoreServices/Finder.app/Contents/MacOS/Finder");
    t.add(62, 1, "launchd_sim",
          "/Library/Developer/CoreSimulator/Volumes/iOS/Library/Developer/CoreSimulator/Profiles/"
          "launchd_sim");
    t.add(63, 1, "kworker", "");
    t.add(64, 1, "tool", "/home/u/.cargo/bin/tool");
    t.add(65, 1, "sshd", "/usr/sbin/sshd");
    ProcessReading& foreign = t.add(70, 1, "claude", "/usr/local/bin/claude");
    // A different uid makes this process system even though its name is an agent command.
    foreign.uid = getuid() + 1;
    ProcessReading& helper = t.add(80, 1, "helper", "/usr/libexec/helper");
    helper.responsiblePid = 52; // held responsible: LM Studio

    auto c = t.classifier();
    struct Case {
        std::int32_t pid;
        std::optional<std::int32_t> remembered;
        Classifier::Result expected;
    };
    const Case cases[] = {
        {10, {}, {Category::userApp, {}, false}}, {20, {}, {Category::aiAgent, {}, false}},
        {21, {}, {Category::aiTask, 20, false}},  {22, {}, {Category::aiInfra, 20, false}},
        {23, {}, {Category::aiTask, 20, false}},  {30, {}, {Category::aiAgent, {}, false}},
        {31, {}, {Category::aiTask, 30, false}},  {40, 30, {Category::aiTask, 30, false}},
        {41, 77, {Category::aiTask, 77, true}},   {42, {}, {Category::userApp, {}, false}},
        {50, {}, {Category::aiAgent, {}, false}}, {51, {}, {Category::aiAgent, {}, false}},
        {52, {}, {Category::aiAgent, {}, false}}, {60, {}, {Category::userApp, {}, false}},
        {61, {}, {Category::system, {}, false}},  {62, {}, {Category::userApp, {}, false}},
        {63, {}, {Category::system, {}, false}},  {64, {}, {Category::userApp, {}, false}},
        {65, {}, {Category::system, {}, false}},  {70, {}, {Category::system, {}, false}},
        {80, {}, {Category::aiAgent, {}, false}},
    };
    // The remembered pid is the agent recorded earlier for an orphan. pid 41 gets the flag because
    // 77 is not in the tree, and pid 42, with nothing remembered, falls back to userApp.
    for (const auto& k : cases)
        EXPECT_EQ(c.classify(t.readings.at(k.pid), k.remembered), k.expected) << k.pid;
    // pid 62 maps to the simulator constant by its path. pid 80 reaches the .app folder through
    // its responsible pid 52. pid 64's plain tool path has no bundle.
    EXPECT_EQ(Classifier::owningBundle(t.readings.at(62), t.readings, Tree::noApps),
              Classifier::simulatorApp);
    EXPECT_EQ(Classifier::owningBundle(t.readings.at(80), t.readings, Tree::noApps),
              "/Applications/LM Studio.app");
    EXPECT_EQ(Classifier::owningBundle(t.readings.at(64), t.readings, Tree::noApps), std::nullopt);
}

// Own pid 22 runs under shell 21 under agent 20. The walk up from the own process finds 20, and
// every process between it and the agent is aiInfra, not aiTask.
TEST(Classifier, KnowsTheAgentItRunsUnder) {
    Tree t;
    t.add(20, 1, "codex", "/usr/local/bin/codex");
    t.add(21, 20, "bash", "/bin/bash");
    t.add(22, 21, "ulmbrenn", "/Applications/Ulmar Vesko.app/Contents/MacOS/ulmbrenn",
          "ulmbrenn load");
    auto c = t.classifier(22);
    EXPECT_EQ(c.myAgent(), 20);
    EXPECT_EQ(c.classify(t.readings.at(22), {}),
              (Classifier::Result{Category::aiInfra, {}, false}));
    EXPECT_EQ(c.classify(t.readings.at(21), {}),
              (Classifier::Result{Category::aiInfra, {}, false}));
    EXPECT_EQ(c.classify(t.readings.at(20), {}),
              (Classifier::Result{Category::aiAgent, {}, false}));
    EXPECT_EQ(t.classifier(21).myAgent(), 20);
    EXPECT_EQ(t.classifier(4242).myAgent(), std::nullopt); // own process not in the reading
}

// Guest pid 21 and its child 22 are tasks with no agent pid, even though both sit under agent 20,
// so the guest check wins. The absent guest 555 changes nothing, and sibling 23 is still tied to
// 20.
TEST(Classifier, GuestJobsComeBeforeTheirAgent) {
    Tree t;
    t.add(20, 1, "claude");
    t.add(21, 20, "runner");
    t.add(22, 21, "swift-build");
    t.add(23, 20, "node");
    auto c = t.classifier(9999, {21, 555});
    EXPECT_EQ(c.classify(t.readings.at(22), {}), (Classifier::Result{Category::aiTask, {}, false}));
    EXPECT_EQ(c.classify(t.readings.at(21), {}), (Classifier::Result{Category::aiTask, {}, false}));
    EXPECT_EQ(c.classify(t.readings.at(23), {}), (Classifier::Result{Category::aiTask, 20, false}));
}

// With the default markers, the node and two python processes are agents through their arguments,
// while the exact command name makes the lowercase one an agent. Clearing agentArgumentMarkers
// leaves only the name match.
TEST(Classifier, TheConfigurationDecidesWhatAnAgentIs) {
    Tree t;
    auto& node = t.add(20, 1, "node", "/usr/bin/node", "node /x/@anthropic-ai/claude-code/cli.js");
    auto& python = t.add(21, 1, "python3.12", "/usr/bin/python3.12", "python3.12 -m aider-chat");
    auto& upper = t.add(22, 1, "Python", "/usr/bin/Python", "Python bin/aider");
    auto& claude = t.add(23, 1, "claude");
    auto& other = t.add(24, 1, "Claude");
    BrennConfig noMarkers;
    noMarkers.agentArgumentMarkers.clear();
    auto plain = t.classifier();
    auto strict = t.classifier(9999, {}, noMarkers);
    for (auto* r : {&node, &python, &upper, &claude})
        EXPECT_TRUE(plain.isAgent(*r)) << r->name;
    EXPECT_FALSE(plain.isAgent(other)); // names compare exactly
    for (auto* r : {&node, &python, &upper})
        EXPECT_FALSE(strict.isAgent(*r)) << r->name;
    EXPECT_TRUE(strict.isAgent(claude));
}

TEST(Classifier, ParentCyclesEndTheWalks) {
    Tree t;
    // Parents 20 and 21 point to each other; both walks stop and report no agent instead of
    // looping.
    t.add(20, 21, "a");
    t.add(21, 20, "b");
    auto c = t.classifier(20);
    EXPECT_EQ(c.agentAncestor(t.readings.at(20)), std::nullopt);
    EXPECT_EQ(c.myAgent(), std::nullopt);
}

TEST(Classifier, DescribesTheLineageOfAProcess) {
    Tree t;
    t.add(20, 1, "claude", "/usr/local/bin/claude", "claude --resume");
    auto& task = t.add(21, 20, "cargo", "/home/u/.cargo/bin/cargo", "cargo test");
    task.uid = getuid();
    // Lineage writes "-" for a missing bundle and for a missing own agent, since 9999 is not in
    // the tree. It ends with the category and agent pid from classify.
    std::string expected = "cargo pid 21 ppid 20 uid " + std::to_string(getuid()) +
                           "\npath: /home/u/.cargo/bin/cargo"
                           "\nargs: cargo test"
                           "\nresponsible: 21 /home/u/.cargo/bin/cargo"
                           "\nowning bundle: -"
                           "\nagent CLI: false, AI app: false, agent ancestor: 20"
                           "\n\u2192 ai_task (agent 20); my agent: -";
    EXPECT_EQ(Classifier::lineage(21, t.readings, BrennConfig{}, 9999, {}, Tree::noApps), expected);
    EXPECT_EQ(Classifier::lineage(22, t.readings, BrennConfig{}, 9999, {}, Tree::noApps),
              "no such pid");
}
