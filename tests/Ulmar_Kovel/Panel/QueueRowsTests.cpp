/*
 * Tests how queue tickets become panel rows and how a row's buttons mark a ticket in the on-disk
 * queue. QueueRows::content and row are pure functions of RevurState and a time. QueueRows::mark
 * rewrites the stored tickets, and markThenRefresh runs that mark on a background executor and
 * then posts the refresh to the main one. The QueueTransaction fixture writes tickets to a
 * temporary store and reads them back raw, so each case checks exactly which flag changed.
 */
#include "Ulmar_Kovel/Panel/QueueRows.h"

#include "Platform/Files.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace ulmar {
namespace {

const Date now{1'800'000'000};
using S = QueueTicket::State;

// Times are given in seconds before now, so a negative createdAgo puts the creation in the future.
// Without startedAgo the ticket has no start time.
QueueTicket ticket(std::string id, S state, double createdAgo,
                   std::optional<double> startedAgo = {}) {
    QueueTicket t;
    t.id = std::move(id);
    t.label = "Job " + t.id;
    t.folder = "/home/u/Projects/app";
    t.state = state;
    t.created = now - createdAgo;
    if (startedAgo) t.started = now - *startedAgo;
    t.seen = now;
    return t;
}

TEST(QueueRows, HeadRowsAndMore) {
    RevurState state;
    state.now = now;
    // With three running and two waiting, the head counts both groups. The rows stop at four in
    // list order, and the fifth ticket is summed up in the more line.
    for (int i = 0; i < 3; ++i)
        state.queue.push_back(ticket("r" + std::to_string(i), S::running, 60));
    for (int i = 0; i < 2; ++i)
        state.queue.push_back(ticket("w" + std::to_string(i), S::waiting, 60));
    auto content = QueueRows::content(state);
    EXPECT_EQ(content.head, "Очередь: идёт 3, ждут 2");
    ASSERT_EQ(content.rows.size(), 4u);
    EXPECT_EQ(content.rows[3].id, "w0");
    EXPECT_EQ(content.more, "ещё 1");

    // With four tickets all of them fit, so there is no more line.
    state.queue.resize(4);
    content = QueueRows::content(state);
    EXPECT_EQ(content.rows.size(), 4u);
    EXPECT_FALSE(content.more);
}

TEST(QueueRows, QueueNoticesOnly) {
    RevurState state;
    RevurNotice failed;
    failed.kind = RevurNotice::Kind::jobFailed;
    RevurNotice disk;
    disk.kind = RevurNotice::Kind::lowDisk;
    // Only the failed-job notice belongs to the queue, so the low-disk notice is left out.
    state.notices = {disk, failed};
    auto notices = QueueRows::content(state).notices;
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].kind, RevurNotice::Kind::jobFailed);
}

TEST(QueueRows, RowTexts) {
    auto remote = [](QueueTicket t, std::optional<RemoteState> remoteState) {
        t.runnerName = "Студия";
        t.remoteState = remoteState;
        return t;
    };
    auto unlabelled = [](QueueTicket t, std::string folder) {
        t.label.clear();
        t.folder = std::move(folder);
        return t;
    };
    struct Case {
        QueueTicket ticket;
        std::string icon, name, time;
        std::optional<std::string> runner;
    } cases[] = {
        {ticket("a", S::running, 600, 150), "play.fill", "Job a", "идёт 2 мин", std::nullopt},
        {ticket("b", S::running, 600, 30), "play.fill", "Job b", "идёт 0 мин", std::nullopt},
        {ticket("c", S::running, 600), "play.fill", "Job c", "идёт 10 мин", std::nullopt},
        {ticket("d", S::waiting, -120), "clock", "Job d", "ждёт 0 мин", std::nullopt},
        {ticket("e", S::waiting, 61), "clock", "Job e", "ждёт 1 мин", std::nullopt},
        {remote(ticket("f", S::running, 60, 60), RemoteState::running), "play.fill", "Job f",
         "идёт 1 мин", "на \u2068Студия\u2069"},
        {remote(ticket("g", S::running, 60, 60), std::nullopt), "play.fill", "Job g", "идёт 1 мин",
         std::nullopt},
        {unlabelled(ticket("h", S::waiting, 0), "/Users/a/Projects/app"), "clock", "app",
         "ждёт 0 мин", std::nullopt},
        {unlabelled(ticket("i", S::waiting, 0), ""), "clock", "", "ждёт 0 мин", std::nullopt},
    };
    // Time runs from the start when there is one and from creation otherwise, so c's 600 s give 10
    // min. Minutes round down (150 s give 2, 30 s give 0), and a creation in the future shows 0.
    // The runner appears only with a remote state, wrapped in U+2068 and U+2069 isolate marks.
    // With no label the name is the folder's last component, and it is empty for an empty folder.
    for (const auto& c : cases) {
        auto row = QueueRows::row(c.ticket, now);
        EXPECT_EQ(row.icon, c.icon) << c.ticket.id;
        EXPECT_EQ(row.name, c.name) << c.ticket.id;
        EXPECT_EQ(row.time, c.time) << c.ticket.id;
        EXPECT_EQ(row.runner, c.runner) << c.ticket.id;
    }
}

TEST(QueueRows, ButtonsOnlyOnAWaitingRowUnderThePointer) {
    auto running = QueueRows::row(ticket("a", S::running, 1, 1), now);
    auto waiting = QueueRows::row(ticket("b", S::waiting, 1), now);
    // Buttons show only for a waiting row that is under the pointer.
    EXPECT_FALSE(running.showsButtons(true));
    EXPECT_FALSE(waiting.showsButtons(false));
    EXPECT_TRUE(waiting.showsButtons(true));
}

