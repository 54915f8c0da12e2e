/*
 * Tests single JobQueue operations on a store in a temporary folder. It covers enqueue, start and
 * lease renewal, reports on running tickets, finish, stopRunning, step, hand-over to a runner,
 * requeue, manual changes, moves in the order, pruning stale tickets, history limits, and how
 * damaged or oversized files are read. The QueueOps fixture writes a whole ticket list in one
 * update, reads tickets back raw, and reads the week history, newest record first. Readers records
 * how often step calls each of its input functions and hands back fixed values. Most tests put a
 * fixed list, call one operation at a fixed time, then check the stored tickets and history
 * records.
 */
#include "BrennCore/Queue/QueueOperations.h"

#include "BrennCore/Queue/WaitReason.h"
#include "Platform/ProcessInfo.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;

namespace queue_operations_tests {

namespace fs = std::filesystem;
using State = QueueTicket::State;
using Result = QueueRecord::Result;

// One fixed time. Each test passes it in explicitly, so outcomes that depend on the clock are
// repeatable.
const Date now{1'800'000'000};

std::int32_t me() {
    return static_cast<std::int32_t>(getpid());
}

// A process id that no process has: a child that has ended and was reaped.
std::int32_t deadPID() {
    pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return static_cast<std::int32_t>(child);
}

// The holder is this test process, so the ticket is never pruned for a dead holder. Creation is
// now − 100 plus the offset, so a larger offset sorts later. A running ticket also gets a start 50
// s back.
QueueTicket ticket(std::string id, State state = State::waiting, double created = 0) {
    QueueTicket t;
    t.id = std::move(id);
    t.holder = me();
    t.label = "job " + t.id;
    t.folder = "/work/app";
    t.state = state;
    t.created = now - 100 + created;
    t.seen = now;
    if (state == State::running) t.started = now - 50;
    return t;
}

class QueueOps : public ::testing::Test {
protected:
    test::TempFolder folder;
    fs::path store = folder.path() / "store";

    void put(std::vector<QueueTicket> tickets) {
        // Replaces the whole stored list in one transaction.
        JobQueue::update([&](std::vector<QueueTicket>& stored) { stored = tickets; }, store);
    }
    std::vector<QueueTicket> stored() const { return JobQueue::readRawTickets(store); }
    std::optional<QueueTicket> find(const std::string& id) const {
        for (auto& t : stored())
            if (t.id == id) return t;
        return std::nullopt;
    }
    std::vector<QueueRecord> history() const {
        return JobQueue::readFile<std::vector<QueueRecord>>(JobQueue::weekHistoryFile(store))
            .value_or(std::vector<QueueRecord>{});
    }
};

// Counts the step's readings.
struct Readers {
    int offers = 0, health = 0, simulatorJobs = 0, ledger = 0, load = 0;
    std::vector<RunnerOffer> offerList;
    std::optional<SimHealth> healthValue;
    std::int64_t ceiling = 0;
    std::optional<SimLedger> ledgerValue;
    std::optional<JobLoad> loadValue;

    // Each function raises its own counter, then returns the stored value through the comma
    // operator. A test can check both which inputs step read and what it was given.
    JobQueue::StepReaders functions() {
        return {[this] { return ++offers, offerList; }, [this] { return ++health, healthValue; },
                [this] { return ++simulatorJobs, ceiling; },
                [this] { return ++ledger, ledgerValue; }, [this] { return ++load, loadValue; }};
    }
};

// Only recommendedParallelJobs is set, so n is the number of slots step sees.
Assessment slots(std::int64_t n) {
    Assessment a;
    a.recommendedParallelJobs = n;
    return a;
}

// Whether a signal is pending for the whole process (it blocks it).
bool pending(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("ShdPnd:", 0) == 0) {
            // ShdPnd is a hexadecimal mask in which bit n−1 stands for signal n.
            unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signal - 1)) & 1;
        }
    return false;
}

// A child that blocks SIGTERM, so a SIGTERM sent to it stays visible as pending.
pid_t blockingChild() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        // The signal is blocked before the readiness byte is written. The parent cannot send
        // SIGTERM before the block is in place.
        sigprocmask(SIG_BLOCK, &set, nullptr);
        char c = 1;
        if (write(ready[1], &c, 1) != 1) _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    char c;
    // The parent returns only after the child is ready, and returns -1 if the pipe or the read
    // fails.
    if (read(ready[0], &c, 1) != 1) return -1;
    close(ready[0]);
    return child;
}

} // namespace queue_operations_tests

using namespace queue_operations_tests;

