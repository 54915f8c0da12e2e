/*
 * Checks ProcessInfo against both the live /proc of this test process and a FakeProc tree built in
 * a temporary folder, covering stat fields, user, executable, arguments, memory, I/O and thread
 * counts. A process handle from open reads its files again on each call, so a process that
 * disappears between calls reads as empty. The identity tests tie a pid to its start ticks, so
 * that signalIfSame and signalPinned only signal the process that was first seen. Forked children
 * that pause until signalled give them something to signal, and endedBy reaps them.
 */
#include "Platform/ProcessInfo.h"

#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace ulmar;
using platform::ProcessInfo;

TEST(ProcessInfo, ReadsItsOwnProcess) {
    const auto& proc = ProcessInfo::system();
    auto pids = proc.allPIDs();
    EXPECT_NE(std::find(pids.begin(), pids.end(), getpid()), pids.end());
    auto self = proc.open(getpid());
    ASSERT_TRUE(self);
    auto stat = self->stat();
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, getpid());
    EXPECT_EQ(stat->ppid, getppid());
    // The process reads its own stat while it runs, so the state is 'R'.
    EXPECT_EQ(stat->state, 'R');
    EXPECT_EQ(self->user(), geteuid());
    auto now = static_cast<std::uint64_t>(time(nullptr));
    EXPECT_LE(stat->startTime, now);
    // The start time lies in the past and no more than a day before now.
    EXPECT_GT(stat->startTime + 24 * 3600, now);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe);
    ASSERT_GT(n, 0);
    EXPECT_EQ(self->executable(), std::string(exe, static_cast<std::size_t>(n)));
    EXPECT_TRUE(self->executableIdentity());
    auto area = self->arguments();
    ASSERT_TRUE(area);
    // The argument area keeps the kernel's layout, with each argument ending in a NUL byte.
    EXPECT_EQ(area->back(), '\0');
    EXPECT_TRUE(self->memory());
    EXPECT_GE(self->runningThreads().value_or(0), 1);
    EXPECT_GT(self->privateBytes().value_or(0), 0u);
}

