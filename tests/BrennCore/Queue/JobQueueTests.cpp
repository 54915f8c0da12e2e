/*
 * Checks JobQueue's file-backed queue. coder turns tickets and history records into JSON and back,
 * rejecting unknown states and dates given as text. readHistory merges two history files.
 * liveTickets, readTickets, precedes and applyForced filter and order what is shown. update runs a
 * change on the ticket list under queue.lock and rewrites queue.json with the result, and changes
 * from concurrent processes must not be lost. All dates are seconds, measured from one fixed now.
 */
#include "BrennCore/Queue/JobQueue.h"

#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;
namespace fs = std::filesystem;
using Result = QueueRecord::Result;

namespace {

const Date now{1'800'000'000};

// A finished record created 60 s before it ended, in /tmp/p, with result done unless another is
// given.
QueueRecord record(std::string id, Date ended, Result result = Result::done) {
    QueueRecord r;
    r.id = id;
    r.label = "job";
    r.folder = "/tmp/p";
    r.created = ended - 60;
    r.ended = ended;
    r.result = result;
    return r;
}

} // namespace

// Encoding uses sorted keys, leaves unset optional fields out, writes dates as seconds with
// fractions and decodes back to an equal ticket. An unknown state in one element fails the whole
// array, and a date given as text fails decoding.
TEST(QueueRecords, TicketWithoutOptionalsHasNineKeysAndDatesAsNumbers) {
    QueueTicket t;
    t.id = "A1";
    t.holder = 42;
    t.label = "build";
    t.created = Date{1'800'000'000.25};
    t.seen = Date{1'800'000'000.5};
    auto text = JobQueue::coder.encode(t);
    EXPECT_EQ(*text,
              R"({"cancelled":false,"created":1800000000.25,"folder":"","forced":false,)"
              R"("holder":42,"id":"A1","label":"build","seen":1800000000.5,"state":"waiting"})");
    EXPECT_EQ(JobQueue::coder.decode<QueueTicket>(*text), t);
    EXPECT_FALSE(JobQueue::coder.decode<std::vector<QueueTicket>>(
        R"([{"cancelled":false,"created":1,"folder":"","forced":false,"holder":1,"id":"x",)"
        R"("label":"l","seen":1,"state":"paused"}])"));
    EXPECT_FALSE(JobQueue::coder.decode<QueueTicket>(
        R"({"cancelled":false,"created":"2027-01-15T08:00:00Z","folder":"","forced":false,)"
        R"("holder":1,"id":"x","label":"l","seen":1,"state":"waiting"})"));
}

// Newer results are written as failed plus a reason and restored from the reason on decode; done
// carries no reason key.
TEST(QueueRecords, NewerResultsTravelAsFailedWithAReason) {
    auto silent = record("s", now, Result::stoppedSilent);
    auto text = *JobQueue::coder.encode(silent);
    EXPECT_NE(text.find(R"("result":"failed")"), std::string::npos);
    EXPECT_NE(text.find(R"("reason":"stoppedSilent")"), std::string::npos);
    EXPECT_EQ(JobQueue::coder.decode<QueueRecord>(text), silent);
    EXPECT_EQ(JobQueue::coder.encode(record("d", now)).value().find("reason"), std::string::npos);

    // On decode, a known reason wins over the stored result, an unknown reason leaves the result
    // as stored, an unknown result becomes failed, and a record without a result fails to decode.
    struct Case {
        const char* keys;
        Result result;
    } cases[] = {
        {R"("result":"done","reason":"simulatorDown")", Result::simulatorDown},
        {R"("result":"done","reason":"whatever")", Result::done},
        {R"("result":"exploded")", Result::failed},
        {R"("result":"gaveUp")", Result::gaveUp},
    };
    for (const auto& c : cases) {
        auto decoded = JobQueue::coder.decode<QueueRecord>(
            std::string(R"({"id":"x","label":"l","folder":"","created":1,"ended":2,)") + c.keys +
            "}");
        ASSERT_TRUE(decoded) << c.keys;
        EXPECT_EQ(decoded->result, c.result) << c.keys;
    }
    EXPECT_FALSE(JobQueue::coder.decode<QueueRecord>(
        R"({"id":"x","label":"l","folder":"","created":1,"ended":2})"));
}

TEST(QueueRecords, TicketQueries) {
    QueueTicket t;
    // needsSimulator matches the need text case-sensitively: Simulator is not enough, but
    // simulator is.
    EXPECT_FALSE(t.needsSimulator());
    t.needs = std::vector<std::string>{"Simulator"};
    EXPECT_FALSE(t.needsSimulator());
    t.needs->push_back("simulator");
    EXPECT_TRUE(t.needsSimulator());

    auto waiting = [](bool cancelled, QueueTicket::State state) {
        QueueTicket ticket;
        ticket.state = state;
        ticket.cancelled = cancelled;
        return ticket;
    };
    // Only waiting tickets that are not cancelled are counted: 2 of 4.
    EXPECT_EQ(JobQueue::countWaiting({waiting(false, QueueTicket::State::waiting),
                                      waiting(true, QueueTicket::State::waiting),
                                      waiting(false, QueueTicket::State::running),
                                      waiting(false, QueueTicket::State::waiting)}),
              2u);
}

TEST(QueueHistory, MergesBothFilesNewestFirst) {
    test::TempFolder tmp;
    // With no history files the result is empty.
    EXPECT_TRUE(JobQueue::readHistory(now, tmp.path()).empty());
    // The two files are merged. The duplicate id a appears once, and b, which ended 700,000 s ago,
    // is dropped. The rest come newest end first: c (50 s ahead), d (100 s ago), a (3000 s ago).
    auto week =
        std::vector{record("a", now - 3000), record("b", now - 700'000), record("c", now + 50)};
    auto shortFile = std::vector{record("a", now - 3000), record("d", now - 100)};
    tmp.write("queue-history-week.json", *JobQueue::coder.encode(week));
    tmp.write("queue-history.json", *JobQueue::coder.encode(shortFile));
    auto history = JobQueue::readHistory(now, tmp.path());
    std::vector<std::string> ids;
    for (const auto& r : history)
        ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"c", "d", "a"}));

    // A week file that does not decode is ignored, and the short file's two records remain, d
    // first.
    tmp.write("queue-history-week.json", "[{\"id\":1}]");
    history = JobQueue::readHistory(now, tmp.path());
    ASSERT_EQ(history.size(), 2u) << "a broken week file leaves the short file";
    EXPECT_EQ(history[0].id, "d");
}

namespace {

// A ticket in the given state, created at the given second, held by holder and seen now.
QueueTicket ticket(std::string id, QueueTicket::State state, double created,
                   std::int32_t holder = 1) {
    QueueTicket t;
    t.id = std::move(id);
    t.holder = holder;
    t.state = state;
    t.created = Date{created};
    t.seen = now;
    return t;
}

constexpr auto waiting = QueueTicket::State::waiting;
constexpr auto running = QueueTicket::State::running;

std::vector<std::string> ids(const std::vector<QueueTicket>& tickets) {
    std::vector<std::string> result;
    for (const auto& t : tickets)
        result.push_back(t.id);
    return result;
}

// Writes the tickets as queue.json in the folder.
void store(const test::TempFolder& tmp, const std::vector<QueueTicket>& tickets) {
    tmp.write("queue.json", *JobQueue::coder.encode(tickets));
}

} // namespace

// A waiting ticket is shown if it was seen at most 600 s ago. A running ticket is shown while its
// lease end is not past, however long ago it was seen, and a running one without a lease is shown
// too. A ticket whose holder is not alive is hidden.
TEST(QueueFile, LivenessAtItsBoundaries) {
    struct Case {
        const char* name;
        QueueTicket::State state;
        double seenAgo;
        std::optional<double> leaseFromNow;
        std::int32_t holder;
        bool shown;
    };
    const Case cases[] = {
        {"waiting seen 600 s ago", waiting, 600, {}, 1, true},
        {"waiting seen 600.5 s ago", waiting, 600.5, {}, 1, false},
        {"running lease ends now", running, 9999, 0.0, 1, true},
        {"running lease just ended", running, 0, -0.001, 1, false},
        {"running without lease", running, 1e6, {}, 1, true},
        {"holder gone", waiting, 0, {}, 2, false},
    };
    for (const auto& c : cases) {
        auto t = ticket("t", c.state, 0, c.holder);
        t.seen = now - c.seenAgo;
        if (c.leaseFromNow) t.leaseUntil = now + *c.leaseFromNow;
        // Only pid 1 counts as alive here.
        auto live = JobQueue::liveTickets({t}, now, [](std::int32_t pid) { return pid == 1; });
        EXPECT_EQ(live.size(), c.shown ? 1u : 0u) << c.name;
    }
}

TEST(QueueFile, ReadTicketsKeepsLiveOnesInQueueOrder) {
    test::TempFolder tmp;
    // The forked child exits and is reaped at once, leaving a pid with no live process for the
    // dead ticket's holder.
    pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    auto me = static_cast<std::int32_t>(::getpid());
    auto late = ticket("late", running, 500, me);
    auto ranked = ticket("ranked", waiting, 100, me);
    ranked.rank = 250;
    auto unranked = ticket("unranked", waiting, 200, me);
    auto zero = ticket("zero", waiting, 1, 0);
    auto dead = ticket("dead", waiting, 1, gone);
    // The tickets are stored out of order. readTickets drops holder 0 and the dead holder, and
    // returns the running ticket first, then unranked (created 200) ahead of ranked (rank 250).
    store(tmp, {ranked, zero, unranked, dead, late});
    EXPECT_EQ(ids(JobQueue::readTickets(now, tmp.path())),
              (std::vector<std::string>{"late", "unranked", "ranked"}));
    // readRawTickets returns all five stored tickets without filtering.
    EXPECT_EQ(JobQueue::readRawTickets(tmp.path()).size(), 5u);
    // A date stored as text makes the whole file unreadable, and readTickets then returns nothing.
    tmp.write("queue.json", R"([{"id":"x","created":"2026-01-01T00:00:00Z"}])");
    EXPECT_TRUE(JobQueue::readTickets(now, tmp.path()).empty());
    EXPECT_FALSE(fs::exists(tmp / "queue.lock")) << "readers take no lock";
}

TEST(QueueFile, OrderTiesGoByIdAndForcedShowsAsRunning) {
    // Equal ranks fall back to the id, so A precedes B even though A was created later; precedes
    // is false for a ticket against itself.
    auto b = ticket("B", waiting, 100);
    b.rank = 300;
    auto a = ticket("A", waiting, 200);
    a.rank = 300;
    EXPECT_TRUE(JobQueue::precedes(a, b));
    EXPECT_FALSE(JobQueue::precedes(b, a));
    EXPECT_FALSE(JobQueue::precedes(a, a));

    // applyForced hides a forced ticket that is cancelled, keeps an already running forced ticket
    // unchanged, and shows a waiting forced ticket as running from now.
    auto forced = ticket("forced", waiting, 50);
    forced.forced = true;
    auto gone = ticket("gone", waiting, 10);
    gone.forced = gone.cancelled = true;
    auto runningForced = ticket("runningForced", running, 20);
    runningForced.forced = true;
    runningForced.started = Date{30};
    auto shown = JobQueue::applyForced({b, forced, gone, runningForced}, now);
    EXPECT_EQ(ids(shown), (std::vector<std::string>{"runningForced", "forced", "B"}));
    EXPECT_EQ(shown[0], runningForced);
    EXPECT_EQ(shown[1].state, running);
    EXPECT_EQ(shown[1].started, now);
}

TEST(QueueTransaction, CreatesFilesAndRewritesWhatItWasHanded) {
    test::TempFolder tmp;
    auto store = tmp / "data";
    // On a missing store folder, update creates it with queue.lock and an empty queue.json, hands
    // the change an empty list and returns the change's result.
    int seen = JobQueue::update([](std::vector<QueueTicket>& t) { return int(t.size()); }, store);
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(fs::exists(store / "queue.lock"));
    EXPECT_EQ(test::readText(store / "queue.json"), "[]");

    // A queue.json that does not decode is handed over as an empty list and replaced with what the
    // change left.
    tmp.write("data/queue.json", "not a ticket list");
    JobQueue::update([](std::vector<QueueTicket>& t) { t.push_back(ticket("n", waiting, 1)); },
                     store);
    EXPECT_EQ(ids(JobQueue::readRawTickets(store)), std::vector<std::string>{"n"});

    // When the store path lies under a regular file and cannot be created, the change still runs
    // and its result is returned.
    auto blocked = tmp.write("file", "x") / "data";
    EXPECT_EQ(JobQueue::update([](std::vector<QueueTicket>&) { return 7; }, blocked), 7);
}

TEST(QueueTransaction, ConcurrentProcessesLoseNoChange) {
    test::TempFolder tmp;
    // Six processes each add 15 tickets at once through update; all 6 × 15 = 90 must end up in the
    // file, so no update may overwrite another's.
    auto statuses = test::runInChildrenAtOnce(6, [&](int index) {
        for (int i = 0; i < 15; ++i)
            JobQueue::update(
                [&](std::vector<QueueTicket>& t) {
                    t.push_back(
                        ticket(std::to_string(index) + "-" + std::to_string(i), waiting, 1));
                },
                tmp.path());
        return 0;
    });
    for (int status : statuses)
        EXPECT_EQ(status, 0);
    EXPECT_EQ(JobQueue::readRawTickets(tmp.path()).size(), 90u);
}

TEST(QueueTransaction, PanelMarksOnlyTheFirstWaitingTicketWithTheId) {
    // Ticket x appears running first and then waiting twice.
    std::vector<QueueTicket> tickets = {ticket("x", running, 1), ticket("y", waiting, 2),
                                        ticket("x", waiting, 3), ticket("x", waiting, 4)};
    auto before = tickets;
    // markFirstWaiting sets the mark only on the first waiting ticket with the id, skipping the
    // running x, and sets no other flag.
    EXPECT_TRUE(JobQueue::markFirstWaiting(tickets, "x", JobQueue::Mark::forced));
    EXPECT_FALSE(tickets[0].forced);
    EXPECT_TRUE(tickets[2].forced);
    EXPECT_FALSE(tickets[3].forced);
    EXPECT_TRUE(JobQueue::markFirstWaiting(tickets, "y", JobQueue::Mark::cancelled));
    EXPECT_TRUE(tickets[1].cancelled);
    EXPECT_FALSE(tickets[1].forced);

    // With no waiting ticket of that id, or no ticket of that id at all, it returns false and
    // changes nothing.
    std::vector<QueueTicket> onlyRunning = {ticket("r", running, 1)};
    EXPECT_FALSE(JobQueue::markFirstWaiting(onlyRunning, "r", JobQueue::Mark::cancelled));
    EXPECT_FALSE(JobQueue::markFirstWaiting(onlyRunning, "none", JobQueue::Mark::forced));
    EXPECT_EQ(onlyRunning, std::vector<QueueTicket>{ticket("r", running, 1)});
}