TEST_F(QueueOps, EnqueueTakesOverAnAgentsWaitingTurn) {
    struct Case {
        const char* name;
        std::function<void(QueueTicket&)> change;
        bool reuse;
        bool taken;
    };
    // Only a plain waiting ticket of the same agent is taken over when reuse is asked. A simulator
    // turn, a cancelled ticket, a running one, one that runs its own command, another agent's
    // ticket, or no reuse at all each lead to a new ticket.
    std::vector<Case> cases = {
        {"waiting turn-only", [](QueueTicket&) {}, true, true},
        {"forced stays forced", [](QueueTicket& t) { t.forced = true; }, true, true},
        {"no reuse", [](QueueTicket&) {}, false, false},
        {"simulator turn", [](QueueTicket& t) { t.label = "Simulator (Claude)"; }, true, false},
        {"cancelled", [](QueueTicket& t) { t.cancelled = true; }, true, false},
        {"running", [](QueueTicket& t) { t.state = State::running; }, true, false},
        {"runs its command", [](QueueTicket& t) { t.runsCommand = true; }, true, false},
        {"another agent", [](QueueTicket& t) { t.agent = 8; }, true, false},
    };
    // Each case starts from a single OLD ticket of agent 7. The request comes from the same agent
    // with another folder and no label.
    for (const auto& c : cases) {
        auto old = ticket("OLD");
        old.agent = 7;
        c.change(old);
        put({old});
        JobQueue::NewTicket request;
        request.holder = me();
        request.agent = 7;
        request.folder = "/other";
        request.reuse = c.reuse;
        auto id = JobQueue::enqueue(request, now, store);
        auto tickets = stored();
        if (c.taken) {
            EXPECT_EQ(id, "OLD") << c.name;
            ASSERT_EQ(tickets.size(), 1u) << c.name;
            // A taken ticket keeps its label, folder, creation time and forced flag. Only the
            // holder's start is updated to this process.
            EXPECT_EQ(tickets[0].label, old.label) << c.name << ": an empty label keeps the old";
            EXPECT_EQ(tickets[0].folder, "/work/app") << c.name;
            EXPECT_EQ(tickets[0].created, old.created) << c.name;
            EXPECT_EQ(tickets[0].forced, old.forced) << c.name;
            EXPECT_EQ(tickets[0].holderStart,
                      platform::ProcessInfo::system().startTicks(getpid()))
                << c.name;
        } else {
            EXPECT_NE(id, "OLD") << c.name;
            EXPECT_EQ(tickets.size(), 2u) << c.name;
        }
    }
}

TEST_F(QueueOps, EnqueueStoresOnlyWhatWasAskedFor) {
    JobQueue::NewTicket request;
    request.holder = me();
    request.label = "build";
    request.folder = "/a";
    // An empty needs list is stored as no needs. preferRemote is not kept without remoteOK.
    request.needs = std::vector<std::string>{};
    request.preferRemote = true;
    auto first = JobQueue::enqueue(request, now, store);
    auto second = JobQueue::enqueue(request, now, store);
    // The same request enqueued twice gives two distinct tickets. Each id is 36 characters long.
    EXPECT_NE(first, second);
    auto t = *find(first);
    EXPECT_FALSE(t.needs);
    EXPECT_FALSE(t.remoteOK);
    EXPECT_FALSE(t.preferRemote);
    EXPECT_FALSE(t.runsCommand);
    EXPECT_EQ(t.state, State::waiting);
    EXPECT_EQ(t.created, now);
    EXPECT_EQ(t.id.size(), 36u);
}

TEST_F(QueueOps, StartAndLeases) {
    auto cancelled = ticket("C");
    cancelled.cancelled = true;
    auto runningAlready = ticket("R", State::running);
    put({cancelled, runningAlready, ticket("W")});
    // start leaves a cancelled ticket and an already running one unchanged. A waiting ticket
    // becomes running with a lease of now + 60.
    JobQueue::start("C", now, 60, store);
    JobQueue::start("R", now, 60, store);
    EXPECT_EQ(*find("C"), cancelled);
    EXPECT_EQ(*find("R"), runningAlready);
    JobQueue::start("W", now, 60, store);
    EXPECT_EQ(find("W")->state, State::running);
    EXPECT_EQ(find("W")->leaseUntil, now + 60);
    EXPECT_FALSE(find("W")->startLoad);

    // Renewing at exactly the lease's end still succeeds and extends from the given time: now + 60
    // + 30 = now + 90. At now + 91 that lease ended a second before, so the ticket is finished and
    // recorded as done.
    EXPECT_TRUE(JobQueue::renewLease("W", now + 60, 30, store)) << "a lease ending now still counts";
    EXPECT_EQ(find("W")->leaseUntil, now + 90);
    EXPECT_FALSE(JobQueue::renewLease("W", now + 91, 30, store)) << "ended a second ago";
    EXPECT_FALSE(find("W"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].result, Result::done);

    auto waitingTicket = ticket("X");
    put({waitingTicket});
    // A waiting ticket has no lease to renew, and its seen time stays as it was.
    EXPECT_FALSE(JobQueue::renewLease("X", now + 5, 30, store));
    EXPECT_EQ(find("X")->seen, now) << "a waiting ticket is not renewed";

    auto agentTicket = ticket("A", State::running);
    agentTicket.agent = 9;
    put({agentTicket});
    auto before = fs::last_write_time(JobQueue::queueFile(store));
    // Without an agent nothing is written, which the unchanged modification time shows. A match
    // needs both the label and the agent.
    EXPECT_FALSE(JobQueue::renewAgentLease("job A", std::nullopt, now, 30, store));
    EXPECT_EQ(fs::last_write_time(JobQueue::queueFile(store)), before) << "no transaction";
    EXPECT_FALSE(JobQueue::renewAgentLease("other label", 9, now, 30, store));
    EXPECT_TRUE(JobQueue::renewAgentLease("job A", 9, now, 30, store));
    EXPECT_EQ(find("A")->leaseUntil, now + 30);
}