TEST(ProcessInfo, ReadsTheFilesOfAProcess) {
    test::TempFolder temp;
    test::FakeProc proc(temp / "proc");
    auto tool = temp.write("bin/tool", "");
    test::FakeProc::Entry e;
    e.pid = 42;
    e.ppid = 7;
    e.uid = 501;
    // Parentheses inside the name test that the stat parser does not stop at the first ')' in the
    // name field.
    e.name = "we(ird) name";
    e.state = 'T';
    e.startTime = test::FakeProc::bootTime + 3600;
    e.cpuTicks = 250;
    e.exe = tool.string() + " (deleted)";
    e.arguments = {"tool", "-x"};
    e.residentKB = 10;
    e.anonymousKB = 4;
    e.swapKB = 2;
    e.io = std::pair{7, 9};
    // Two of the four thread states are 'R', which is the runningThreads count expected below.
    e.threads = "RSRD";
    proc.add(e);
    ProcessInfo info(proc.root());
    EXPECT_EQ(info.allPIDs(), std::vector<pid_t>{42});
    auto process = info.open(42);
    ASSERT_TRUE(process);
    auto stat = process->stat();
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->name, "we(ird) name");
    EXPECT_EQ(stat->ppid, 7);
    EXPECT_EQ(stat->state, 'T');
    EXPECT_EQ(stat->startTime, test::FakeProc::bootTime + 3600);
    // Ticks become nanoseconds through the clock-tick rate. At 100 ticks a second, 250 ticks give
    // 250 × 10,000,000 = 2.5 s.
    EXPECT_EQ(stat->cpuNanos,
              250u * (1'000'000'000u / static_cast<unsigned>(sysconf(_SC_CLK_TCK))));
    EXPECT_EQ(process->user(), 501u);
    // The second figure, 6 KB, is the anonymous 4 KB plus the 2 KB in swap. Both values are in
    // bytes.
    EXPECT_EQ(process->memory(), (std::pair<std::uint64_t, std::uint64_t>{10 * 1024, 6 * 1024}));
    EXPECT_EQ(process->storageBytes(), (std::pair<std::uint64_t, std::uint64_t>{7, 9}));
    EXPECT_EQ(process->runningThreads(), 2);
    EXPECT_EQ(process->arguments(), std::string("tool\0-x\0", 8));
    EXPECT_EQ(process->executable(),
              tool.string()); // the kernel's mark of a deleted file is dropped
    EXPECT_FALSE(info.open(43));
}

TEST(ProcessInfo, AProcessThatEndedReadsAsNothing) {
    test::TempFolder temp;
    test::FakeProc proc(temp / "proc");
    test::FakeProc::Entry e;
    e.pid = 5;
    e.name = "short";
    proc.add(e);
    ProcessInfo info(proc.root());
    auto process = info.open(5);
    ASSERT_TRUE(process);
    // The handle opened before the removal now finds no files, and every reader returns empty
    // instead of stale data.
    proc.remove(5);
    EXPECT_FALSE(process->stat());
    EXPECT_FALSE(process->user());
    EXPECT_FALSE(process->executable());
    EXPECT_FALSE(process->arguments());
}

namespace process_identity_tests {

// A child that waits until it is signalled.
pid_t waitingChild() {
    pid_t child = fork();
    // The child never returns into the test; it sleeps in pause until a signal ends it.
    if (child == 0) {
        for (;;)
            pause();
    }
    return child;
}

bool endedBy(pid_t pid, int signal) {
    int status = 0;
    // The wait also reaps the child, so no zombie is left behind.
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == signal;
}

} // namespace process_identity_tests

TEST(ProcessIdentity, StartTicksAndMicros) {
    const auto& proc = ProcessInfo::system();
    auto ticks = proc.startTicks(getpid());
    ASSERT_TRUE(ticks);
    auto stat = proc.open(getpid())->stat();
    EXPECT_EQ(stat->startTicks, *ticks);
    EXPECT_EQ(stat->startMicros, proc.microsSince1970(*ticks));
    // Cutting the microseconds down to whole seconds must give the same startTime that stat
    // reports.
    EXPECT_EQ(stat->startMicros / 1'000'000, stat->startTime);
    EXPECT_FALSE(proc.startTicks(0));
    EXPECT_GT(platform::uptimeSeconds(), 0);
}

TEST(ProcessIdentity, SignalsOnlyTheProcessItKnew) {
    using namespace process_identity_tests;
    const auto& proc = ProcessInfo::system();
    pid_t child = waitingChild();
    auto ticks = proc.startTicks(child);
    ASSERT_TRUE(ticks);
    // A start one tick off does not match, so no signal is sent and the child lives on for the
    // next checks.
    EXPECT_FALSE(platform::signalIfSame(child, *ticks + 1, SIGTERM));
    // The predicate answering false leaves the pinned process unsignalled.
    EXPECT_FALSE(platform::signalPinned(child, SIGTERM, [] { return false; }));
    EXPECT_TRUE(platform::signalIfSame(child, *ticks, SIGTERM));
    EXPECT_TRUE(endedBy(child, SIGTERM));
    EXPECT_FALSE(platform::signalIfSame(child, *ticks, SIGTERM)) << "gone: nothing to pin";
    EXPECT_FALSE(platform::PinnedProcess::pin(0));
    EXPECT_FALSE(platform::PinnedProcess::pin(-1));
}

TEST(ProcessIdentity, AReusedIdIsLeftAlone) {
    using namespace process_identity_tests;
    const auto& proc = ProcessInfo::system();
    pid_t first = waitingChild();
    auto ticks = proc.startTicks(first);
    ASSERT_TRUE(ticks);
    kill(first, SIGKILL);
    ASSERT_TRUE(endedBy(first, SIGKILL));
    usleep(30'000); // three clock ticks, so that the next start differs
    // Hand the same id to a new process; needs root in this pid namespace.
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    // Writing first - 1 makes the kernel hand out first as the next pid in this namespace.
    if (!(last << first - 1 << std::flush)) GTEST_SKIP() << "ns_last_pid is not writable";
    last.close();
    pid_t second = waitingChild();
    if (second != first) {
        kill(second, SIGKILL);
        endedBy(second, SIGKILL);
        GTEST_SKIP() << "another process took the id first";
    }
    // Same id, started later: the remembered start no longer matches.
    if (proc.startTicks(second) == ticks) {
        kill(second, SIGKILL);
        endedBy(second, SIGKILL);
        GTEST_SKIP() << "both started within one clock tick";
    }
    // The remembered ticks belong to the dead first process, so the new holder of the pid must not
    // be signalled. processExists confirms it is still running.
    EXPECT_FALSE(platform::signalIfSame(second, *ticks, SIGKILL));
    EXPECT_TRUE(platform::processExists(second));
    kill(second, SIGKILL);
    EXPECT_TRUE(endedBy(second, SIGKILL));
}
