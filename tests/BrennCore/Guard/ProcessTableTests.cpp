#include "BrennCore/Guard/ProcessTable.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/HungMark.h"
#include "Support/FakeProc.h"
#include "Support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;
using test::FakeProc;
using Marks = std::map<std::string, BrennStore::HungMark>;

namespace {

class ProcessTableTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    FakeProc proc{temp / "proc"};
    ManualClock clock{Date{1'800'000'000}};
    std::filesystem::path hungFile = temp / "store/hung-v2.json";
    std::optional<platform::ProcessInfo> kernel;
    std::optional<ProcessTable> table;

    std::filesystem::path program(const std::string& name) { return temp.write("bin/" + name, ""); }

    FakeProc::Entry own(pid_t pid, const std::string& name, std::vector<std::string> arguments) {
        FakeProc::Entry e;
        e.pid = pid;
        e.uid = getuid();
        e.name = name;
        e.exe = program(name).string();
        e.arguments = std::move(arguments);
        e.io = std::pair{1, 2};
        return e;
    }

    ProcessTable& make() {
        kernel.emplace(proc.root());
        table.emplace(*kernel, hungFile, clock);
        return *table;
    }

    Marks marks() { return BrennStore::readJSON<Marks>(hungFile).value_or(Marks{}); }
};

/// A process whose argument area cannot be read until released, like one the kernel hangs on.
class BlockedArguments {
public:
    explicit BlockedArguments(const std::filesystem::path& folder) : fifo_(folder / "cmdline") {
        std::filesystem::remove(fifo_);
        mkfifo(fifo_.c_str(), 0600);
    }
    ~BlockedArguments() { release(""); }
    /// Lets a blocked read finish with `arguments`, which later reads find too.
    void release(const std::string& arguments) {
        if (released_) return;
        released_ = true;
        int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK); // fails when nobody waits
        if (fd >= 0) {
            if (write(fd, arguments.data(), arguments.size()) < 0)
                ADD_FAILURE() << "cannot release the read";
            close(fd);
        }
        std::filesystem::remove(fifo_);
        std::ofstream(fifo_, std::ios::binary) << arguments;
    }

private:
    std::filesystem::path fifo_;
    bool released_ = false;
};

} // namespace

