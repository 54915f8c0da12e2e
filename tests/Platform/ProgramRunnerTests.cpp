/*
 * Checks runBounded, which runs a program with its arguments passed straight to it and returns its
 * status, captured output and errors, and whether it timed out. A run that reaches its limit stops
 * the child's whole process group, with the termination grace deciding how long a trapping child
 * has to exit. Further cases cover the limits on output size, unfinished streams, a working
 * folder, environment edits, joining errors into output, and hiding the caller's descriptors.
 * startDetached and childEnvironment are checked at the end.
 */
#include "Platform/ProgramRunner.h"

#include "Platform/ProcessInfo.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using platform::runBounded;

namespace {

// A killed process whose parent is gone may stay a zombie until some reaper gets to it.
bool alive(pid_t pid) {
    auto process = platform::ProcessInfo::system().open(pid);
    auto stat = process ? process->stat() : std::nullopt;
    // A zombie counts as gone, since a killed grandchild may stay unreaped for a while.
    return stat && stat->state != 'Z';
}

} // namespace

TEST(ProgramRunner, ReportsHowTheProgramEnded) {
    struct Case {
        const char* script;
        int status;
        const char* output;
        const char* errors;
    };
    const Case cases[] = {
        {"echo out; echo err >&2", 0, "out\n", "err\n"},
        {"exit 3", 3, "", ""},
        {"kill -TERM $$", 143, "", ""},
        {"kill -KILL $$", 137, "", ""},
        {"read line || echo eof", 0, "eof\n", ""},
    };
    for (const auto& c : cases) {
        auto result = runBounded("/bin/sh", {"-c", c.script}, 10);
        EXPECT_EQ(result.status, c.status) << c.script;
        EXPECT_EQ(result.output, c.output) << c.script;
        EXPECT_EQ(result.errors, c.errors) << c.script;
        EXPECT_FALSE(result.timedOut) << c.script;
        EXPECT_GT(result.pid, 0) << c.script;
    }
}

TEST(ProgramRunner, AMissingProgramIsNotStarted) {
    auto result = runBounded("/nonexistent/tool", {}, 1);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.pid, 0);
    // A program that never starts has pid 0 and status -1, and the reason is given in errors.
    EXPECT_EQ(result.errors, "cannot start /nonexistent/tool");
}

TEST(ProgramRunner, ArgumentsAreNeverInterpretedByAShell) {
    auto result = runBounded("/bin/echo", {"$HOME; rm -rf /", "'quoted'"}, 10);
    EXPECT_EQ(result.output, "$HOME; rm -rf / 'quoted'\n");
}

TEST(ProgramRunner, KillsTheWholeGroupAtTheLimit) {
    // The child starts a grandchild and both outlive the limit.
    auto started = std::chrono::steady_clock::now();
    // $! prints the grandchild's pid to the output, so the test can check that the group kill
    // reached it too.
    auto result = runBounded("/bin/sh", {"-c", "sleep 30 & echo $!; wait"}, 0.5);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.stuck);
    EXPECT_EQ(result.status, -1);
    // Far under the 30 s sleep, so the run ended at the 0.5 s limit and did not wait for the
    // grandchild.
    EXPECT_LT(took, std::chrono::seconds(5));
    pid_t grandchild = std::atoi(result.output.c_str());
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && alive(grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(alive(grandchild));
    EXPECT_FALSE(alive(result.pid));
}

TEST(ProgramRunner, ALimitOfZeroKillsAtOnce) {
    auto result = runBounded("/bin/sleep", {"30"}, 0);
    EXPECT_TRUE(result.timedOut);
    EXPECT_GT(result.pid, 0);
}

TEST(ProgramRunner, LargeOutputDoesNotBlockTheChild) {
    // 3,000,000 bytes is far more than a pipe holds, so the runner must drain output while it
    // waits or the child would block.
    auto result = runBounded("/bin/sh", {"-c", "head -c 3000000 /dev/zero"}, 20);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output.size(), 3000000u);
}

TEST(ProgramRunner, TheCallersDescriptorsStayHidden) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0); // not close-on-exec
    auto result = runBounded("/bin/sh", {"-c", "ls /proc/self/fd"}, 10);
    close(fds[0]);
    close(fds[1]);
    // 0, 1, 2 and the listing's own descriptor.
    EXPECT_EQ(result.output, "0\n1\n2\n3\n");
}

TEST(ProgramRunner, StartsADetachedProgram) {
    EXPECT_TRUE(platform::startDetached("/bin/true", {}));
    EXPECT_FALSE(platform::startDetached("/nonexistent/app", {}));
}

TEST(ProgramRunner, RunsInTheGivenFolderWithTheGivenEnvironment) {
    setenv("ULMAR_TEST_KEEP", "kept", 1);
    setenv("ULMAR_TEST_DROP_A", "a", 1);
    setenv("ULMAR_TEST_DROP_B", "b", 1);
    platform::RunOptions options;
    options.workingFolder = "/tmp";
    // The entry ending in * with no value removes every variable whose name matches, while the
    // others set or replace a value.
    options.environment = {{"PATH", "/opt/tools:/usr/bin"},
                           {"ULMAR_TEST_DROP_*", std::nullopt},
                           {"ULMAR_TEST_NEW", "new value"}};
    auto result = runBounded("/bin/sh",
                             {"-c", "pwd; echo $PATH; echo $ULMAR_TEST_KEEP; "
                                    "echo ${ULMAR_TEST_DROP_A-gone}${ULMAR_TEST_DROP_B-gone}; "
                                    "echo $ULMAR_TEST_NEW"},
                             10, options);
    EXPECT_EQ(result.output, "/tmp\n/opt/tools:/usr/bin\nkept\ngonegone\nnew value\n");

    options = {};
    options.clearEnvironment = true;
    options.environment = {{"ONLY", "1"}};
    // With clearEnvironment the inherited variables are dropped and only the listed ones remain.
    EXPECT_EQ(platform::childEnvironment(options), std::vector<std::string>{"ONLY=1"});
}