TEST_F(QueueOps, ReportsOnARunningJob) {
    put({ticket("T", State::running)});
    JobLoad load;
    load.cpu = 0;
    load.level = "ok";
    // Only a higher CPU value replaces the peak. The first report is kept even when it is 0, an
    // equal value keeps the earlier one, and a negative value is never stored.
    JobQueue::raisePeakLoad("T", load, store);
    EXPECT_EQ(find("T")->peakLoad->cpu, 0) << "a first report of 0 is stored";
    load.level = "busy";
    JobQueue::raisePeakLoad("T", load, store);
    EXPECT_EQ(find("T")->peakLoad->level, "ok") << "an equal cpu keeps the first";
    load.cpu = 40;
    JobQueue::raisePeakLoad("T", load, store);
    EXPECT_EQ(find("T")->peakLoad, load);
    put({ticket("N", State::running)});
    load.cpu = -1;
    JobQueue::raisePeakLoad("N", load, store);
    EXPECT_FALSE(find("N")->peakLoad);

    // 125 s of silence is 2 whole minutes. Passing no values clears both fields.
    JobQueue::updateSilence("N", 125, 600, store);
    EXPECT_EQ(find("N")->silentMinutes(), 2);
    JobQueue::updateSilence("N", std::nullopt, std::nullopt, store);
    EXPECT_FALSE(find("N")->silentSeconds);
    EXPECT_FALSE(find("N")->limitSeconds);

    auto network = ticket("S");
    network.needs = std::vector<std::string>{"network"};
    put({network});
    // Called twice, the simulator need is added once, after the existing "network".
    JobQueue::addSimulatorNeed("S", store);
    JobQueue::addSimulatorNeed("S", store);
    EXPECT_EQ(find("S")->needs, (std::vector<std::string>{"network", "simulator"}));

    JobQueue::markLoadSeen("S", store);
    EXPECT_EQ(find("S")->loadSeen, true);
    JobQueue::setHolder("S", me(), store);
    EXPECT_EQ(find("S")->holderStart, platform::ProcessInfo::system().startTicks(getpid()));
}

TEST_F(QueueOps, FinishOutcomes) {
    struct Case {
        State state;
        std::optional<std::int32_t> status;
        bool timedOut;
        std::optional<Result> given;
        Result recorded;
    };
    // Status 0 or no status gives done, 2 gives failed, and a timeout gives timedOut even with
    // status 0. A given result is used for a running ticket. A waiting ticket is recorded as
    // gaveUp whatever result is given.
    std::vector<Case> cases = {
        {State::running, 0, false, std::nullopt, Result::done},
        {State::running, 2, false, std::nullopt, Result::failed},
        {State::running, std::nullopt, false, std::nullopt, Result::done},
        {State::running, 0, true, std::nullopt, Result::timedOut},
        {State::running, 2, true, Result::stoppedSilent, Result::stoppedSilent},
        {State::waiting, 0, false, Result::done, Result::gaveUp},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string id = "F" + std::to_string(n++);
        put({ticket(id, c.state)});
        JobQueue::finish(id, c.status, c.timedOut, c.given, now, std::nullopt, store);
        EXPECT_FALSE(find(id));
        auto records = history();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records[0].id, id);
        EXPECT_EQ(records[0].result, c.recorded) << id;
        EXPECT_EQ(records[0].status, c.status) << id;
    }
    auto count = history().size();
    // Finishing an id that is not in the queue writes no record.
    JobQueue::finish("unknown", 0, false, std::nullopt, now, std::nullopt, store);
    EXPECT_EQ(history().size(), count);
}