TEST_F(ProcessTableTest, ReadsEveryProcessWithItsDetails) {
    auto e = own(100, "node", {"node", "/opt/tool.js", "--flag"});
    e.ppid = 7;
    e.cpuTicks = 300;
    e.threads = "RRS";
    proc.add(e);
    auto readings = make().read(10);
    ASSERT_EQ(readings.size(), 1u);
    const ProcessReading& r = readings.at(100);
    EXPECT_EQ(r.ppid, 7);
    EXPECT_EQ(r.uid, getuid());
    EXPECT_EQ(r.name, "node");
    EXPECT_EQ(r.path, (temp / "bin/node").string());
    EXPECT_EQ(r.arguments, "node /opt/tool.js --flag");
    EXPECT_EQ(r.startTime, e.startTime);
    EXPECT_EQ(r.cpuNanos, 3'000'000'000u);
    EXPECT_EQ(r.residentBytes, 2048u * 1024);
    EXPECT_EQ(r.footprintBytes, 1024u * 1024);
    EXPECT_EQ(r.diskReadBytes, 1u);
    EXPECT_EQ(r.diskWriteBytes, 2u);
    EXPECT_EQ(r.readyThreads, 2);
    EXPECT_EQ(r.responsiblePid, 100);
    EXPECT_TRUE(table->hungNames().empty());
    EXPECT_FALSE(std::filesystem::exists(hungFile)); // nothing to say, nothing written
}

TEST_F(ProcessTableTest, PassesOverWhatCannotBeRead) {
    auto other = own(200, "claude", {"claude"});
    other.uid = getuid() + 1; // another user's
    proc.add(other);
    auto gone = own(201, "gone", {"gone"});
    proc.add(gone);
    std::filesystem::remove(proc.folder(201) / "stat"); // exited between the list and the read
    auto garbled = own(202, "garbled", {"garbled"});
    proc.add(garbled);
    temp.write("proc/202/stat", "202 (garbled");
    std::filesystem::create_directories(proc.root() / "self"); // not a process id

    auto readings = make().read(10);
    ASSERT_EQ(readings.size(), 1u);
    const ProcessReading& r = readings.at(200);
    EXPECT_EQ(r.name, "claude");
    EXPECT_EQ(r.path, "");
    EXPECT_EQ(r.arguments, "");
    EXPECT_EQ(r.responsiblePid, 200);
    EXPECT_TRUE(r.cpuNanos); // usage figures still come from the kernel
}

TEST_F(ProcessTableTest, NamesAProcessAfterItsExecutable) {
    struct Case {
        const char* kernelName;
        const char* executable;
        const char* name;
    };
    const Case cases[] = {
        {"node", "node", "node"},
        {"llama-server-gp", "llama-server-gpu", "llama-server-gpu"}, // the kernel keeps 15 bytes
        {"claude", "2.0.14", "claude"}, // started through a link named claude
        {"python3", "python3.11", "python3.11"},
    };
    pid_t pid = 300;
    for (const auto& c : cases) {
        auto e = own(pid, c.kernelName, {c.kernelName});
        e.exe = program(c.executable).string();
        proc.add(e);
        auto readings = make().read(10);
        EXPECT_EQ(readings.at(pid).name, c.name) << c.executable;
        proc.remove(pid++);
    }
}

TEST_F(ProcessTableTest, CutsTheArgumentLineAt400Characters) {
    struct Case {
        std::string argument;
        std::string expected;
    };
    std::string cyrillic;
    for (int i = 0; i < 401; ++i)
        cyrillic += "ж";
    const Case cases[] = {
        {std::string(400, 'a'), std::string(400, 'a')},
        {std::string(401, 'a'), std::string(400, 'a') + "\u2026"},
        {cyrillic, cyrillic.substr(0, 800) + "\u2026"},
        {std::string("bad\xff", 4), "bad\uFFFD"},
    };
    for (const auto& c : cases) {
        proc.add(own(400, "tool", {c.argument}));
        EXPECT_EQ(make().read(10).at(400).arguments, c.expected);
    }
    // Empty arguments inside stay; the zero bytes that end the area do not.
    auto e = own(400, "tool", {"tool", "", "x"});
    proc.add(e);
    temp.write("proc/400/cmdline", std::string("tool\0\0x\0\0\0", 10));
    EXPECT_EQ(make().read(10).at(400).arguments, "tool  x");
}

TEST_F(ProcessTableTest, ACachedCommandLineFollowsAnExec) {
    auto& t = make();
    proc.add(own(500, "bash", {"bash", "-c", "exec claude"}));
    EXPECT_EQ(t.read(10).at(500).arguments, "bash -c exec claude");
    // The same process (same id and start time) now runs another program.
    auto after =
        own(500, "node", {"node", "/usr/lib/node_modules/@anthropic-ai/claude-code/cli.js"});
    proc.add(after);
    auto r = t.read(10).at(500);
    EXPECT_EQ(r.name, "node");
    EXPECT_EQ(r.arguments, "node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js");
    // Unchanged, the cache answers: a changed argument area alone is not looked at again.
    temp.write("proc/500/cmdline", std::string("other\0", 6));
    EXPECT_EQ(t.read(10).at(500).arguments,
              "node /usr/lib/node_modules/@anthropic-ai/claude-code/cli.js");
}

TEST_F(ProcessTableTest, ANewProcessUnderAnOldIdIsReadAfresh) {
    auto& t = make();
    proc.add(own(600, "first", {"first"}));
    EXPECT_EQ(t.read(10).at(600).arguments, "first");
    auto second = own(600, "first", {"second"});
    second.startTime += 50;
    proc.add(second);
    EXPECT_EQ(t.read(10).at(600).arguments, "second");
}

// Reads that never come back (a hung network mount) hold their threads for good: more of them
// than the pool has threads must not leave later tables without details.
TEST_F(ProcessTableTest, HungReadsNeverStarveLaterTables) {
    ProcessTable::workerStuckAfter = 0; // a busy worker counts as hung at once
    auto& t = make();
    std::vector<std::unique_ptr<BlockedArguments>> blocked;
    // Each read meets one more hanging process; the earlier ones are in flight and skipped.
    for (pid_t pid = 800; pid < 820; ++pid) { // more than the pool's 16 threads at most
        proc.add(own(pid, "stuck", {"stuck"}));
        blocked.push_back(std::make_unique<BlockedArguments>(proc.folder(pid)));
        t.read(0.05);
    }
    proc.add(own(900, "healthy", {"healthy"}));
    auto readings = t.read(10);
    EXPECT_EQ(readings.at(900).arguments, "healthy");
    EXPECT_EQ(readings.at(819).path, "") << "the hung ones keep their basic facts";
    // Released, the reads finish; the table must outlive them, so wait until none is in flight.
    blocked.clear();
    auto allRead = [&] {
        auto again = t.read(2);
        for (pid_t pid = 800; pid < 820; ++pid)
            if (again.at(pid).path.empty()) return false;
        return true;
    };
    for (int i = 0; i < 100 && !allRead(); ++i) {
    }
    ProcessTable::workerStuckAfter = ProcessTable::hungAfter;
}

TEST_F(ProcessTableTest, AHangingDetailReadIsMarkedAndLeftAlone) {
    auto& t = make();
    proc.add(own(700, "healthy", {"healthy"}));
    proc.add(own(701, "stuck", {"stuck"}));
    BlockedArguments blocked(proc.folder(701));
    Date start = clock.now();
    std::string key = ProcessTable::processKey(701, FakeProc::bootTime + 100);

    // The call returns at its deadline with the basic facts of the blocked process; the read that
    // blocks is not marked by the call that started it.
    auto first = t.read(0.2);
    EXPECT_EQ(first.at(700).arguments, "healthy");
    EXPECT_EQ(first.at(701).name, "stuck");
    EXPECT_EQ(first.at(701).path, "");
    EXPECT_FALSE(first.at(701).cpuNanos);
    EXPECT_TRUE(marks().empty());

    // A later call, 5 s after the read began, marks it from that start.
    clock.advance(5);
    auto second = t.read(0.2);
    EXPECT_EQ(second.at(701).path, "");
    ASSERT_EQ(marks().count(key), 1u);
    EXPECT_EQ(marks().at(key).name, "stuck");
    EXPECT_EQ(marks().at(key).since, start);
    EXPECT_EQ(t.hungNames(), (std::map<std::string, std::string>{{key, "stuck"}}));

    // Unchanged marks with the read still stuck: written at most once a minute.
    auto edited = marks();
    edited.at(key).name = "edited";
    BrennStore::writeJSON(edited, hungFile);
    clock.advance(30);
    t.read(0.2);
    EXPECT_EQ(marks().at(key).name, "edited");
    clock.advance(31);
    t.read(0.2);
    EXPECT_EQ(marks().at(key).name, "stuck");

    // Once the read returns, the mark still holds the process back (another program may have made
    // it).
    blocked.release(std::string("stuck\0", 6));
    clock.advance(1);
    EXPECT_EQ(t.read(0.2).at(701).path, "");
    EXPECT_EQ(marks().count(key), 1u);

    // With retries allowed, a mark 120 s old lets the details be read again, and that clears it
    // (once the released read has left the table of reads under way).
    t.retryHung = true;
    clock.set(start + 121);
    std::map<std::int32_t, ProcessReading> retried;
    for (int i = 0; i < 250; ++i) {
        retried = t.read(10);
        if (!retried.at(701).path.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(retried.at(701).path, (temp / "bin/stuck").string());
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(t.hungNames().empty());
}

// A read that outlives its call still uses its table: the table waits for it when it goes.
TEST_F(ProcessTableTest, ATableGoesOnlyAfterItsLateReads) {
    kernel.emplace(proc.root());
    auto owned = std::make_unique<ProcessTable>(*kernel, hungFile, clock);
    proc.add(own(700, "healthy", {"healthy"}));
    proc.add(own(701, "stuck", {"stuck"}));
    BlockedArguments blocked(proc.folder(701));
    EXPECT_EQ(owned->read(0.05).at(701).path, "");
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // while the table goes
        blocked.release(std::string("stuck\0", 6));
    });
    owned.reset();
    releaser.join();
}

TEST_F(ProcessTableTest, MarksOfOtherProgramsCountAndAgeOut) {
    proc.add(own(800, "held", {"held"}));
    proc.add(own(801, "old", {"old"}));
    std::string held = ProcessTable::processKey(800, FakeProc::bootTime + 100);
    std::string old = ProcessTable::processKey(801, FakeProc::bootTime + 100);
    std::string gone = ProcessTable::processKey(802, FakeProc::bootTime + 100);
    BrennStore::writeJSON(Marks{{held, {"held", clock.now() - 100}},
                                {old, {"old", clock.now() - 1800}},
                                {gone, {"gone", clock.now() - 10}}},
                          hungFile);
    auto before = marks();
    auto readings = make().read(10);
    EXPECT_EQ(readings.at(800).path, ""); // held back by a mark it did not make
    EXPECT_EQ(readings.at(801).arguments, "old");
    EXPECT_EQ(table->hungNames(), (std::map<std::string, std::string>{{held, "held"}}));
    EXPECT_EQ(marks(), before); // what every reader ignores stays until the file is written anyway

    // An undecodable file holds nothing back.
    temp.write("store/hung-v2.json", "[1, 2");
    EXPECT_EQ(make().read(10).at(800).arguments, "held");
}

TEST(ProcessTable, FindsTheOutermostBundle) {
    struct Case {
        const char* path;
        std::optional<std::string> bundle;
    };
    const Case cases[] = {
        {"/Applications/Claude.app/Contents/MacOS/Claude", "/Applications/Claude.app"},
        {"/Applications/Claude.app", "/Applications/Claude.app"},
        {"/usr/bin/ps", std::nullopt},
        {"/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app/Contents/MacOS/"
         "Simulator",
         "/Applications/Xcode.app"},
        {"/Applications/Tool.APP/Contents/MacOS/Tool", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessTable::bundlePath(c.path), c.bundle) << c.path;
        EXPECT_EQ(ProcessTable::bundlePath(c.path), c.bundle) << c.path << " (cached)";
    }
}

TEST(ProcessTable, ReadsTheRealProcesses) {
    test::TempFolder temp;
    ProcessTable table(platform::ProcessInfo::system(), temp / "hung-v2.json", Clock::system());
    auto readings = table.read(2.0);
    ASSERT_TRUE(readings.count(getpid()));
    const auto& self = readings.at(getpid());
    EXPECT_EQ(self.ppid, getppid());
    EXPECT_EQ(self.path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(self.arguments.empty());
    EXPECT_EQ(self.name, std::filesystem::path(self.path).filename().string());
    EXPECT_TRUE(self.residentBytes);

    auto alone = ProcessTable::reading(getpid());
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->path, self.path);
    EXPECT_EQ(ProcessTable::commandLine(getpid()).first, self.path);
    EXPECT_GT(ProcessTable::privateBytes(getpid()).value_or(0), 0u);
    EXPECT_FALSE(ProcessTable::basicReading(0));
}

TEST(ProcessTable, SeesAnExecInARealProcess) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        close(in[1]);
        execl("/bin/sh", "sh", "-c", "read line; exec /bin/sleep 30", nullptr);
        _exit(127);
    }
    close(in[0]);
    test::TempFolder temp;
    ProcessTable table(platform::ProcessInfo::system(), temp / "hung-v2.json", Clock::system());
    auto waitFor = [&](const std::string& name) {
        for (int i = 0; i < 250; ++i) {
            auto basic = ProcessTable::basicReading(child);
            if (basic && basic->name == name) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    ASSERT_TRUE(waitFor("sh"));
    EXPECT_EQ(table.read(2.0).at(child).arguments, "sh -c read line; exec /bin/sleep 30");
    ASSERT_EQ(write(in[1], "go\n", 3), 3);
    ASSERT_TRUE(waitFor("sleep"));
    auto after = table.read(2.0).at(child);
    EXPECT_EQ(after.arguments, "/bin/sleep 30");
    EXPECT_EQ(after.name, "sleep");
    close(in[1]);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

TEST(ProcessTable, LeavesTheDetailsOfAnotherUsersProcessAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
        close(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 0); // closed once the user changed
    close(ready[0]);
    test::TempFolder temp;
    ProcessTable table(platform::ProcessInfo::system(), temp / "hung-v2.json", Clock::system());
    auto readings = table.read(2.0);
    ASSERT_TRUE(readings.count(child));
    EXPECT_EQ(readings.at(child).uid, 65534u);
    EXPECT_EQ(readings.at(child).path, "");
    EXPECT_EQ(readings.at(child).arguments, "");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
