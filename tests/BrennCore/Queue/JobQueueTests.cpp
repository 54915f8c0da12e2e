#include "BrennCore/Queue/JobQueue.h"

#include "Support/TempFolder.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Result = QueueRecord::Result;

namespace {

const Date now{1'800'000'000};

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

TEST(QueueRecords, NewerResultsTravelAsFailedWithAReason) {
    auto silent = record("s", now, Result::stoppedSilent);
    auto text = *JobQueue::coder.encode(silent);
    EXPECT_NE(text.find(R"("result":"failed")"), std::string::npos);
    EXPECT_NE(text.find(R"("reason":"stoppedSilent")"), std::string::npos);
    EXPECT_EQ(JobQueue::coder.decode<QueueRecord>(text), silent);
    EXPECT_EQ(JobQueue::coder.encode(record("d", now)).value().find("reason"), std::string::npos);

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
    EXPECT_EQ(JobQueue::countWaiting({waiting(false, QueueTicket::State::waiting),
                                      waiting(true, QueueTicket::State::waiting),
                                      waiting(false, QueueTicket::State::running),
                                      waiting(false, QueueTicket::State::waiting)}),
              2u);
}

TEST(QueueHistory, MergesBothFilesNewestFirst) {
    test::TempFolder tmp;
    EXPECT_TRUE(JobQueue::readHistory(now, tmp.path()).empty());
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

    tmp.write("queue-history-week.json", "[{\"id\":1}]");
    history = JobQueue::readHistory(now, tmp.path());
    ASSERT_EQ(history.size(), 2u) << "a broken week file leaves the short file";
    EXPECT_EQ(history[0].id, "d");
}