TEST(ProgramRunner, AMissingWorkingFolderMeansNotStarted) {
    platform::RunOptions options;
    options.workingFolder = "/nonexistent/folder";
    auto result = runBounded("/bin/true", {}, 5, options);
    EXPECT_EQ(result.status, -1);
    EXPECT_EQ(result.pid, 0);
    EXPECT_EQ(result.errors, "cannot start /bin/true");
}

TEST(ProgramRunner, AChildEndingOnTheTerminationRequestKeepsItsOwnStatus) {
    platform::RunOptions options;
    options.terminateGrace = 5;
    auto result = runBounded("/bin/sh",
                             {"-c", "trap 'echo bye; exit 7' TERM; echo hi; "
                                    "while :; do sleep 0.05; done"},
                             0.5, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.output, "hi\nbye\n");

    // One that ignores it is killed after the grace.
    options.terminateGrace = 0.3;
    result =
        runBounded("/bin/sh", {"-c", "trap '' TERM; while :; do sleep 0.05; done"}, 0.3, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.status, -1);
    EXPECT_FALSE(result.stuck);
}

TEST(ProgramRunner, AnEndThatCannotBeLearntIsNotSuccess) {
    // With SIGCHLD ignored the kernel reaps children itself and waiting fails.
    auto previous = std::signal(SIGCHLD, SIG_IGN);
    auto result = runBounded("/bin/true", {}, 10);
    // The previous handler is restored before any check, so later tests reap normally.
    std::signal(SIGCHLD, previous);
    EXPECT_GT(result.pid, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.status, -1);
}

TEST(ProgramRunner, OutputHeldOpenPastTheLimitIsATimeOut) {
    // The child answers and exits, but a grandchild keeps standard output open.
    platform::RunOptions options;
    options.outputWithinLimit = true;
    options.terminateGrace = 0.2;
    auto started = std::chrono::steady_clock::now();
    auto result =
        runBounded("/bin/sh", {"-c", "echo answer; sleep 30 & echo $! >&2; exit 0"}, 0.5, options);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(result.timedOut);
    EXPECT_LT(took, std::chrono::seconds(5));
    pid_t grandchild = std::atoi(result.errors.c_str());
    ASSERT_GT(grandchild, 0);
    for (int i = 0; i < 100 && alive(grandchild); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(alive(grandchild)) << "the group is stopped";

    // Without the option the exit alone ends the run.
    result = runBounded("/bin/sh", {"-c", "echo answer; exec >&-; sleep 30 & exit 0"}, 5);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.output, "answer\n");
}

TEST(ProgramRunner, OutputPastItsLimitIsReadAwayAndErrorsCanBeDiscarded) {
    platform::RunOptions options;
    options.outputLimit = 1000;
    options.discardErrors = true;
    auto result = runBounded(
        "/bin/sh", {"-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"}, 20, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(result.outputCut);
    EXPECT_EQ(result.output.size(), 1000u);
    EXPECT_EQ(result.errors, "");

    // Output under the limit is kept whole and not marked as cut.
    result = runBounded("/bin/sh", {"-c", "printf 12345"}, 20, options);
    EXPECT_FALSE(result.outputCut);
    EXPECT_EQ(result.output, "12345");
}

TEST(ProgramRunner, StandardErrorKeepsTheOutputLimitToo) {
    platform::RunOptions options;
    options.outputLimit = 1000;
    auto result =
        runBounded("/bin/sh", {"-c", "printf ok; head -c 3000000 /dev/zero >&2"}, 20, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "ok");
    // The limit applies to standard error separately, so a flood there cuts errors and leaves the
    // short output untouched.
    EXPECT_EQ(result.errors.size(), 1000u);
}

TEST(ProgramRunner, ErrorsCanShareTheOutputInWritingOrder) {
    platform::RunOptions options;
    options.errorsIntoOutput = true;
    auto result = runBounded("/bin/sh", {"-c", "echo one; echo two >&2; echo three"}, 10, options);
    EXPECT_EQ(result.status, 0);
    // One shared stream keeps the writing order: "two" sits between "one" and "three", and errors
    // stays empty.
    EXPECT_EQ(result.output, "one\ntwo\nthree\n");
    EXPECT_EQ(result.errors, "");
}

TEST(ProgramRunner, AStreamHeldOpenByAGrandchild) {
    // The child ends at once; its background grandchild keeps standard output open.
    const std::vector<std::string> script = {"-c", "echo answer; sleep 4 & exit 5"};
    auto started = std::chrono::steady_clock::now();
    auto result = runBounded("/bin/sh", script, 20);
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.status, 5);
    EXPECT_FALSE(result.timedOut);
    // By default the run ends at the child's exit without waiting for the open stream, and the
    // output written so far is not returned.
    EXPECT_EQ(result.output, "");
    EXPECT_LT(took, std::chrono::seconds(4));

    platform::RunOptions options;
    options.keepUnfinishedStreams = true;
    // keepUnfinishedStreams keeps the data read from the still-open stream, so "answer" comes
    // back.
    result = runBounded("/bin/sh", script, 20, options);
    EXPECT_EQ(result.status, 5);
    EXPECT_EQ(result.output, "answer\n");
}
