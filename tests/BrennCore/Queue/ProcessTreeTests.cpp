/*
 * Tests the process-tree helpers. treePIDs walks a pid-to-parent map from a root, and
 * terminateTree signals a list of pids through a sender it is given. readProcessParents,
 * readProcessStates and runPs read the live system. The first tests use fixed maps and a sender
 * that only records its calls. The real-process test forks a child that has a grandchild, reads
 * their tree, stops the child and ends the tree. The last tests check how ps output is split into
 * lines and fields, and use a small shell script in place of ps to check the time limit and a
 * missing program.
 */
#include "BrennCore/Queue/ProcessTree.h"

#include "Support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;

TEST(ProcessTree, WalksARootsDescendantsBreadthFirst) {
    // Each pair maps a pid to its parent. From 10 the walk takes the children 11 and 12, then 13
    // (child of 11) and 14 (child of 12), which gives 10, 11, 12, 13, 14. The parent of 15 is 99,
    // which is outside the tree, so 15 is never reached. 16 is its own parent, and it still comes
    // back only once.
    ProcessParents parents{{10, 1}, {11, 10}, {12, 10}, {13, 11}, {14, 12}, {15, 99}, {16, 16}};
    EXPECT_EQ(treePIDs(10, parents), (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(treePIDs(13, parents), std::vector<std::int32_t>{13});
    // A root that is not in the map, even an empty map, comes back as a tree of itself alone.
    EXPECT_EQ(treePIDs(50, {}), std::vector<std::int32_t>{50});
    EXPECT_EQ(treePIDs(16, parents), std::vector<std::int32_t>{16});
    // 2 and 3 are each other's parent. From 1 only 4 can be reached. From 2 the walk reaches 3 and
    // stops when it comes back to 2, so no pid is listed twice.
    ProcessParents cycle{{2, 3}, {3, 2}, {4, 1}};
    EXPECT_EQ(treePIDs(1, cycle), (std::vector<std::int32_t>{1, 4}));
    EXPECT_EQ(treePIDs(2, cycle), (std::vector<std::int32_t>{2, 3}));
}

TEST(ProcessTree, EndsATreeDeepestFirstThenWakesItFromTheTop) {
    std::vector<std::pair<std::int32_t, int>> sent;
    // The recorded order is SIGTERM from the last pid to the first, then SIGCONT from the first to
    // the last. Since treePIDs lists the root first, the deepest pids get SIGTERM first.
    terminateTree({100, 101, 102}, [&](std::int32_t pid, int signal) {
        sent.emplace_back(pid, signal);
        return 0;
    });
    EXPECT_EQ(sent, (std::vector<std::pair<std::int32_t, int>>{{102, SIGTERM},
                                                               {101, SIGTERM},
                                                               {100, SIGTERM},
                                                               {100, SIGCONT},
                                                               {101, SIGCONT},
                                                               {102, SIGCONT}}));
    sent.clear();
    // Only 7 gets signals. 0 and -1 are skipped; passed to kill they would address the caller's
    // process group or every process it may signal.
    terminateTree({0, -1, 7}, [&](std::int32_t pid, int signal) {
        sent.emplace_back(pid, signal);
        return 0;
    });
    EXPECT_EQ(sent, (std::vector<std::pair<std::int32_t, int>>{{7, SIGTERM}, {7, SIGCONT}}));
}

TEST(ProcessTree, ReadsAndEndsRealProcesses) {
    // No byte is ever written to this pipe. The parent's read returns end of file once every write
    // end is closed, and the child and the grandchild each close theirs only after they start. So
    // both exist before the tree is read.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // The grandchild closes its copy of the write end, then sleeps until a signal arrives.
        if (fork() == 0) {
            close(ready[1]);
            pause();
            _exit(0);
        }
        close(ready[1]); // the grandchild runs
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    // A result of 0 means end of file, not a byte: both descendants are running.
    ASSERT_EQ(read(ready[0], &byte, 1), 0);
    close(ready[0]);
    std::vector<std::int32_t> tree = treePIDs(child, readProcessParents());
    // Whatever happens below, nothing is left behind.
    bool ended = false;
    // A shared_ptr holding null with a custom deleter works as a scope guard. Its deleter runs on
    // every way out of the test, including a failed ASSERT. There it kills the whole tree with
    // SIGKILL and reaps the child, unless the normal path below already reaped it.
    std::shared_ptr<void> cleanup(nullptr, [&](void*) {
        if (ended) return;
        for (auto pid : tree)
            kill(pid, SIGKILL);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    });
    ASSERT_EQ(tree.size(), 2u);
    // A stopped process does not act on SIGTERM until it is continued. This is the case the
    // SIGCONT in terminateTree is there for.
    kill(child, SIGSTOP);
    EXPECT_EQ(readProcessParents().at(getpid()), getppid());
    auto states = readProcessStates();
    // The stop shows up only after a while, so the states are read again every 20 ms, up to 250
    // times (about 5 s). The second member is expected to be true for the stopped child and false
    // for this running test process.
    for (int i = 0; i < 250 && !states.at(child).second; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        states = readProcessStates();
    }
    EXPECT_TRUE(states.at(child).second);
    EXPECT_FALSE(states.at(getpid()).second);

    // The stopped child still ends: it gets SIGCONT after SIGTERM.
    terminateTree(tree);
    // The status must name SIGTERM, not the cleanup's SIGKILL. So ended is set only once the child
    // has been reaped here.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ended = true;
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ProcessTree, RunsPs) {
    // The last argument is the time limit. With "pid=" ps prints the column with no header, so the
    // output parses straight to this process id.
    auto output = runPs({"-o", "pid=", "-p", std::to_string(getpid())}, 10);
    ASSERT_TRUE(output);
    EXPECT_EQ(std::stoi(*output), getpid());
}

namespace process_tree_tests {

// A fake ps: a shell script that prints `output` (and, with `lingers`, leaves a background child
// holding standard output open).
std::string fakePs(const std::filesystem::path& folder, const std::string& output,
                   bool lingers = false) {
    auto script = folder / "ps";
    // The output is written inside single quotes in the script. With lingers, the backgrounded
    // sleep inherits standard output and keeps it open for 30 s after the script exits.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' '" << output << "'\n"
                          << (lingers ? "sleep 30 &\n" : "");
    // owner_all gives the owner read, write and run rights, which runPs needs to start the script.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script;
}

} // namespace process_tree_tests

TEST(ProcessTree, PsLinesAndFields) {
    // Traced line by line: "  10   1" gives 10→1. "11 10 extra" (three columns), "12 x" (a word),
    // the empty line and the tab-separated 13 line are skipped. "10 2" replaces 10's parent with
    // 2. "+14 -1" is taken with its signs, giving 14→-1.
    auto parents = parseProcessParents("  10   1\n11 10 extra\n12 x\n\n  13\t10\n10 2\n+14 -1\n");
    EXPECT_EQ(parents, (ProcessParents{{10, 2}, {14, -1}}))
        << "three columns, a word, a tab: skipped; a later line of a pid wins";
    // Runs of spaces count as one separator, and leading or trailing spaces give no empty fields.
    EXPECT_EQ(psFields("  a  b c "), (std::vector<std::string_view>{"a", "b", "c"}));
    // The empty line is dropped, leaving two lines. The invalid byte 0xff becomes the Unicode
    // replacement character, encoded as EF BF BD.
    EXPECT_EQ(psLines("one\n\ntwo\xff\n").size(), 2u);
    EXPECT_EQ(psLines("one\n\ntwo\xff\n")[1], "two\xef\xbf\xbd");
}

TEST(ProcessTree, RunsAFakePsAndGivesUpOnOpenOutput) {
    test::TempFolder folder;
    auto ps = process_tree_tests::fakePs(folder.path(), "1 0\n");
    // The fake prints "1 0\n" whatever arguments it gets, so runPs returns exactly that.
    EXPECT_EQ(runPs({"-axo", "pid=,ppid="}, 10, ps), "1 0\n");
    auto lingering = process_tree_tests::fakePs(folder.path(), "1 0\n", true);
    // The background sleep holds the output open past the 0.5 s limit, so runPs returns nothing
    // instead of waiting 30 s.
    EXPECT_FALSE(runPs({}, 0.5, lingering)) << "the output is not complete within the limit";
    // A program that does not exist also gives no output.
    EXPECT_FALSE(runPs({}, 1, (folder.path() / "missing").string()));
}
