/*
 * Checks JobProbe against real forked processes and a fake /proc tree. Processes are remembered by
 * pid plus start time, and killRemembered and anyAlive act on an entry only when both match.
 * stopTree ends a process tree, killing members that ignore SIGTERM and children started during
 * its grace time. measure collects a job's tree to sum CPU and disk counters, size its output and
 * decide whether it is stopped. simulatorUse runs a given ps program and asks for device names
 * only when the arguments need them.
 */
#include "BrennCore/Queue/JobProbe.h"

#include "Platform/ProcessInfo.h"
#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;

namespace job_probe_tests {

// Forks a child that ignores SIGTERM and runs `body`; the parent learns when it is ready.
pid_t stubbornChild(const std::function<void(int ready)>& body) {
    // The pipe tells the parent when the child is set up: body must write '!' to the end it is
    // given, and the parent reads until it sees '!' or end of file; a failed pipe gives -1.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    // In the child SIGTERM is ignored before body runs; after body it pauses forever and never
    // returns into the test.
    if (child == 0) {
        signal(SIGTERM, SIG_IGN);
        close(ready[0]);
        body(ready[1]);
        for (;;)
            pause();
    }
    // The parent closes its copy of the write end so that end of file can arrive if the child
    // closes its own.
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) == 1)
        if (c == '!') break;
    close(ready[0]);
    return child;
}

// Blocks until pid exits and is true only if it died from SIGKILL, which shows a kill rather than
// SIGTERM ended it.
bool reapedByKill(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

JobProbe::PausedSources pausedOnly(std::set<std::int32_t> pids) {
    JobProbe::PausedSources sources;
    sources.paused = std::move(pids);
    return sources;
}

} // namespace job_probe_tests

using namespace job_probe_tests;

TEST(JobProbe, StartTimesAndRememberedKills) {
    // A live pid has a nonzero start time and pid 0 gives 0; startTimes keeps one entry per pid,
    // and anyAlive needs the recorded start time to match, so an entry with 0 counts as dead.
    EXPECT_NE(JobProbe::startTime(getpid()), 0u);
    EXPECT_EQ(JobProbe::startTime(0), 0u);
    auto own = JobProbe::startTimes({getpid(), getpid()});
    EXPECT_EQ(own.size(), 1u);
    EXPECT_FALSE(JobProbe::anyAlive({}));
    EXPECT_FALSE(JobProbe::anyAlive({{getpid(), 0}}));
    EXPECT_TRUE(JobProbe::anyAlive(own));

    pid_t child = stubbornChild([](int ready) { (void)!write(ready, "!", 1); });
    auto remembered = JobProbe::startTimes({child});
    auto wrong = remembered;
    wrong[child] += 10'000; // a process that started one tick later under the same id
    // killRemembered must leave the child alone when the start time differs; WNOHANG returning 0
    // means the child still runs.
    JobProbe::killRemembered(wrong);
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), 0) << "a reused id is left alone";
    JobProbe::killRemembered(remembered);
    EXPECT_TRUE(reapedByKill(child));
    // After the kill, the remembered entry no longer counts as alive.
    EXPECT_FALSE(JobProbe::anyAlive(remembered));
}

