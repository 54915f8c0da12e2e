/*
 * Checks JobQueue::admit. It takes queue tickets and AdmissionInputs (free slots, the time, load
 * and capacity information, a count of outside simulators, runner offers). It returns ticket ids
 * to start locally, ticket-to-runner pairs for remote runners, and an optional Blocked that names
 * the ticket held back with a reason and, for some reasons, a count. It also checks isHardOverload
 * on an Assessment's reason texts. Helpers build tickets and offers whose ages are measured back
 * from one fixed time, so every boundary in seconds is exact.
 */
#include "BrennCore/Queue/Admission.h"

#include "BrennCore/Guard/Assessment.h"

#include <gtest/gtest.h>

using namespace ulmar;

namespace admission_tests {

using State = QueueTicket::State;
using JobQueue::Admission;
using JobQueue::AdmissionInputs;

const Date now{1'800'000'000};
constexpr double gib = 1024.0 * 1024.0 * 1024.0;

// A waiting ticket created age seconds before now and seen now.
QueueTicket waiting(std::string id, double age = 5) {
    QueueTicket t;
    t.id = std::move(id);
    t.holder = 1;
    t.label = "job";
    t.created = now - age;
    t.seen = now;
    return t;
}

// A running ticket started startedAgo seconds before now and created ten seconds before that;
// loadSeen marks that its load was observed.
QueueTicket running(std::string id, double startedAgo, bool loadSeen = true) {
    QueueTicket t = waiting(std::move(id), startedAgo + 10);
    t.state = State::running;
    t.started = now - startedAgo;
    if (loadSeen) t.loadSeen = true;
    return t;
}

QueueTicket forced(std::string id) {
    auto t = waiting(std::move(id));
    t.forced = true;
    return t;
}

QueueTicket remoteOK(std::string id, bool prefer = false) {
    auto t = waiting(std::move(id));
    t.remoteOK = true;
    if (prefer) t.preferRemote = true;
    return t;
}

QueueTicket needing(QueueTicket t, std::vector<std::string> needs) {
    t.needs = std::move(needs);
    return t;
}

// A free runner offer last seen age seconds before now.
RunnerOffer offer(std::string id, double age = 1, std::vector<std::string> capabilities = {}) {
    RunnerOffer o;
    o.id = id;
    o.name = "Runner " + id;
    o.free = true;
    o.seen = now - age;
    o.capabilities = std::move(capabilities);
    return o;
}

AdmissionInputs inputs(std::int64_t slots) {
    AdmissionInputs in;
    in.slots = slots;
    in.now = now;
    return in;
}

using Blocked = Admission::Blocked;

} // namespace admission_tests

using namespace admission_tests;

TEST(Admission, LocalDecisions) {
    struct Case {
        const char* name;
        std::vector<QueueTicket> tickets;
        AdmissionInputs in;
        std::vector<std::string> local;
        std::optional<Blocked> blocked;
    };
    // Copies the inputs and applies one change, so each case starts from plain inputs for its slot
    // count.
    auto with = [](AdmissionInputs in, auto change) {
        change(in);
        return in;
    };
    auto slotsOf = [&](std::int64_t slots) { return inputs(slots); };
    // Blocked reads as ticket id, reason, count. Forced tickets start with no slots and are
    // counted as running (running 2). Outside simulators fill free slots, so with one job running
    // 1 of 2 is reported, but they never take the last slot. A ticket waiting 600 s starts at zero
    // slots while one waiting 599 s does not, and hard overload stops even that start; without a
    // loadReason the reason is load.
    std::vector<Case> cases = {
        {"nothing waits", {running("r", 3600)}, slotsOf(2), {}, std::nullopt},
        {"two forced, slots 2: running 2",
         {forced("f1"), forced("f2"), waiting("w")},
         slotsOf(2),
         {"f1", "f2"},
         Blocked{"w", "running", 2}},
        {"two forced, slots 0: load reason",
         {forced("f1"), forced("f2"), waiting("w")},
         with(slotsOf(0), [](auto& in) { in.loadReason = "memory"; }),
         {"f1", "f2"},
         Blocked{"w", "memory", std::nullopt}},
        {"outside simulators take the free slot",
         {running("r", 3600), waiting("w")},
         with(slotsOf(2), [](auto& in) { in.outsideSimulators = 3; }),
         {},
         Blocked{"w", "outsideSimulators", 1}},
        {"outside simulators never take the last slot",
         {waiting("w")},
         with(slotsOf(1), [](auto& in) { in.outsideSimulators = 5; }),
         {"w"},
         std::nullopt},
        {"no slot at 599 s", {waiting("w", 599)}, slotsOf(0), {}, Blocked{"w", "load", std::nullopt}},
        {"starving at 600 s", {waiting("w", 600)}, slotsOf(0), {"w"}, std::nullopt},
        {"hard overload keeps a starving ticket",
         {waiting("w", 600)},
         with(slotsOf(0), [](auto& in) { in.hardOverload = true; }),
         {},
         Blocked{"w", "load", std::nullopt}},
        {"the oldest candidate starves, the first one starts",
         {[] {
              // Rank 1 puts this ticket first in queue order; the 700 s ticket's age lets one
              // start go ahead at zero slots, and that start goes to this first candidate, not to
              // the starving one.
              auto t = waiting("first", 10);
              t.rank = 1;
              return t;
          }(),
          waiting("old", 700)},
         slotsOf(0),
         {"first"},
         std::nullopt},
        {"20 s spacing", {running("r", 10), waiting("w")}, slotsOf(2), {}, Blocked{"w", "settling", std::nullopt}},
        {"after 20 s", {running("r", 20), waiting("w")}, slotsOf(2), {"w"}, std::nullopt},
        {"load not seen within 90 s",
         {running("r", 60, false), waiting("w")},
         slotsOf(2),
         {},
         Blocked{"w", "settling", std::nullopt}},
        {"load seen", {running("r", 60, true), waiting("w")}, slotsOf(2), {"w"}, std::nullopt},
        {"capacity: 4 cores needed, 3.5 free",
         {running("r", 100), waiting("w")},
         with(slotsOf(2), [](auto& in) { in.capacity = JobQueue::Capacity{3.5, 100 * gib}; }),
         {},
         Blocked{"w", "settling", std::nullopt}},
        {"capacity short and slots full",
         {running("r", 100), waiting("w")},
         with(slotsOf(1), [](auto& in) { in.capacity = JobQueue::Capacity{3.5, 100 * gib}; }),
         {},
         Blocked{"w", "running", 1}},
        {"simulator lock skips to the next ticket",
         {needing(running("r", 3600), {"simulator"}), needing(waiting("sim", 20), {"simulator"}),
          waiting("plain", 10)},
         with(slotsOf(3), [](auto& in) { in.simulatorJobs = 1; }),
         {"plain"},
         std::nullopt},
    };
    // The settling cases show what keeps a free slot unused: a start less than 20 s ago, a running
    // ticket 60 s old whose load was never seen, or free capacity below the 4 cores the candidate
    // needs. When the slots are also full, running is reported instead. With simulatorJobs at 1
    // and a simulator ticket running, the waiting simulator ticket is skipped without a Blocked
    // entry and the plain ticket behind it starts.
    for (const auto& c : cases) {
        auto result = JobQueue::admit(c.tickets, c.in);
        EXPECT_EQ(result.local, c.local) << c.name;
        EXPECT_EQ(result.blocked, c.blocked) << c.name;
    }
}

TEST(Admission, MemoryChargeOfRecentJobs) {
    // One simulator job started 30 s ago whose load was seen, and a plain candidate: 6.5 GiB.
    auto tickets = std::vector{needing(running("r", 30), {"simulator"}), waiting("w")};
    auto in = inputs(2);
    in.capacity = JobQueue::Capacity{8, 6.5 * gib};
    // 30 s: settled (load seen, spacing passed) and recent (under 180 s).
    EXPECT_EQ(JobQueue::admit(tickets, in).local, std::vector<std::string>{"w"});
    // The memory comparison is inclusive: exactly that much memory admits the candidate, and one
    // byte less reports settling.
    in.capacity->memoryBytes = 6.5 * gib - 1;
    EXPECT_EQ(JobQueue::admit(tickets, in).blocked, (Blocked{"w", "settling", std::nullopt}));
}

TEST(Admission, RemoteAssignment) {
    // With the only slot taken by a long-running ticket, a remote-capable ticket is both reported
    // blocked and paired with an offer; an offer 45 s old is still accepted.
    auto in = inputs(1);
    in.offers = {offer("A", 45), offer("B", 46)};
    auto tickets = std::vector{running("r", 3600), remoteOK("x")};
    auto result = JobQueue::admit(tickets, in);
    ASSERT_EQ(result.remote.size(), 1u) << "an offer 46 s old is ignored";
    EXPECT_EQ(result.remote[0], (Admission::Remote{"x", "A"}));
    EXPECT_EQ(result.blocked, (Blocked{"x", "running", 1})) << "blocked and sent at once";

    // A running ticket recorded on runner A makes A unavailable, so nothing is sent.
    auto busy = running("elsewhere", 100);
    busy.runner = "A";
    EXPECT_TRUE(JobQueue::admit({busy, running("r", 3600), remoteOK("x")}, in).remote.empty())
        << "a runner with a running ticket is not free";

    // A ticket that already has one attempt is not sent remotely.
    auto tried = remoteOK("t");
    tried.attempts = 1;
    EXPECT_TRUE(JobQueue::admit({running("r", 3600), tried, waiting("plain")}, in).remote.empty());

    // An offer's capabilities must cover the ticket's needs: simulator is not covered by network,
    // but network is.
    in.offers = {offer("A", 1, {"network"})};
    EXPECT_TRUE(
        JobQueue::admit({running("r", 3600), needing(remoteOK("s"), {"simulator"})}, in).remote.empty());
    EXPECT_EQ(JobQueue::admit({running("r", 3600), needing(remoteOK("n"), {"network"})}, in).remote.size(),
              1u);
}

TEST(Admission, PreferRemoteAndFreeSlots) {
    // Two slots and one offer; p1 takes the single offer, and p2 is neither started locally nor
    // sent.
    auto in = inputs(2);
    in.offers = {offer("A")};
    auto result = JobQueue::admit({remoteOK("p1", true), remoteOK("p2", true)}, in);
    EXPECT_EQ(result.remote, (std::vector<Admission::Remote>{{"p1", "A"}}));
    EXPECT_TRUE(result.local.empty()) << "the second prefers remote too and a match exists";

    // Without preferRemote, x starts locally; with 2 slots that one start leaves room, and y is
    // neither started nor sent.
    result = JobQueue::admit({remoteOK("x"), remoteOK("y")}, in);
    EXPECT_EQ(result.local, std::vector<std::string>{"x"});
    EXPECT_TRUE(result.remote.empty()) << "count 1 is below 2 slots";

    // With 1 slot, x's local start fills it and y goes to A.
    in.slots = 1;
    result = JobQueue::admit({remoteOK("x"), remoteOK("y")}, in);
    EXPECT_EQ(result.local, std::vector<std::string>{"x"});
    EXPECT_EQ(result.remote, (std::vector<Admission::Remote>{{"y", "A"}}))
        << "this pass's start fills the slots";

    // At zero slots each offer takes one ticket in order, and the third ticket gets none.
    in.offers = {offer("A"), offer("B")};
    in.slots = 0;
    result = JobQueue::admit({remoteOK("1"), remoteOK("2"), remoteOK("3")}, in);
    EXPECT_EQ(result.remote, (std::vector<Admission::Remote>{{"1", "A"}, {"2", "B"}}));
}

TEST(Admission, HardOverloadReasons) {
    // A single CPU reason is not hard overload; adding a low boot-disk reason makes it hard, and a
    // serious thermal state is hard on its own.
    Assessment a;
    EXPECT_FALSE(JobQueue::isHardOverload(a));
    a.reasons = {"CPU full: 9.5 of 10 cores"};
    EXPECT_FALSE(JobQueue::isHardOverload(a));
    a.reasons.push_back("boot disk almost full: 2 GB free");
    EXPECT_TRUE(JobQueue::isHardOverload(a));
    a.reasons = {"thermal state serious, CPU is throttled"};
    EXPECT_TRUE(JobQueue::isHardOverload(a));
}
