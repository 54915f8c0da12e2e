/*
 * Ticket-level queue operations, each run as one `update` call that hands the stored ticket list
 * from `store` to a lambda and returns that lambda's result. `enqueue` adds or takes over a
 * ticket, `step` dispatches a waiting ticket through `admit`, and `start`/`renew` set its lease.
 * `finish`, `stopRunning` and a cancelled ticket's next `step` remove the ticket and append a
 * history record through `removeRecorded`. The list is the only shared state, so a change made by
 * one call is seen by the next only through the store. Holder start ticks are read before the
 * transaction, and signals after it.
 */
#include "BrennCore/Queue/QueueOperations.h"

#include "BrennCore/Queue/JobProbe.h"
#include "BrennCore/Queue/ProcessTree.h"
#include "BrennCore/Queue/WaitReason.h"
#include "BrennCore/Store/WorkQueues.h"
#include "Platform/ProcessInfo.h"
#include "Platform/SecureRandom.h"

#include <algorithm>
#include <csignal>

namespace ulmar::JobQueue {

namespace fs = std::filesystem;

namespace {

using State = QueueTicket::State;

// Linear search for the first ticket with this id; nullptr when none matches. The pointer points
// into the vector, so any erase or push_back invalidates it.
QueueTicket* withID(std::vector<QueueTicket>& tickets, const std::string& id) {
    auto it = std::find_if(tickets.begin(), tickets.end(),
                           [&](const QueueTicket& t) { return t.id == id; });
    return it == tickets.end() ? nullptr : &*it;
}

// Removes the ticket at `at` and records it.
QueueTicket removeRecorded(std::vector<QueueTicket>& tickets, std::size_t at, Date ended,
                           QueueRecord::Result result, std::optional<std::int32_t> status,
                           std::optional<JobLoad> endLoad, const fs::path& store) {
    // The ticket is moved out before the erase, so the returned value and the history record both
    // use the removed ticket's data rather than a shifted neighbour.
    QueueTicket ticket = std::move(tickets[at]);
    tickets.erase(tickets.begin() + static_cast<std::ptrdiff_t>(at));
    appendHistory({QueueRecord::from(ticket, ended, result, status, std::move(endLoad))}, store);
    return ticket;
}

// Start ticks stored alongside the holder pid; `stopRunning` compares them later to tell whether
// the pid now belongs to a different process.
std::optional<std::uint64_t> holderStart(std::int32_t holder) {
    return platform::ProcessInfo::system().startTicks(holder);
}

// Runs `change` inside one transaction on the ticket with `id`; an unknown id is silently ignored,
// so every caller built on this is a no-op for a missing ticket.
template <class Change> void onTicket(const std::string& id, const fs::path& store, Change change) {
    update(
        [&](std::vector<QueueTicket>& tickets) {
            if (QueueTicket* ticket = withID(tickets, id)) change(*ticket);
        },
        store);
}

} // namespace

// The holder's start ticks are read outside the transaction, so the store lock is not held during
// the process lookup.
std::string enqueue(const NewTicket& request, Date now, const fs::path& store) {
    auto start = holderStart(request.holder);
    return update(
        [&](std::vector<QueueTicket>& tickets) {
            // Pruning happens first, so the reuse search below only sees tickets that survived it.
            pruneStale(tickets, now, store);
            // Reuse takes the first ticket of the same agent that is still waiting, not cancelled,
            // only a turn (not running a command) and not the simulator turn; it moves that ticket
            // to the new holder and keeps its place and id.
            if (request.agent && request.reuse)
                for (auto& ticket : tickets)
                    if (ticket.agent && *ticket.agent == *request.agent &&
                        ticket.state == State::waiting && !ticket.cancelled &&
                        !ticket.runsCommand.value_or(false) &&
                        ticket.label != simulatorTurnLabel) {
                        ticket.holder = request.holder;
                        ticket.holderStart = start;
                        ticket.seen = now;
                        // An empty label keeps the label the reused ticket already had.
                        if (!request.label.empty()) ticket.label = request.label;
                        return ticket.id;
                    }
            QueueTicket ticket;
            ticket.id = platform::newUUID();
            ticket.holder = request.holder;
            ticket.holderStart = start;
            ticket.agent = request.agent;
            ticket.label = request.label;
            ticket.folder = request.folder;
            ticket.created = now;
            ticket.seen = now;
            if (request.runsCommand) ticket.runsCommand = true;
            if (request.remoteOK) ticket.remoteOK = true;
            // preferRemote is stored only together with remoteOK; preferRemote alone is dropped.
            if (request.remoteOK && request.preferRemote) ticket.preferRemote = true;
            // An empty needs list is stored as absent, the same as no needs.
            if (request.needs && !request.needs->empty()) ticket.needs = request.needs;
            ticket.guest = request.guest;
            tickets.push_back(ticket);
            return ticket.id;
        },
        store);
}

// Only a waiting, uncancelled ticket starts; a running, cancelled or missing one is left as it is.
// Unlike `step`, this does not prune first and does not go through admission.
void start(const std::string& id, Date now, double seconds, const fs::path& store) {
    update(
        [&](std::vector<QueueTicket>& tickets) {
            for (auto& ticket : tickets)
                if (ticket.id == id && ticket.state == State::waiting && !ticket.cancelled) {
                    ticket.state = State::running;
                    ticket.started = now;
                    // Lease end is absolute: now 1000 with seconds 60 gives 1060.
                    ticket.leaseUntil = now + seconds;
                    ticket.waitReason.reset();
                    ticket.waitCount.reset();
                    return;
                }
        },
        store);
}

namespace {

// Extends the first running ticket that `matches`, after pruning; false when none matches,
// including when the ticket was pruned just now.
bool renew(const std::function<bool(const QueueTicket&)>& matches, Date now, double seconds,
           const fs::path& store) {
    return update(
        [&](std::vector<QueueTicket>& tickets) {
            pruneStale(tickets, now, store);
            for (auto& ticket : tickets)
                if (ticket.state == State::running && matches(ticket)) {
                    ticket.leaseUntil = now + seconds;
                    ticket.seen = now;
                    return true;
                }
            return false;
        },
        store);
}

} // namespace

bool renewLease(const std::string& id, Date now, double seconds, const fs::path& store) {
    return renew([&](const QueueTicket& t) { return t.id == id; }, now, seconds, store);
}

bool renewAgentLease(const std::string& label, std::optional<std::int32_t> agent, Date now,
                     double seconds, const fs::path& store) {
    if (!agent) return false;
    // Matches on agent and label rather than id, so the first running ticket of that agent with
    // this label is renewed.
    return renew([&](const QueueTicket& t) { return t.agent == agent && t.label == label; }, now,
                 seconds, store);
}

void markLoadSeen(const std::string& id, const fs::path& store) {
    onTicket(id, store, [](QueueTicket& t) { t.loadSeen = true; });
}

void raisePeakLoad(const std::string& id, const JobLoad& load, const fs::path& store) {
    onTicket(id, store, [&](QueueTicket& t) {
        // Without a peak, a load is kept only when its cpu is 0 or more; with a peak, only a
        // strictly higher cpu replaces it (peak 1.5, load 1.5: unchanged).
        if (t.peakLoad ? load.cpu > t.peakLoad->cpu : load.cpu >= 0) t.peakLoad = load;
    });
}

void updateSilence(const std::string& id, std::optional<std::int64_t> silentSeconds,
                   std::optional<std::int64_t> limitSeconds, const fs::path& store) {
    onTicket(id, store, [&](QueueTicket& t) {
        t.silentSeconds = silentSeconds;
        t.limitSeconds = limitSeconds;
    });
}

void addSimulatorNeed(const std::string& id, const fs::path& store) {
    onTicket(id, store, [](QueueTicket& t) {
        // Idempotent: a ticket that already needs the simulator gets no second "simulator" entry.
        if (t.needsSimulator()) return;
        auto needs = t.needs.value_or(std::vector<std::string>{});
        needs.emplace_back("simulator");
        t.needs = std::move(needs);
    });
}

void setHolder(const std::string& id, std::int32_t holder, const fs::path& store) {
    // Start ticks are read outside the transaction, for the same pid-reuse check that `enqueue`
    // sets up.
    auto start = holderStart(holder);
    onTicket(id, store, [&](QueueTicket& t) {
        t.holder = holder;
        t.holderStart = start;
    });
}

void finish(const std::string& id, std::optional<std::int32_t> status, bool timedOut,
            std::optional<QueueRecord::Result> result, Date ended, std::optional<JobLoad> endLoad,
            const fs::path& store) {
    update(
        [&](std::vector<QueueTicket>& tickets) {
            for (std::size_t i = 0; i < tickets.size(); ++i) {
                if (tickets[i].id != id) continue;
                // A ticket that is not running (for example still waiting) is always recorded
                // gaveUp, whatever status is given. A running ticket takes the explicit result
                // first, then timedOut, then failed for a non-zero status; otherwise it is done,
                // including when status is absent (status 0 with timedOut gives timedOut).
                QueueRecord::Result outcome = QueueRecord::Result::gaveUp;
                if (tickets[i].state == State::running)
                    outcome = result     ? *result
                              : timedOut ? QueueRecord::Result::timedOut
                              : status && *status != 0 ? QueueRecord::Result::failed
                                                       : QueueRecord::Result::done;
                removeRecorded(tickets, i, ended, outcome, status, endLoad, store);
                return;
            }
        },
        store);
}

// Only removal happens inside the transaction; process lookup and signals follow after it, so a
// second call for the same id finds no ticket and returns false.
bool stopRunning(const std::string& id, Date ended, double grace, const fs::path& store,
                 const StopContext& context) {
    auto removed = update(
        [&](std::vector<QueueTicket>& tickets) -> std::optional<QueueTicket> {
            for (std::size_t i = 0; i < tickets.size(); ++i)
                if (tickets[i].id == id && tickets[i].state == State::running)
                    return removeRecorded(tickets, i, ended, QueueRecord::Result::removed,
                                          std::nullopt, std::nullopt, store);
            return std::nullopt;
        },
        store);
    if (!removed) return false;
    // Tickets that only held a turn, and holder pids below 2, are removed without any signal.
    if (!removed->runsCommand.value_or(false) || removed->holder < 2) return true;

    const auto& kernel = context.kernel ? *context.kernel : platform::ProcessInfo::system();
    std::int32_t holder = removed->holder;
    // A holder that no longer runs under the start stored with its ticket is another process.
    if (removed->holderStart && kernel.startTicks(holder) != removed->holderStart) return true;
    // The tree is the holder and its descendants, built from one snapshot of parent links.
    auto tree = treePIDs(holder, readProcessParents(kernel));
    auto remembered = JobProbe::startTimes(tree, kernel);
    // The holder's remembered start is replaced by the start stored with the ticket, so the holder
    // is signalled only while it is still the same process.
    if (removed->holderStart)
        remembered[holder] = kernel.microsSince1970(*removed->holderStart);
    terminateTree(tree, [&](std::int32_t pid, int signal) {
        // A pid is signalled only when its current start still equals the remembered one; the
        // callback reports 0 or -1 in the manner of kill.
        return JobProbe::signalRemembered(pid, remembered[pid], signal, kernel) ? 0 : -1;
    });
    Executor& later = context.later ? *context.later : backgroundExecutor();
    const platform::ProcessInfo* kernelPointer = &kernel;
    // The late kill gets its own copy of `remembered` but only a pointer to `kernel`, so a
    // `ProcessInfo` passed in the context must outlive `grace`.
    later.postAfter(grace, [remembered, kernelPointer] {
        JobProbe::killRemembered(remembered, *kernelPointer);
    });
    return true;
}

// Running, non-guest holders not in `excluded`; the set collapses several tickets of one holder
// into one entry.
std::set<std::int32_t> ownRunningHolders(const std::vector<QueueTicket>& tickets,
                                         const std::set<std::int32_t>& excluded) {
    std::set<std::int32_t> holders;
    for (const auto& t : tickets)
        if (t.state == State::running && !t.guest && !excluded.contains(t.holder))
            holders.insert(t.holder);
    return holders;
}

// Counts tickets in any state, waiting or running, as long as they are not cancelled or guest
// tickets and their holder is not excluded.
bool hasOwnTickets(const std::vector<QueueTicket>& tickets,
                   const std::set<std::int32_t>& excluded) {
    return std::any_of(tickets.begin(), tickets.end(), [&](const QueueTicket& t) {
        return !t.cancelled && !t.guest && !excluded.contains(t.holder);
    });
}

Step step(const std::string& id, const Assessment& assessment, std::optional<double> lease,
          Date now, const StepReaders& readers, const fs::path& store) {
    return update(
        [&](std::vector<QueueTicket>& tickets) -> Step {
            pruneStale(tickets, now, store);
            auto at = std::find_if(tickets.begin(), tickets.end(),
                                   [&](const QueueTicket& t) { return t.id == id; });
            // A missing ticket (already finished, pruned or removed) is answered as cancelled.
            if (at == tickets.end()) return Step::cancelled();
            // A cancelled ticket is removed and recorded here, at its own holder's next step.
            if (at->cancelled) {
                removeRecorded(tickets, static_cast<std::size_t>(at - tickets.begin()), now,
                               QueueRecord::Result::removed, std::nullopt, std::nullopt, store);
                return Step::cancelled();
            }
            std::size_t index = static_cast<std::size_t>(at - tickets.begin());
            tickets[index].seen = now;
            // An already running ticket gets go again without running admission.
            if (tickets[index].state == State::running) return Step::go();

            std::vector<RunnerOffer> offers;
            // Runner offers are read only for tickets that allow remote work.
            if (tickets[index].remoteOK.value_or(false) && readers.offers) offers = readers.offers();

            // Simulator demand depends on every waiting ticket, not only this one. Health and the
            // simulator job ceiling are read only when there is demand; otherwise simulatorsDown
            // stays false and the ceiling stays 0.
            bool simulatorDemand = std::any_of(tickets.begin(), tickets.end(), [](const auto& t) {
                return t.state == State::waiting && t.needsSimulator();
            });
            const QueueTicket* head = nullptr;
            // The head is the earliest waiting ticket that is neither cancelled nor forced; its
            // agent is excluded when counting simulators of other devices.
            for (const auto& t : tickets)
                if (t.state == State::waiting && !t.cancelled && !t.forced &&
                    (!head || precedes(t, *head)))
                    head = &t;

            bool simulatorsDown = false;
            std::int64_t ceiling = 0;
            if (simulatorDemand) {
                auto health = readers.health ? readers.health() : std::nullopt;
                simulatorsDown = health && health->isNotResponding(now);
                ceiling = readers.simulatorJobs ? readers.simulatorJobs() : 0;
            }

            AdmissionInputs inputs;
            // Explicit admission slots win over the recommended parallel job count.
            inputs.slots = assessment.admissionSlots.value_or(assessment.recommendedParallelJobs);
            inputs.hardOverload = isHardOverload(assessment);
            inputs.now = now;
            inputs.offers = offers;
            inputs.simulatorsDown = simulatorsDown;
            inputs.simulatorJobs = ceiling;
            // Capacity is passed only when both free cores and free memory are known.
            if (assessment.freeCores && assessment.freeMemoryBytes)
                inputs.capacity = Capacity{*assessment.freeCores, *assessment.freeMemoryBytes};
            inputs.loadReason = WaitReason::loadReason(assessment);
            if (auto ledger = readers.ledger ? readers.ledger() : std::nullopt)
                inputs.outsideSimulators =
                    ledger->countOtherDevices(head ? head->agent : std::nullopt, now);

            auto admission = admit(tickets, inputs);
            QueueTicket& ticket = tickets[index];

            if (std::find(admission.local.begin(), admission.local.end(), id) !=
                admission.local.end()) {
                ticket.state = State::running;
                ticket.started = now;
                ticket.waitReason.reset();
                ticket.waitCount.reset();
                // A null lease leaves leaseUntil empty, so this local start has no lease end.
                ticket.startLoad = readers.load ? readers.load() : std::nullopt;
                ticket.leaseUntil = lease ? std::optional<Date>(now + *lease) : std::nullopt;
                return Step::go();
            }
            for (const auto& remote : admission.remote) {
                if (remote.id != id) continue;
                // The runner's display name comes from the matching offer; without one, the runner
                // id is used as the name.
                std::string name = remote.runner;
                for (const auto& offer : offers)
                    if (offer.id == remote.runner) {
                        name = offer.name;
                        break;
                    }
                ticket.state = State::running;
                ticket.started = now;
                ticket.runner = remote.runner;
                ticket.runnerName = name;
                ticket.remoteState = RemoteState::sending;
                // Attempts count remote dispatches; `requeue` does not reset them, so a
                // re-dispatch counts on from the old value.
                ticket.attempts = ticket.attempts.value_or(0) + 1;
                return Step::remote(remote.runner, name);
            }

            std::optional<std::string> reason;
            std::optional<std::int64_t> count;
            // Admission's blocked reason applies only when it names this ticket.
            if (admission.blocked && admission.blocked->id == id) {
                reason = admission.blocked->reason;
                count = admission.blocked->count;
            }
            // Simulator reasons override admission's reason, and a down service wins over the cap.
            // The cap counts only running local simulator tickets (those without a runner): with
            // ceiling 2 and two such tickets running, the reason is simulatorCap. A ceiling of 0
            // means no cap.
            if (ticket.needsSimulator() && simulatorsDown) {
                reason = WaitReason::simulatorService;
                count.reset();
            } else if (ticket.needsSimulator() && ceiling > 0 &&
                       std::count_if(tickets.begin(), tickets.end(), [](const QueueTicket& t) {
                           return t.state == State::running && !t.runner && t.needsSimulator();
                       }) >= ceiling) {
                reason = WaitReason::simulatorCap;
                count.reset();
            }
            ticket.waitReason = reason;
            // The count is kept only together with a reason, so clearing the reason clears both.
            ticket.waitCount = reason ? count : std::nullopt;
            if (reason) {
                // waitReasons collects every distinct reason this ticket has waited for, in
                // first-seen order, across steps.
                auto reasons = ticket.waitReasons.value_or(std::vector<std::string>{});
                if (std::find(reasons.begin(), reasons.end(), *reason) == reasons.end())
                    reasons.push_back(*reason);
                ticket.waitReasons = std::move(reasons);
            }

            // This line includes cancelled and forced waiting tickets, unlike the head search.
            // Every ticket that is not waiting counts as running.
            std::vector<const QueueTicket*> waiting;
            std::int64_t running = 0;
            for (const auto& t : tickets) {
                if (t.state == State::waiting) waiting.push_back(&t);
                else ++running;
            }
            std::stable_sort(waiting.begin(), waiting.end(),
                             [](const auto* a, const auto* b) { return precedes(*a, *b); });
            auto place = std::find(waiting.begin(), waiting.end(), &ticket);
            // Positions are 1-based: second of four waiting tickets gives waiting(2, 4, running).
            std::int64_t position =
                place == waiting.end() ? 1 : static_cast<std::int64_t>(place - waiting.begin()) + 1;
            return Step::waiting(position, static_cast<std::int64_t>(waiting.size()), running);
        },
        store);
}

bool othersWouldStart(const std::string& id, const std::vector<QueueTicket>& tickets,
                      std::int64_t slots, bool hardOverload, Date now, bool simulatorsDown,
                      std::int64_t simulatorJobs, std::int64_t outsideSimulators) {
    // False unless `id` is currently running.
    if (std::none_of(tickets.begin(), tickets.end(), [&](const QueueTicket& t) {
            return t.id == id && t.state == State::running;
        }))
        return false;
    // Admission runs on a copy of the list without `id`, skipping settling and with no offers or
    // capacity, so only local starts can come out of it.
    std::vector<QueueTicket> others;
    std::set<std::string> forced;
    for (const auto& t : tickets) {
        if (t.id == id) continue;
        others.push_back(t);
        if (t.forced && t.state == State::waiting) forced.insert(t.id);
    }
    AdmissionInputs inputs;
    inputs.slots = slots;
    inputs.hardOverload = hardOverload;
    inputs.now = now;
    inputs.simulatorsDown = simulatorsDown;
    inputs.simulatorJobs = simulatorJobs;
    inputs.skipSettling = true;
    inputs.outsideSimulators = outsideSimulators;
    auto local = admit(others, inputs).local;
    // Forced waiting tickets in the result do not count; only an ordinary ticket that would start
    // makes this true.
    return std::any_of(local.begin(), local.end(),
                       [&](const std::string& started) { return !forced.contains(started); });
}

bool waitsForSimulatorService(const QueueTicket& ticket, const std::optional<SimHealth>& health,
                              Date now) {
    // False when health is absent, however long the ticket has waited.
    return ticket.state == State::waiting && ticket.needsSimulator() && health &&
           health->isNotResponding(now);
}

bool moveInList(std::vector<QueueTicket>& tickets, const std::string& id, Move direction) {
    std::vector<QueueTicket*> line;
    // The movable line leaves out cancelled and forced tickets, so they keep their ranks.
    for (auto& t : tickets)
        if (t.state == State::waiting && !t.cancelled && !t.forced) line.push_back(&t);
    std::stable_sort(line.begin(), line.end(),
                     [](const auto* a, const auto* b) { return precedes(*a, *b); });
    auto found = std::find_if(line.begin(), line.end(), [&](const auto* t) { return t->id == id; });
    // False for a ticket outside the line, and below for a move that changes nothing, such as up
    // from the first place or down from the last.
    if (found == line.end()) return false;
    std::size_t i = static_cast<std::size_t>(found - line.begin()), n = line.size(), target = i;
    switch (direction) {
    case Move::first: target = 0; break;
    case Move::up: target = i == 0 ? 0 : i - 1; break;
    case Move::down: target = std::min(i + 1, n - 1); break;
    case Move::last: target = n - 1; break;
    }
    if (target == i) return false;
    // The existing keys, in line order, are made strictly increasing by steps of 0.001 (keys 5, 5,
    // 7 become 5, 5.001, 7), so that no two slots share a rank.
    std::vector<double> keys;
    for (const auto* t : line)
        keys.push_back(t->orderKey());
    for (std::size_t j = 1; j < n; ++j)
        if (keys[j - 1] >= keys[j]) keys[j] = keys[j - 1] + 0.001;
    // Ranks are reassigned by slot: the moved ticket takes the key of its target slot and the
    // others shift. For A=1, B=2, C=3, moving C up gives order A, C, B with ranks A=1, C=2, B=3.
    std::vector<std::string> order;
    for (const auto* t : line)
        order.push_back(t->id);
    std::string moved = order[i];
    order.erase(order.begin() + static_cast<std::ptrdiff_t>(i));
    order.insert(order.begin() + static_cast<std::ptrdiff_t>(target), moved);
    for (std::size_t j = 0; j < n; ++j)
        if (QueueTicket* ticket = withID(tickets, order[j])) ticket->rank = keys[j];
    return true;
}

bool move(const std::string& id, Move direction, const fs::path& store) {
    // The whole reorder runs inside one transaction; its result is passed through unchanged.
    return update([&](std::vector<QueueTicket>& tickets) { return moveInList(tickets, id, direction); },
                  store);
}

void force(const std::string& id, const fs::path& store) {
    // Only sets the flag. Forced tickets leave the movable line and the head search, and
    // `othersWouldStart` ignores them.
    onTicket(id, store, [](QueueTicket& t) { t.forced = true; });
}

void cancel(const std::string& id, const fs::path& store) {
    // Only sets the flag; the ticket is removed and recorded when its holder next calls `step`.
    onTicket(id, store, [](QueueTicket& t) { t.cancelled = true; });
}

void requeue(const std::string& id, const fs::path& store, Date now) {
    // Wait reasons, attempts and holder are kept; only run state, runner data and lease are
    // cleared.
    onTicket(id, store, [&](QueueTicket& t) {
        t.state = State::waiting;
        t.started.reset();
        t.runner.reset();
        t.runnerName.reset();
        t.remoteState.reset();
        t.remotePaused.reset();
        // A lease left from an earlier local start would let the next prune record a job
        // handed to a runner as done while it still runs there.
        t.leaseUntil.reset();
        t.seen = now;
    });
}

void setRemotePaused(const std::string& id, std::optional<std::string> reason,
                     const fs::path& store) {
    onTicket(id, store, [&](QueueTicket& t) {
        // Only tickets with a runner take the pause; an absent reason clears it.
        if (t.runner) t.remotePaused = reason;
    });
}

void setRemotePaused(std::int32_t holder, std::optional<std::string> reason,
                     const fs::path& store) {
    // By holder: only the first running ticket of that holder is changed, whether or not it has a
    // runner.
    update(
        [&](std::vector<QueueTicket>& tickets) {
            for (auto& t : tickets)
                if (t.holder == holder && t.state == State::running) {
                    t.remotePaused = reason;
                    return;
                }
        },
        store);
}

void setRemoteState(const std::string& id, RemoteState state, const fs::path& store) {
    onTicket(id, store, [&](QueueTicket& t) {
        // Ignored for tickets without a runner, so a local job never gets a remote state.
        if (t.runner) t.remoteState = state;
    });
}

} // namespace ulmar::JobQueue
