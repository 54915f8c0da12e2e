/*
 * Runs the job queue from several processes at once to check that its file transactions do not get
 * in each other's way. The cases are concurrent updates, finishes and stale-ticket pruning in
 * forked children, a reader racing writers, and two real runs of the job-queue tool.
 * JobQueue::update is the shared entry point: each caller passes a change to the ticket list
 * together with the store folder. The tests then count tickets and history records to show that no
 * change was lost and no record was written twice. The helpers build running tickets, read the
 * week's history, start the tool with the store in its environment, and poll the store in real
 * time until a condition holds.
 */
#include "BrennCore/Queue/QueueOperations.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace ulmar;

namespace queue_concurrency_tests {

namespace fs = std::filesystem;
// One fixed date, so every ticket gets the same created and seen times.
const Date now{1'800'000'000};

// A running ticket labelled "job" for the given holder. Callers choose the holder, so the pruning
// tests can give a holder that no longer exists.
QueueTicket ticket(std::string id, std::int32_t holder) {
    QueueTicket t;
    t.id = std::move(id);
    t.holder = holder;
    t.label = "job";
    t.state = QueueTicket::State::running;
    t.created = now;
    t.seen = now;
    return t;
}

// A week history that is missing or cannot be decoded reads as an empty list, so a test can count
// records without checking for a file first.
std::vector<QueueRecord> weekRecords(const fs::path& store) {
    return JobQueue::readFile<std::vector<QueueRecord>>(JobQueue::weekHistoryFile(store))
        .value_or(std::vector<QueueRecord>{});
}

// Starts the job-queue tool with the data folder set and its output in a file.
pid_t startTool(const fs::path& store, const fs::path& output, std::vector<std::string> arguments) {
    pid_t child = fork();
    if (child == 0) {
        // The overwrite flag 1 replaces any value inherited from the test's environment. The
        // output file is opened with O_CLOEXEC, but the copy that dup2 puts on descriptor 1 lacks
        // that flag, so it stays open across execv.
        setenv("ULMBRENN_STORE_DIR", store.c_str(), 1);
        int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 1);
        // argv[0] is the tool's path, then the arguments, then the null entry execv requires. The
        // pointers refer to the child's own copy of the vector, which stays valid until execv
        // replaces the program.
        std::vector<char*> argv{const_cast<char*>(JOB_QUEUE_TOOL)};
        for (auto& a : arguments)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(JOB_QUEUE_TOOL, argv.data());
        // Reached only if execv fails. 127 gives the test a nonzero status.
        _exit(127);
    }
    return child;
}

// Waits (in real time: other processes move on their own) until `ready` holds; false after 20 s.
bool eventually(const std::function<bool()>& ready) {
    // 2000 tries 10 ms apart make the 20 s limit.
    for (int i = 0; i < 2000; ++i) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::optional<QueueTicket> ticketOf(const fs::path& store, std::int32_t holder) {
    // Returns the first ticket whose holder is the given process, the pid of a tool run started
    // here.
    for (auto& t : JobQueue::readRawTickets(store))
        if (t.holder == holder) return t;
    return std::nullopt;
}

// A shell command that runs until the file exists (30 s at most, should the test stop early).
std::string waitFor(const fs::path& file) {
    // The path goes inside single quotes. The loop checks every 0.05 s, at most 600 times, which
    // is the 30 s cap.
    return "i=0; while [ ! -e '" + file.string() +
           "' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done";
}

int exitStatus(pid_t pid) {
    int raw = 0;
    if (waitpid(pid, &raw, 0) != pid) return -1;
    // A normal exit gives its exit code, and a signal gives 128 plus the signal number (SIGKILL
    // gives 137). -1 means waitpid failed.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace queue_concurrency_tests

using namespace queue_concurrency_tests;

TEST(QueueAcrossProcesses, TransactionsLoseNoChange) {
    // Each process counts its own transactions on its own ticket: a change lost to another
    // process's write would show as a count below 100 or a missing ticket.
    test::TempFolder folder;
    auto store = folder.path() / "store";
    // runInChildrenAtOnce runs the lambda in 8 children and returns each child's status. Each
    // child works only on its own id, so the only way to conflict is through the shared file.
    auto statuses = test::runInChildrenAtOnce(8, [&](int child) {
        std::string id = "child-" + std::to_string(child);
        for (int i = 0; i < 100; ++i)
            JobQueue::update(
                [&](auto& tickets) {
                    for (auto& t : tickets)
                        if (t.id == id) {
                            // waitCount is set to 1 when this child creates the ticket, so it
                            // always has a value here.
                            t.waitCount = *t.waitCount + 1;
                            return;
                        }
                    // The first update of a child finds no ticket of its own and adds one with a
                    // count of 1. The next 99 updates each add one, reaching 100.
                    auto t = ticket(id, 1);
                    t.waitCount = 1;
                    tickets.push_back(t);
                },
                store);
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(8, 0));
    auto tickets = JobQueue::readRawTickets(store);
    EXPECT_EQ(tickets.size(), 8u);
    for (const auto& t : tickets)
        EXPECT_EQ(t.waitCount, 100) << t.id;
}

TEST(QueueAcrossProcesses, FinishedJobsAreRecordedOnceEach) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    std::int32_t me = getpid();
    // 8 × 50 = 400 tickets, written in one transaction before any child starts. Their holder is
    // this test process, which stays alive while they are finished.
    JobQueue::update(
        [&](auto& tickets) {
            for (int child = 0; child < 8; ++child)
                for (int i = 0; i < 50; ++i)
                    tickets.push_back(ticket(std::to_string(child) + "-" + std::to_string(i), me));
        },
        store);
    // Each child finishes only its own 50 tickets, with status 0 and no timeout.
    auto statuses = test::runInChildrenAtOnce(8, [&](int child) {
        for (int i = 0; i < 50; ++i)
            JobQueue::finish(std::to_string(child) + "-" + std::to_string(i), 0, false,
                             std::nullopt, now, std::nullopt, store);
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(8, 0));
    auto records = weekRecords(store);
    std::set<std::string> ids;
    for (const auto& r : records)
        ids.insert(r.id);
    // 400 records with 400 distinct ids means no finish was lost or recorded twice. The empty
    // queue shows every ticket was removed.
    EXPECT_EQ(records.size(), 400u);
    EXPECT_EQ(ids.size(), 400u);
    EXPECT_TRUE(JobQueue::readRawTickets(store).empty());
}

TEST(QueueAcrossProcesses, ADeadHolderIsRecordedOnce) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    // The child has exited and been reaped, so its pid belongs to no running process when the
    // ticket is made.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    JobQueue::update([&](auto& tickets) { tickets.push_back(ticket("dead", gone)); }, store);
    // Both children prune in their own transactions. The second finds the ticket already gone, so
    // there is exactly one record.
    auto statuses = test::runInChildrenAtOnce(2, [&](int) {
        JobQueue::update([&](auto& tickets) { JobQueue::pruneStale(tickets, now, store); }, store);
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(2, 0));
    auto records = weekRecords(store);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, QueueRecord::Result::done);
}

// The reader is a process of its own: a thread of the forking process could hold the
// allocator's lock at the fork and leave a writer blocked for good.
TEST(QueueAcrossProcesses, AReaderNeverSeesAPartialFile) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    // The empty update creates the queue file before the race starts. Otherwise the reader could
    // find no file and return 1.
    JobQueue::update([](auto&) {}, store);
    constexpr int writers = 4, each = 50;
    auto statuses = test::runInChildrenAtOnce(writers + 1, [&](int child) {
        // The last child is the reader. It fails with 1 on any read that does not decode, stops
        // with 0 once all 4 × 50 = 200 tickets are visible, and gives up with 2 after ten million
        // reads.
        if (child == writers) {
            for (int i = 0; i < 10'000'000; ++i) {
                auto bytes = JobQueue::readBytes(JobQueue::queueFile(store));
                auto tickets =
                    bytes ? JobQueue::decodeBytes<std::vector<QueueTicket>>(*bytes) : std::nullopt;
                if (!tickets) return 1; // a partial or missing file
                if (tickets->size() == writers * each) return 0;
            }
            return 2; // the writers never finished
        }
        for (int i = 0; i < each; ++i)
            JobQueue::update(
                [&](auto& tickets) {
                    tickets.push_back(ticket(std::to_string(child) + "-" + std::to_string(i), 1));
                },
                store);
        return 0;
    });
    EXPECT_EQ(statuses, std::vector<int>(writers + 1, 0));
}

TEST(QueueAcrossProcesses, TwoAgentsTakeTurns) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    auto release = folder / "release";
    // One slot, so this run takes it. Its command loops until the release file exists, so the slot
    // stays taken until the test lets it go.
    auto slow = startTool(
        store, folder / "first.txt",
        {"run", "--slots", "1", "--interval", "0.05", "--", "/bin/sh", "-c", waitFor(release)});
    ASSERT_TRUE(eventually([&] {
        auto t = ticketOf(store, slow);
        return t && t->state == QueueTicket::State::running;
    }));
    // The second run must wait while the first holds the slot. The condition waits until its
    // ticket names "running" as the reason.
    auto second = startTool(store, folder / "second.txt",
                            {"run", "--slots", "1", "--interval", "0.05", "--", "true"});
    ASSERT_TRUE(eventually([&] {
        auto t = ticketOf(store, second);
        return t && t->waitReason == "running";
    }));
    EXPECT_EQ(ticketOf(store, second)->waitCount, 1);
    // Creating the release file ends the first command's loop and frees the slot.
    std::ofstream(release).put('\n');
    EXPECT_EQ(exitStatus(slow), 0);
    EXPECT_EQ(exitStatus(second), 0);
    auto output = test::readText(folder / "second.txt");
    // "1 job running" is the WaitReason text for the running reason with a count of 1. "go" is
    // printed once the second run is let in.
    EXPECT_NE(output.find("1 job running"), std::string::npos) << output;
    EXPECT_NE(output.find("go"), std::string::npos) << output;
    auto records = weekRecords(store);
    // The newest record comes first. records[0] is the second run, which waited for "running", and
    // records[1] is the first, which never waited.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].waitedFor, std::vector<std::string>{"running"});
    EXPECT_EQ(records[0].result, QueueRecord::Result::done);
    EXPECT_FALSE(records[1].waitedFor);
}

TEST(QueueAcrossProcesses, AKilledHolderGivesItsTurnAway) {
    test::TempFolder folder;
    auto store = folder.path() / "store";
    auto release = folder / "release";
    auto first = startTool(
        store, folder / "first.txt",
        {"run", "--slots", "1", "--interval", "0.05", "--", "/bin/sh", "-c", waitFor(release)});
    ASSERT_TRUE(eventually([&] {
        auto t = ticketOf(store, first);
        return t && t->state == QueueTicket::State::running;
    }));
    std::string firstID = ticketOf(store, first)->id;
    auto second = startTool(store, folder / "second.txt",
                            {"run", "--slots", "1", "--interval", "0.05", "--", "true"});
    ASSERT_TRUE(eventually([&] {
        auto t = ticketOf(store, second);
        return t && t->waitReason == "running";
    }));
    // SIGKILL gives the tool no chance to finish its ticket, so the ticket is still marked running
    // in the store.
    kill(first, SIGKILL);
    EXPECT_EQ(exitStatus(first), 128 + SIGKILL);
    // The second run ends while the first command still waits for the release file. Its turn came
    // from the holder's death alone.
    EXPECT_EQ(exitStatus(second), 0);
    // The shell loop outlived its killed parent. The release file stops it instead of letting it
    // run for 30 s.
    std::ofstream(release).put('\n'); // ends the killed holder's command
    auto records = weekRecords(store);
    // The killed holder's ticket is found by its id and is recorded as done, not as failed.
    auto dead = std::find_if(records.begin(), records.end(),
                             [&](const QueueRecord& r) { return r.id == firstID; });
    ASSERT_NE(dead, records.end());
    EXPECT_EQ(dead->result, QueueRecord::Result::done);
}