TEST_F(QueueOps, StopRunningRemovesAndSignalsOnlyItsOwnHolder) {
    ManualExecutor later;
    // The ManualExecutor holds the delayed follow-up to SIGTERM, so the test decides when it runs
    // by calling advance.
    JobQueue::StopContext context{nullptr, &later};
    put({ticket("W")});
    // A waiting ticket is not stopped, and nothing is recorded.
    EXPECT_FALSE(JobQueue::stopRunning("W", now, 5, store, context));
    EXPECT_TRUE(history().empty());

    auto turnOnly = ticket("T", State::running);
    auto holderOne = ticket("ONE", State::running);
    holderOne.holder = 1;
    holderOne.runsCommand = true;
    // Both tickets are removed and recorded as removed, but no signal is scheduled: one runs no
    // command, and the other's holder, pid 1, has no stored start.
    put({turnOnly, holderOne});
    EXPECT_TRUE(JobQueue::stopRunning("T", now, 5, store, context));
    EXPECT_TRUE(JobQueue::stopRunning("ONE", now, 5, store, context));
    EXPECT_EQ(later.pending(), 0u) << "nothing was signalled";
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(history()[0].result, Result::removed);

    // A holder whose start differs from the stored one is another process.
    pid_t child = blockingChild();
    ASSERT_GT(child, 0);
    auto start = platform::ProcessInfo::system().startTicks(child);
    ASSERT_TRUE(start);
    auto stranger = ticket("S", State::running);
    stranger.holder = child;
    stranger.runsCommand = true;
    // A start one tick off the real one means the holder is another process. The ticket is
    // removed, and the child gets no signal.
    stranger.holderStart = *start + 1;
    put({stranger});
    EXPECT_TRUE(JobQueue::stopRunning("S", now, 5, store, context));
    EXPECT_FALSE(pending(child, SIGTERM));
    EXPECT_EQ(later.pending(), 0u);

    auto own = stranger;
    own.id = "O";
    own.holderStart = *start;
    put({own});
    // The starts match, so SIGTERM is sent. It stays pending because the child blocks it, and one
    // follow-up is scheduled for 5 s later. advance(5) runs the follow-up, and the child dies from
    // SIGKILL.
    EXPECT_TRUE(JobQueue::stopRunning("O", now, 5, store, context));
    EXPECT_TRUE(pending(child, SIGTERM));
    EXPECT_EQ(later.pending(), 1u);
    later.advance(5);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

TEST_F(QueueOps, StepAnswers) {
    Readers readers;
    // An unknown id is answered as cancelled and writes no record.
    EXPECT_EQ(JobQueue::step("nobody", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::cancelled());
    EXPECT_TRUE(history().empty());

    auto cancelled = ticket("C");
    cancelled.cancelled = true;
    cancelled.waitReasons = std::vector<std::string>{"running"};
    auto runningCancelled = ticket("RC", State::running);
    runningCancelled.cancelled = true;
    put({cancelled, runningCancelled});
    EXPECT_EQ(JobQueue::step("C", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::cancelled());
    EXPECT_EQ(JobQueue::step("RC", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::cancelled());
    // Both cancelled tickets are removed and recorded as removed. history()[1] is the older
    // record, C's, and carries its wait reasons and the end time now.
    ASSERT_EQ(history().size(), 2u);
    EXPECT_EQ(history()[1].result, Result::removed);
    EXPECT_EQ(history()[1].waitedFor, (std::vector<std::string>{"running"}));
    EXPECT_EQ(history()[1].ended, now);

    auto remote = ticket("RR", State::running);
    remote.runner = "A";
    remote.seen = now - 100;
    put({remote});
    // A running ticket that is on a runner is answered go, and its seen time is refreshed from now
    // − 100 to now.
    EXPECT_EQ(JobQueue::step("RR", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::go());
    EXPECT_EQ(find("RR")->seen, now);

    auto forced = ticket("F");
    forced.forced = true;
    put({ticket("R1", State::running), forced});
    // A forced ticket goes with zero slots even though R1 is running. Without simulator needs or
    // remoteOK, step does not read health, simulator jobs or offers.
    EXPECT_EQ(JobQueue::step("F", slots(0), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::go());
    EXPECT_EQ(readers.health + readers.simulatorJobs + readers.offers, 0)
        << "no simulator demand, no remote: only the ledger and the load are read";
}

TEST_F(QueueOps, StepStartsWithLeaseAndLoad) {
    Readers readers;
    readers.loadValue = JobLoad{};
    readers.loadValue->cpu = 33;
    put({ticket("A"), ticket("B", State::waiting, 1)});
    // Given no lease length, A starts without a lease. Its start load is the 33 returned by the
    // load reader.
    EXPECT_EQ(JobQueue::step("A", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::go());
    EXPECT_FALSE(find("A")->leaseUntil);
    EXPECT_EQ(find("A")->startLoad->cpu, 33);
    EXPECT_EQ(readers.ledger, 1);
    EXPECT_EQ(readers.load, 1);
    // B has three slots at now + 30, but A's load has not shown yet. B is first of one waiting
    // ticket, with one running, and waits with reason "settling".
    EXPECT_EQ(JobQueue::step("B", slots(3), 300.0, now + 30, readers.functions(), store),
              JobQueue::Step::waiting(1, 1, 1))
        << "the load of A has not been seen yet";
    EXPECT_EQ(find("B")->waitReason, "settling");
    JobQueue::markLoadSeen("A", store);
    // Once A's load is marked as seen, B goes. Its lease is now + 30 + 300 = now + 330, and
    // "settling" moves into its list of past reasons.
    EXPECT_EQ(JobQueue::step("B", slots(3), 300.0, now + 30, readers.functions(), store),
              JobQueue::Step::go());
    EXPECT_EQ(find("B")->leaseUntil, now + 330);
    EXPECT_FALSE(find("B")->waitReason);
    EXPECT_EQ(find("B")->waitReasons, (std::vector<std::string>{"settling"}));
}

TEST_F(QueueOps, StepWaitsWithReasonAndPlace) {
    Readers readers;
    auto cancelledAhead = ticket("X", State::waiting, -10);
    cancelledAhead.cancelled = true;
    put({ticket("R", State::running), cancelledAhead, ticket("A", State::waiting, 1),
         ticket("B", State::waiting, 2)});
    auto answer = JobQueue::step("B", slots(1), std::nullopt, now, readers.functions(), store);
    // B is third in line, counting the cancelled X ahead of A. Three tickets wait and one runs, so
    // the answer is waiting(3, 3, 1).
    EXPECT_EQ(answer, JobQueue::Step::waiting(3, 3, 1));
    EXPECT_FALSE(find("B")->waitReason) << "only the head gets the admission's reason";
    answer = JobQueue::step("A", slots(1), std::nullopt, now, readers.functions(), store);
    EXPECT_EQ(answer, JobQueue::Step::waiting(2, 3, 1));
    EXPECT_EQ(find("A")->waitReason, "running");
    EXPECT_EQ(find("A")->waitCount, 1);
    // With two slots, A now waits with reason "settling" instead of "running", and its waitCount
    // is gone.
    JobQueue::step("A", slots(2), std::nullopt, now, readers.functions(), store);
    EXPECT_EQ(find("A")->waitReason, "settling");
    EXPECT_FALSE(find("A")->waitCount);
    JobQueue::step("A", slots(1), std::nullopt, now, readers.functions(), store);
    // Each reason is listed once, in the order it first appeared. Going back to "running" does not
    // add it again.
    EXPECT_EQ(find("A")->waitReasons, (std::vector<std::string>{"running", "settling"}));
}

TEST_F(QueueOps, StepSimulatorLimits) {
    Readers readers;
    readers.healthValue = SimHealth{};
    readers.healthValue->state = SimHealth::State::notResponding;
    readers.healthValue->checked = now - 599;
    auto sim = ticket("S");
    sim.needs = std::vector<std::string>{"simulator"};
    put({sim});
    // A "not responding" report from 599 s ago holds a simulator job with reason
    // "simulatorService".
    EXPECT_EQ(JobQueue::step("S", slots(2), std::nullopt, now, readers.functions(), store).kind,
              JobQueue::Step::Kind::wait);
    EXPECT_EQ(find("S")->waitReason, "simulatorService");
    EXPECT_FALSE(find("S")->waitCount);
    EXPECT_EQ(readers.health, 1);
    EXPECT_EQ(readers.simulatorJobs, 1);

    // A report exactly 600 s old no longer holds the job.
    readers.healthValue->checked = now - 600;
    EXPECT_EQ(JobQueue::step("S", slots(2), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::go());

    readers.healthValue.reset();
    readers.ceiling = 1;
    auto remoteSim = ticket("RS", State::running);
    remoteSim.needs = sim.needs;
    remoteSim.runner = "A";
    auto sim2 = sim;
    sim2.id = "S2";
    put({remoteSim, sim, sim2});
    // With a ceiling of 1, RS runs on a runner and does not count, so S goes. S2 then finds the
    // one local place taken and waits with reason "simulatorCap".
    EXPECT_EQ(JobQueue::step("S", slots(4), std::nullopt, now, readers.functions(), store),
              JobQueue::Step::go())
        << "a remote simulator job does not count toward the ceiling";
    EXPECT_EQ(JobQueue::step("S2", slots(4), std::nullopt, now + 100, readers.functions(), store)
                  .kind,
              JobQueue::Step::Kind::wait);
    EXPECT_EQ(find("S2")->waitReason, "simulatorCap");
    readers.ceiling = 0;
    // A ceiling of 0 means no simulator limit. S2 now waits only for the running jobs with one
    // slot.
    JobQueue::step("S2", slots(1), std::nullopt, now + 100, readers.functions(), store);
    EXPECT_EQ(find("S2")->waitReason, "running") << "no ceiling, no simulatorCap";
}

TEST_F(QueueOps, StepHandsOverToARunner) {
    Readers readers;
    RunnerOffer offer;
    offer.id = "R1";
    offer.name = "Studio";
    offer.free = true;
    offer.seen = now;
    readers.offerList = {offer};
    auto plain = ticket("P");
    auto remoteTicket = ticket("Q", State::waiting, 1);
    remoteTicket.remoteOK = true;
    put({ticket("RUN", State::running), plain, remoteTicket});
    // P is not remoteOK, so it just waits, and the offers are never read.
    EXPECT_EQ(JobQueue::step("P", slots(1), std::nullopt, now, readers.functions(), store).kind,
              JobQueue::Step::Kind::wait)
        << "a ticket without remoteOK is never handed over by its step";
    EXPECT_EQ(readers.offers, 0);
    // Q is remoteOK, has zero slots and there is a free offer, so it is handed to R1. That counts
    // one attempt, sets the remote state to sending and stores the runner's name.
    auto answer = JobQueue::step("Q", slots(0), std::nullopt, now, readers.functions(), store);
    EXPECT_EQ(answer, JobQueue::Step::remote("R1", "Studio"));
    auto handed = *find("Q");
    EXPECT_EQ(handed.attempts, 1);
    EXPECT_EQ(handed.remoteState, RemoteState::sending);
    EXPECT_EQ(handed.runnerName, "Studio");
}

TEST_F(QueueOps, RequeueForgetsTheLeaseSoARemoteJobIsNotPrunedAsDone) {
    // Started here with a lease, requeued, then handed to a runner.
    put({ticket("J")});
    JobQueue::start("J", now, 60, store);
    // Requeueing drops the start and the lease, and sets seen to the given time.
    JobQueue::requeue("J", store, now + 10);
    auto j = *find("J");
    EXPECT_EQ(j.state, State::waiting);
    EXPECT_FALSE(j.started);
    EXPECT_FALSE(j.leaseUntil);
    EXPECT_EQ(j.seen, now + 10);

    Readers readers;
    RunnerOffer offer;
    offer.id = "R1";
    offer.name = "Studio";
    offer.free = true;
    offer.seen = now + 20;
    readers.offerList = {offer};
    JobQueue::update([](auto& tickets) { tickets[0].remoteOK = true; }, store);
    // The job is handed to a runner at now + 20. At now + 500, long after the dropped lease of now
    // + 60 would have ended, step still answers go and nothing is recorded.
    EXPECT_EQ(JobQueue::step("J", slots(0), std::nullopt, now + 20, readers.functions(), store),
              JobQueue::Step::remote("R1", "Studio"));
    // Long after the old lease: the remote job is still in the queue.
    EXPECT_EQ(JobQueue::step("J", slots(0), std::nullopt, now + 500, readers.functions(), store),
              JobQueue::Step::go());
    EXPECT_TRUE(history().empty());
}

TEST_F(QueueOps, ManualChanges) {
    auto runnerTicket = ticket("R", State::running);
    runnerTicket.runner = "A";
    runnerTicket.runnerName = "Studio";
    runnerTicket.remoteState = RemoteState::running;
    runnerTicket.remotePaused = "busy";
    runnerTicket.attempts = 1;
    auto local = ticket("L", State::running);
    put({runnerTicket, local});

    // force marks L as forced.
    JobQueue::force("L", store);
    EXPECT_TRUE(find("L")->forced);
    // L has no runner, so setting a remote pause on it changes nothing.
    JobQueue::setRemotePaused(std::string("L"), std::string("x"), store);
    EXPECT_FALSE(find("L")->remotePaused) << "no runner";
    // Given a holder pid instead of an id, the pause is set on R.
    JobQueue::setRemotePaused(me(), std::string("by holder"), store);
    EXPECT_EQ(find("R")->remotePaused, "by holder") << "the first running ticket of the holder";
    JobQueue::setRemoteState("R", RemoteState::lost, store);
    EXPECT_EQ(find("R")->remoteState, RemoteState::lost);
    // A remote state is set only on a ticket that has a runner.
    JobQueue::setRemoteState("L", RemoteState::lost, store);
    EXPECT_FALSE(find("L")->remoteState);

    // Requeueing R clears every runner field and the start, but keeps the attempt count of 1.
    JobQueue::requeue("R", store, now);
    auto r = *find("R");
    EXPECT_EQ(r.state, State::waiting);
    EXPECT_FALSE(r.runner || r.runnerName || r.remoteState || r.remotePaused || r.started);
    EXPECT_EQ(r.attempts, 1);

    JobQueue::cancel("R", store);
    EXPECT_TRUE(find("R")->cancelled);
    // A cancelled ticket is not counted as waiting.
    EXPECT_EQ(JobQueue::countWaiting(stored()), 0u);
}

TEST_F(QueueOps, Moves) {
    auto at = [](std::string id, double created, std::optional<double> rank = std::nullopt) {
        auto t = ticket(std::move(id));
        t.created = Date{created};
        t.rank = rank;
        return t;
    };
    struct Case {
        const char* name;
        std::vector<QueueTicket> tickets;
        std::string id;
        JobQueue::Move move;
        bool changed;
        std::vector<std::pair<std::string, double>> ranks; ///< in the new order
    };
    // Moves reuse the order keys already in the list. C moving first takes 100, and A and B shift
    // to 200 and 300. A moving down swaps keys with B. A move that changes nothing returns false
    // and leaves the list as it was. Tied keys are pulled apart in steps of 0.001, giving 100,
    // 100.001, 100.002.
    std::vector<Case> cases = {
        {"C first", {at("A", 100), at("B", 200), at("C", 300)}, "C", JobQueue::Move::first, true,
         {{"C", 100}, {"A", 200}, {"B", 300}}},
        {"A down", {at("A", 100), at("B", 200), at("C", 300)}, "A", JobQueue::Move::down, true,
         {{"B", 100}, {"A", 200}, {"C", 300}}},
        {"A up", {at("A", 100), at("B", 200), at("C", 300)}, "A", JobQueue::Move::up, false, {}},
        {"ties pulled apart", {at("A", 100), at("B", 100), at("C", 300)}, "B", JobQueue::Move::up,
         true, {{"B", 100}, {"A", 100.001}, {"C", 300}}},
        {"three ties", {at("A", 100), at("B", 100), at("C", 100)}, "C", JobQueue::Move::first, true,
         {{"C", 100}, {"A", 100.001}, {"B", 100.002}}},
        {"last already", {at("A", 100), at("B", 200)}, "B", JobQueue::Move::last, false, {}},
        {"down the last", {at("A", 100), at("B", 200)}, "B", JobQueue::Move::down, false, {}},
    };
    for (auto c : cases) {
        auto tickets = c.tickets;
        EXPECT_EQ(JobQueue::moveInList(tickets, c.id, c.move), c.changed) << c.name;
        if (!c.changed) {
            EXPECT_EQ(tickets, c.tickets) << c.name;
            continue;
        }
        // The new order comes from sorting with precedes, which reads the stored ranks.
        std::stable_sort(tickets.begin(), tickets.end(), JobQueue::precedes);
        ASSERT_EQ(tickets.size(), c.ranks.size());
        for (std::size_t i = 0; i < tickets.size(); ++i) {
            EXPECT_EQ(tickets[i].id, c.ranks[i].first) << c.name;
            EXPECT_NEAR(*tickets[i].rank, c.ranks[i].second, 1e-9) << c.name;
        }
    }

    auto forced = at("F", 50, 7.0);
    forced.forced = true;
    std::vector<QueueTicket> tickets{forced, at("A", 100), at("B", 200)};
    // A forced ticket cannot be moved. When B moves first it lands behind F and takes A's key of
    // 100, while F keeps rank 7.
    EXPECT_FALSE(JobQueue::moveInList(tickets, "F", JobQueue::Move::last));
    EXPECT_TRUE(JobQueue::moveInList(tickets, "B", JobQueue::Move::first));
    EXPECT_EQ(tickets[0].rank, 7.0) << "a forced ticket keeps its rank";
    EXPECT_EQ(tickets[2].rank, 100.0);

    put({at("A", 100), at("B", 200)});
    // The same move on the store runs inside one transaction and stores the new rank.
    EXPECT_TRUE(JobQueue::move("B", JobQueue::Move::first, store));
    EXPECT_EQ(find("B")->rank, 100.0);
}

TEST_F(QueueOps, OthersWouldStartAndSimulatorServiceWait) {
    std::vector<QueueTicket> tickets{ticket("R", State::running), ticket("W")};
    // With one slot and W waiting, the answer is true for the running R and false for W itself or
    // an unknown id. Making W forced makes it false for R too.
    EXPECT_TRUE(JobQueue::othersWouldStart("R", tickets, 1, false, now, false, 0, 0));
    EXPECT_FALSE(JobQueue::othersWouldStart("W", tickets, 1, false, now, false, 0, 0));
    EXPECT_FALSE(JobQueue::othersWouldStart("?", tickets, 1, false, now, false, 0, 0));
    tickets[1].forced = true;
    EXPECT_FALSE(JobQueue::othersWouldStart("R", tickets, 1, false, now, false, 0, 0));

    SimHealth down;
    down.state = SimHealth::State::notResponding;
    down.checked = now - 10;
    auto sim = ticket("S");
    // All three are needed: a waiting ticket, a simulator need and a health report. Without any
    // one of them the answer is false.
    EXPECT_FALSE(JobQueue::waitsForSimulatorService(sim, down, now)) << "no simulator need";
    sim.needs = std::vector<std::string>{"simulator"};
    EXPECT_TRUE(JobQueue::waitsForSimulatorService(sim, down, now));
    EXPECT_FALSE(JobQueue::waitsForSimulatorService(sim, std::nullopt, now));
    sim.state = State::running;
    EXPECT_FALSE(JobQueue::waitsForSimulatorService(sim, down, now));
}

TEST_F(QueueOps, PruneStale) {
    std::int32_t dead = deadPID();
    auto holderGoneRunning = ticket("GR", State::running);
    holderGoneRunning.holder = dead;
    auto holderGoneWaiting = ticket("GW");
    holderGoneWaiting.holder = dead;
    holderGoneWaiting.waitReasons = std::vector<std::string>{"cpu"};
    auto unseen = ticket("U");
    unseen.seen = now - 601;
    auto seen600 = ticket("S6");
    seen600.seen = now - 600;
    auto leaseEnded = ticket("LE", State::running);
    leaseEnded.leaseUntil = now - 1;
    auto noLease = ticket("NL", State::running);
    noLease.started = now - 1e6;
    auto zero = ticket("Z");
    zero.holder = 0;
    std::vector<QueueTicket> tickets{holderGoneRunning, holderGoneWaiting, unseen,
                                     seen600,           leaseEnded,        noLease, zero};
    // pruneStale runs inside update because it writes history into the store. It works on the
    // local list, not on the stored tickets.
    JobQueue::update([&](auto&) { JobQueue::pruneStale(tickets, now, store); }, store);
    std::vector<std::string> kept;
    for (const auto& t : tickets)
        kept.push_back(t.id);
    EXPECT_EQ(kept, (std::vector<std::string>{"S6", "NL"}));
    std::map<std::string, QueueRecord> records;
    for (auto& r : history())
        records[r.id] = r;
    EXPECT_EQ(records.size(), 5u);
    EXPECT_EQ(records["GR"].result, Result::done);
    EXPECT_EQ(records["GW"].result, Result::gaveUp);
    EXPECT_EQ(records["GW"].waitedFor, (std::vector<std::string>{"cpu"}));
    EXPECT_EQ(records["U"].result, Result::gaveUp);
    EXPECT_EQ(records["LE"].result, Result::done);
    EXPECT_EQ(records["Z"].result, Result::gaveUp);
    EXPECT_EQ(records["LE"].ended, now);
    EXPECT_FALSE(records["LE"].status);
    EXPECT_FALSE(records["LE"].endLoad);
}

TEST_F(QueueOps, HistoryLimits) {
    Date writeTime = now;
    auto record = [&](std::string id, double hoursAgo) {
        QueueRecord r;
        r.id = std::move(id);
        r.label = "job";
        r.created = writeTime - hoursAgo * 3600 - 60;
        r.ended = writeTime - hoursAgo * 3600;
        return r;
    };
    fs::create_directories(store);
    // An empty append creates no history file.
    JobQueue::appendHistory({}, store, writeTime);
    EXPECT_FALSE(fs::exists(JobQueue::historyFile(store)));
    EXPECT_FALSE(fs::exists(JobQueue::weekHistoryFile(store)));

    // The week history keeps every new record, even one 200 hours old. The short list keeps h47
    // but not h49, so its cut falls between 47 and 49 hours.
    JobQueue::appendHistory({record("h47", 47), record("h49", 49), record("h200", 200)}, store,
                            writeTime);
    auto week = history();
    auto shortList = JobQueue::readFile<std::vector<QueueRecord>>(JobQueue::historyFile(store)).value();
    EXPECT_EQ(week.size(), 3u) << "new records are kept whatever their age";
    ASSERT_EQ(shortList.size(), 1u);
    EXPECT_EQ(shortList[0].id, "h47");
    // The next append drops h200 from the week history, as 200 hours is past 168. The newest
    // record comes first.
    JobQueue::appendHistory({record("new", 0)}, store, writeTime);
    week = history();
    std::vector<std::string> ids;
    for (auto& r : week)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"new", "h47", "h49"})) << "200 hours is past a week";

    std::vector<QueueRecord> many;
    // 1100 records, 0.1 hour apart. The week history is capped at the 1000 newest, m0 to m999,
    // which also pushes out the older entries. The short list is capped at 100, ending with m99,
    // 9.9 hours back.
    for (int i = 0; i < 1100; ++i)
        many.push_back(record("m" + std::to_string(i), i / 10.0));
    JobQueue::appendHistory(many, store, writeTime);
    week = history();
    ASSERT_EQ(week.size(), 1000u);
    EXPECT_EQ(week.front().id, "m0");
    EXPECT_EQ(week.back().id, "m999");
    shortList = JobQueue::readFile<std::vector<QueueRecord>>(JobQueue::historyFile(store)).value();
    ASSERT_EQ(shortList.size(), 100u);
    EXPECT_EQ(shortList.back().id, "m99");
}

TEST_F(QueueOps, AnUndecodableQueueIsKeptAsideOnce) {
    fs::create_directories(store);
    {
        std::ofstream(JobQueue::queueFile(store)) << R"([{"id": "half)";
    }
    std::size_t seen = 99;
    // A queue file that does not decode reads as an empty list. Its bytes are moved to ".damaged"
    // with mode 0600, and the queue is rewritten as "[]".
    JobQueue::update([&](auto& tickets) { seen = tickets.size(); }, store);
    EXPECT_EQ(seen, 0u);
    auto aside = JobQueue::queueFile(store);
    aside += ".damaged";
    EXPECT_EQ(test::readText(aside), R"([{"id": "half)");
    EXPECT_EQ(test::permissions(aside), 0600u);
    EXPECT_EQ(test::readText(JobQueue::queueFile(store)), "[]");
    JobQueue::update([](auto& tickets) { tickets.push_back(ticket("A")); }, store);
    // The later update reads a good file, so the aside copy keeps the first damaged bytes.
    EXPECT_EQ(test::readText(aside), R"([{"id": "half)") << "a good file is never put aside";
}

TEST_F(QueueOps, OversizedOrDeepFilesReadAsEmpty) {
    fs::create_directories(store);
    {
        std::ofstream deep(JobQueue::queueFile(store));
        // A million nested brackets read as an empty list.
        deep << std::string(1'000'000, '[') << std::string(1'000'000, ']');
    }
    EXPECT_TRUE(JobQueue::readRawTickets(store).empty());
    {
        std::ofstream big(JobQueue::queueFile(store));
        // 100 blocks of 1 MiB make a file of about 100 MiB, past the 16 MiB limit, which also
        // reads as empty.
        std::string block(1 << 20, ' ');
        big << "[";
        for (int i = 0; i < 100; ++i)
            big << block;
        big << "]";
    }
    EXPECT_TRUE(JobQueue::readRawTickets(store).empty()) << "past 16 MiB";
    fs::remove(JobQueue::queueFile(store));
    // A folder in the queue file's place reads as empty too.
    fs::create_directory(JobQueue::queueFile(store));
    EXPECT_TRUE(JobQueue::readRawTickets(store).empty()) << "a folder";
}

TEST_F(QueueOps, OffersFile) {
    EXPECT_TRUE(JobQueue::readOffers(store).empty());
    RunnerOffer offer;
    offer.id = "R";
    offer.name = "Studio";
    offer.free = true;
    offer.seen = now - 45;
    offer.capabilities = {"simulator"};
    JobQueue::writeOffers({offer}, store);
    EXPECT_EQ(JobQueue::readOffers(store), std::vector<RunnerOffer>{offer});
    // An offer seen 45 s before is usable at now, but not 0.001 s later, so the limit is 45 s. An
    // offer seen after the given time is usable, and one that is not free never is.
    EXPECT_TRUE(offer.isUsable(now));
    EXPECT_FALSE(offer.isUsable(now + 0.001));
    EXPECT_TRUE(offer.isUsable(now - 100)) << "seen in the future";
    offer.free = false;
    EXPECT_FALSE(offer.isUsable(now - 45));
}

using QueueOpsDeathTest = QueueOps;

TEST_F(QueueOpsDeathTest, ANestedTransactionStopsInsteadOfHanging) {
    // The threadsafe style runs the death test by starting the test program again, instead of
    // forking the current process where it stands.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An update inside another update ends the process with a message containing "inside another",
    // instead of hanging.
    EXPECT_DEATH(JobQueue::update(
                     [&](auto&) { JobQueue::update([](auto&) {}, store); }, store),
                 "inside another");
}

TEST(QueueRecordsOfTickets, SmallOperations) {
    QueueTicket t;
    t.id = "T";
    t.label = "UI tests";
    t.created = Date{100};
    // folderName is the last path component, ignoring a trailing slash. An empty folder gives
    // none, and "/" stays "/".
    std::vector<std::pair<std::string, std::optional<std::string>>> folders = {
        {"/Users/a/App", "App"}, {"/Users/a/App/", "App"}, {"", std::nullopt}, {"/", "/"},
        {"relative", "relative"}};
    for (const auto& [folder, name] : folders) {
        t.folder = folder;
        EXPECT_EQ(t.folderName(), name) << folder;
    }
    // The order key is the creation time until a rank is set.
    EXPECT_EQ(t.orderKey(), 100);
    t.rank = 5.5;
    EXPECT_EQ(t.orderKey(), 5.5);
    EXPECT_FALSE(t.silentMinutes());
    // Silent seconds are floored to whole minutes: 119 gives 1, 120 gives 2 and 59 gives 0.
    for (auto [seconds, minutes] : std::vector<std::pair<int, int>>{{119, 1}, {120, 2}, {59, 0}}) {
        t.silentSeconds = seconds;
        EXPECT_EQ(t.silentMinutes(), minutes);
    }
    // The need "Simulator" with a capital S does not count as a simulator need.
    t.needs = std::vector<std::string>{"Simulator"};
    EXPECT_FALSE(t.needsSimulator());
    t.needs = std::vector<std::string>{};
    EXPECT_FALSE(t.needsSimulator());

    t.started = Date{150};
    t.runnerName = "Studio";
    t.waitReasons = std::vector<std::string>{"running"};
    t.holderStart = 42;
    JobLoad end;
    end.cpu = 9;
    // The record copies the id, start, runner name and wait reasons, and takes the given status
    // and end load. Its folder name comes from the last folder set, "relative".
    auto record = QueueRecord::from(t, Date{200}, QueueRecord::Result::failed, 3, end);
    EXPECT_EQ(record.id, "T");
    EXPECT_EQ(record.started, Date{150});
    EXPECT_EQ(record.runnerName, "Studio");
    EXPECT_EQ(record.waitedFor, t.waitReasons);
    EXPECT_EQ(record.status, 3);
    EXPECT_EQ(record.endLoad, end);
    EXPECT_EQ(record.folderName(), std::optional<std::string>("relative"));
    // The encoded text has holderStart as a plain number, with no spaces.
    auto text = *JobQueue::coder.encode(t);
    EXPECT_NE(text.find("\"holderStart\":42"), std::string::npos);
}