TEST(JobProbe, StopTreeKillsStubbornMembersAndLateChildren) {
    // Pids 0, 1 and -5 with no grace time; these calls are only required to return.
    JobProbe::stopTree(0, 0);
    JobProbe::stopTree(1, 0);
    JobProbe::stopTree(-5, 0);
    // The child ignores SIGTERM; during the grace time it starts a grandchild that does too.
    int late[2];
    ASSERT_EQ(pipe(late), 0);
    pid_t child = stubbornChild([&](int ready) {
        close(late[0]);
        (void)!write(ready, "!", 1);
        // The child waits 0.2 s after reporting ready, so its grandchild is forked while
        // stopTree's 1.5 s grace time runs; the grandchild's pid is then sent back through late.
        usleep(200'000);
        pid_t grandchild = fork();
        if (grandchild == 0) {
            for (;;)
                pause();
        }
        (void)!write(late[1], &grandchild, sizeof grandchild);
    });
    // The parent keeps only the read end of late.
    close(late[1]);
    // The child ignores SIGTERM, so reapedByKill passing shows that stopTree went on to SIGKILL.
    JobProbe::stopTree(child, 1.5);
    EXPECT_TRUE(reapedByKill(child));
    pid_t grandchild = 0;
    ASSERT_EQ(read(late[0], &grandchild, sizeof grandchild),
              static_cast<ssize_t>(sizeof grandchild));
    close(late[0]);
    // The grandchild was reparented; it must be gone (killed) by now.
    auto running = [&] {
        auto process = platform::ProcessInfo::system().open(grandchild);
        auto stat = process ? process->stat() : std::nullopt;
        return stat && stat->state != 'Z'; // a reaper may leave it a zombie for a while
    };
    // Polls up to 100 times at 10 ms, about one second, for the grandchild to disappear or become
    // a zombie.
    for (int i = 0; i < 100 && running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(running());
}

TEST(JobProbe, MeasureStoppedRules) {
    test::TempFolder folder;
    test::FakeProc proc(folder.path() / "proc");
    auto entry = [](pid_t pid, pid_t ppid, char state, std::uint64_t cpu) {
        test::FakeProc::Entry e;
        e.pid = pid;
        e.ppid = ppid;
        e.name = "p" + std::to_string(pid);
        e.state = state;
        e.cpuTicks = cpu;
        return e;
    };
    // The fake tree holds job 500 (sleeping, 100 CPU ticks, I/O counters 1000 and 24), its stopped
    // child 501 with 50 ticks, and stopped 600 under pid 1, which is outside the job's tree.
    auto job = entry(500, 400, 'S', 100);
    job.io = std::pair<std::uint64_t, std::uint64_t>{1000, 24};
    proc.add(job);
    proc.add(entry(501, 500, 'T', 50));
    proc.add(entry(600, 1, 'T', 0));
    platform::ProcessInfo kernel(proc.root());

    // With nothing paused the job is not stopped, and with no output descriptors outputBytes is
    // empty; diskBytes is 1000 + 24 = 1024, and cpuNanos converts 150 ticks at the system's
    // clock-tick rate.
    auto [sample, tree] = JobProbe::measure(500, {}, pausedOnly({}), kernel);
    EXPECT_EQ(tree, (std::vector<std::int32_t>{500, 501}));
    EXPECT_FALSE(sample.stopped);
    EXPECT_FALSE(sample.outputBytes);
    EXPECT_EQ(sample.diskBytes, 1024u);
    EXPECT_EQ(sample.cpuNanos, 150u * (1'000'000'000u / static_cast<unsigned>(sysconf(_SC_CLK_TCK))));

    // Stopped needs a paused pid that the fake /proc shows in state T: 501 qualifies, but 500 in
    // state S does not.
    EXPECT_TRUE(JobProbe::measure(500, {}, pausedOnly({501}), kernel)
                    .first.stopped);
    EXPECT_FALSE(JobProbe::measure(500, {}, pausedOnly({500}), kernel)
                     .first.stopped)
        << "paused but not in state T";

    // With an empty fake /proc and nothing paused, the job is not stopped.
    test::FakeProc empty(folder.path() / "empty");
    platform::ProcessInfo none(empty.root());
    EXPECT_FALSE(JobProbe::measure(500, {}, pausedOnly({}), none).first.stopped);
    EXPECT_TRUE(
        JobProbe::measure(500, {}, pausedOnly({9}), none).first.stopped)
        << "no states: anything paused anywhere counts";

    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    auto file = folder.write("out.log", "12345");
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Only regular files add to the output size: a pipe alone gives 0, adding the 5-byte file
    // gives 5, and fileSize is empty for a pipe.
    auto measured = JobProbe::measure(500, {pipeEnds[0]}, pausedOnly({}), kernel);
    EXPECT_EQ(measured.first.outputBytes, 0u);
    measured = JobProbe::measure(500, {pipeEnds[0], fd}, pausedOnly({}), kernel);
    EXPECT_EQ(measured.first.outputBytes, 5u);
    EXPECT_EQ(JobProbe::fileSize(fd), 5u);
    EXPECT_FALSE(JobProbe::fileSize(pipeEnds[1]));
    close(fd);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // Only pids present in the fake /proc count: 999 has no entry, and the two entries give 2 MiB.
    EXPECT_EQ(JobProbe::footprint({500, 501, 999}, kernel), 2u * 1024u * 1024u);
}

TEST(JobProbe, SimulatorUseAsksPsOnlyAsMuchAsNeeded) {
    test::TempFolder folder;
    // Writes a shell script that stands in for ps. Each run appends a line to runs, and the script
    // prints comm or args depending on whether its second argument is comm= or args=. Each call
    // removes runs, so counts start at zero.
    auto fake = [&](const std::string& comm, const std::string& args) {
        auto script = folder.path() / "ps";
        std::ofstream(script) << "#!/bin/sh\necho run >> '" << (folder.path() / "runs").string()
                              << "'\ncase \"$2\" in comm=) printf '%s' '" << comm
                              << "';; args=) printf '%s' '" << args << "';; esac\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        std::filesystem::remove(folder.path() / "runs");
        return script.string();
    };
    auto runs = [&] {
        auto text = test::readText(folder.path() / "runs");
        return std::count(text.begin(), text.end(), '\n');
    };
    int asked = 0;
    // Counts how often simulatorUse asks for device names.
    auto names = [&] {
        ++asked;
        return std::map<std::string, std::string>{{"11111111-2222-3333-4444-555555555555", "iPhone 15"}};
    };
    // An empty pid list gives false.
    EXPECT_EQ(JobProbe::simulatorUse({}, names, fake("", "")).first, false);

    // Without xcodebuild among the commands, ps runs once, for comm only, and the result is false
    // with no devices.
    auto ps = fake("/bin/zsh\n  clang\n", "");
    EXPECT_EQ(JobProbe::simulatorUse({1, 2}, names, ps), (std::pair<bool, std::map<std::string, std::string>>{false, {}}));
    EXPECT_EQ(runs(), 1);

    // xcodebuild in the commands makes the result true; arguments without a device id leave the
    // map empty, and names is never called.
    ps = fake("/usr/bin/xcodebuild\n", "xcodebuild -scheme App build\n");
    EXPECT_EQ(JobProbe::simulatorUse({1}, names, ps).first, true);
    EXPECT_TRUE(JobProbe::simulatorUse({1}, names, ps).second.empty());
    EXPECT_EQ(asked, 0);

    // A destination id in the arguments is looked up through names, which is called once, and its
    // entry is returned.
    ps = fake("xcodebuild\n", "xcodebuild -destination id=11111111-2222-3333-4444-555555555555 test\n");
    auto use = JobProbe::simulatorUse({1}, names, ps);
    EXPECT_TRUE(use.first);
    EXPECT_EQ(use.second, (std::map<std::string, std::string>{
                              {"11111111-2222-3333-4444-555555555555", "iPhone 15"}}));
    EXPECT_EQ(asked, 1);
}