class QueueTransaction : public ::testing::Test {
protected:
    test::TempFolder store;

    void write(std::vector<QueueTicket> tickets) {
        // Replaces the whole stored list inside one JobQueue update.
        JobQueue::update([&](std::vector<QueueTicket>& list) { list = tickets; }, store.path());
    }
    std::vector<QueueTicket> stored() { return JobQueue::readRawTickets(store.path()); }
};

TEST_F(QueueTransaction, MarksOnlyTheFirstWaitingTicketWithTheID) {
    using Mark = JobQueue::Mark;
    struct Case {
        const char* name;
        std::vector<QueueTicket> tickets;
        Mark mark;
        std::vector<bool> forced, cancelled;
    } cases[] = {
        {"waiting",
         {ticket("x", S::waiting, 1), ticket("y", S::waiting, 1)},
         Mark::forced,
         {true, false},
         {false, false}},
        {"remove",
         {ticket("y", S::waiting, 1), ticket("x", S::waiting, 1)},
         Mark::cancelled,
         {false, false},
         {false, true}},
        {"running first",
         {ticket("x", S::running, 1, 1), ticket("x", S::waiting, 1)},
         Mark::forced,
         {false, true},
         {false, false}},
        {"duplicates",
         {ticket("x", S::waiting, 1), ticket("x", S::waiting, 1)},
         Mark::cancelled,
         {false, false},
         {true, false}},
        {"started meanwhile", {ticket("x", S::running, 1, 1)}, Mark::forced, {false}, {false}},
        {"gone", {ticket("y", S::waiting, 1)}, Mark::forced, {false}, {false}},
    };
    // The mark goes to the first ticket with the id that is still waiting. A running ticket with
    // the same id is passed over, a second waiting duplicate is left alone, and when none waits
    // nothing changes. No ticket's state changes in any case.
    for (const auto& c : cases) {
        write(c.tickets);
        QueueRows::mark(store.path(), "x", c.mark);
        auto after = stored();
        ASSERT_EQ(after.size(), c.tickets.size()) << c.name;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].forced, c.forced[i]) << c.name << i;
            EXPECT_EQ(after[i].cancelled, c.cancelled[i]) << c.name << i;
            EXPECT_EQ(after[i].state, c.tickets[i].state) << c.name << i;
        }
    }
}

TEST_F(QueueTransaction, RunsOffTheMainThreadThenRefreshes) {
    write({ticket("x", S::waiting, 1)});
    ManualExecutor background, main;
    int refreshed = 0;
    QueueRows::markThenRefresh(store.path(), "x", JobQueue::Mark::forced, background, main,
                               [&] { ++refreshed; });
    // Nothing happens on the caller's thread.
    EXPECT_FALSE(stored().at(0).forced);
    // runUntilIdle returns 0 here, because the main executor has no work before the background
    // part runs.
    EXPECT_EQ(main.runUntilIdle(), 0);
    background.runUntilIdle();
    EXPECT_TRUE(stored().at(0).forced);
    // The refresh is posted to main only after the mark, so it waits until main is drained.
    EXPECT_EQ(refreshed, 0);
    main.runUntilIdle();
    EXPECT_EQ(refreshed, 1);

    // A ticket that already started: unchanged, and the refresh is asked for all the same.
    write({ticket("x", S::running, 1, 1)});
    QueueRows::markThenRefresh(store.path(), "x", JobQueue::Mark::cancelled, background, main,
                               [&] { ++refreshed; });
    background.runUntilIdle();
    main.runUntilIdle();
    EXPECT_FALSE(stored().at(0).cancelled);
    EXPECT_EQ(refreshed, 2);
}

/// Runs each piece of work on a thread of its own.
class ThreadExecutor final : public Executor {
public:
    // Joins every worker, so leaving the scope that owns the executor waits for all posted work.
    ~ThreadExecutor() override {
        for (auto& thread : threads_)
            thread.join();
    }
    void post(Work work) override { threads_.emplace_back(std::move(work)); }
    // The delay is ignored, and the work starts at once on its own thread.
    void postAfter(double, Work work) override { post(std::move(work)); }

private:
    std::vector<std::thread> threads_;
};

TEST_F(QueueTransaction, ACompanionHoldingTheLockDelaysOnlyTheWorker) {
    write({ticket("x", S::waiting, 1)});
    std::promise<void> refreshed;
    ManualExecutor main;
    {
        // Holds the queue's lock file as the companion would, so the worker's mark has to wait for
        // it.
        auto held = std::make_unique<platform::FileLock>(JobQueue::lockFile(store.path()));
        ASSERT_TRUE(held->held());
        ThreadExecutor background;
        QueueRows::markThenRefresh(store.path(), "x", JobQueue::Mark::forced, background, main,
                                   [&] { refreshed.set_value(); });
        // The call came back while the lock is held; the worker waits for it.
        EXPECT_FALSE(stored().at(0).forced);
        // Releasing the lock lets the blocked worker finish; the ThreadExecutor's destructor at
        // the end of the block then joins it.
        held.reset();
    } // joins the worker
    EXPECT_TRUE(stored().at(0).forced);
    // The worker posted the refresh to main, and draining main runs it and fulfils the promise.
    main.runUntilIdle();
    EXPECT_EQ(refreshed.get_future().wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

} // namespace
} // namespace ulmar
