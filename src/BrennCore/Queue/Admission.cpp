/*
 * Decides one admission pass over the queue. Forced tickets start here, at most one ordinary
 * ticket more may start locally, and free remote runners take matching tickets. Tickets are split
 * into running local work, busy runners and waiting tickets. The waiting ones are ordered by
 * precedes, and the head of the filtered candidates is tested against starvation, settling after
 * recent starts, slots, and free cores and memory. The outcome either starts that ticket or
 * records why it waits, and the remote pass then gives tickets to fresh free offers.
 */
#include "BrennCore/Queue/Admission.h"

#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Queue/WaitReason.h"

#include <algorithm>
#include <set>

namespace ulmar::JobQueue {

namespace {

// Seconds: a candidate waiting 600 s with nothing occupied starts regardless. A local job without
// seen load is watched for 90 s, starts are spaced at least 20 s apart, and jobs started within
// 180 s count as recent.
constexpr double starvationWait = 600;
constexpr double unseenLoadSettle = 90;
constexpr double startSpacing = 20;
constexpr double recentStart = 180;
constexpr double gib = 1024.0 * 1024.0 * 1024.0;

using State = QueueTicket::State;

double memoryCharge(const QueueTicket& ticket) {
    // Memory charged per job: 4 GiB with the simulator and 2.5 GiB without.
    return ticket.needsSimulator() ? 4 * gib : 2.5 * gib;
}

bool remoteMatch(const QueueTicket& ticket, const RunnerOffer& offer) {
    // Only tickets that allow remote and have no attempts can go remote. A ticket without needs
    // matches any offer; otherwise every need must be among the offer's capabilities.
    if (!ticket.remoteOK.value_or(false) || ticket.attempts.value_or(0) > 0) return false;
    if (!ticket.needs) return true;
    return std::all_of(ticket.needs->begin(), ticket.needs->end(), [&](const std::string& need) {
        return std::find(offer.capabilities.begin(), offer.capabilities.end(), need) !=
               offer.capabilities.end();
    });
}

} // namespace

Admission admit(const std::vector<QueueTicket>& tickets, const AdmissionInputs& in) {
    Admission result;
    std::vector<const QueueTicket*> runningLocal, waiting, forced, ordinary;
    std::set<std::string> busyRunners;
    for (const auto& ticket : tickets) {
        // Running tickets count even when cancelled; waiting tickets that are cancelled are
        // dropped.
        if (ticket.state == State::running) {
            if (!ticket.runner) runningLocal.push_back(&ticket);
            else busyRunners.insert(*ticket.runner);
        } else if (!ticket.cancelled) {
            waiting.push_back(&ticket);
        }
    }
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const QueueTicket* a, const QueueTicket* b) { return precedes(*a, *b); });
    for (const auto* ticket : waiting)
        (ticket->forced ? forced : ordinary).push_back(ticket);
    // Forced tickets start with no check, regardless of slots or load.
    for (const auto* ticket : forced)
        result.local.push_back(ticket->id);

    std::vector<const RunnerOffer*> freeOffers;
    // An offer is usable only if it is free, was seen within freshSeconds, and its runner is not
    // already running a ticket.
    for (const auto& offer : in.offers)
        if (offer.free && in.now - offer.seen <= RunnerOffer::freshSeconds &&
            !busyRunners.contains(offer.id))
            freeOffers.push_back(&offer);

    auto runningSimulators = std::count_if(runningLocal.begin(), runningLocal.end(),
                                           [](const auto* t) { return t->needsSimulator(); });
    // A simulatorJobs value of 0 or less never locks on count; only simulatorsDown does then.
    bool simulatorLocked =
        in.simulatorsDown || (in.simulatorJobs > 0 && runningSimulators >= in.simulatorJobs);

    std::vector<const QueueTicket*> candidates;
    for (const auto* ticket : ordinary) {
        // A ticket that prefers remote and has a matching free offer is left for the remote pass.
        if (ticket->preferRemote.value_or(false) &&
            std::any_of(freeOffers.begin(), freeOffers.end(),
                        [&](const RunnerOffer* offer) { return remoteMatch(*ticket, *offer); }))
            continue;
        if (simulatorLocked && ticket->needsSimulator()) continue;
        candidates.push_back(ticket);
    }

    Date lastStart = Date::distantPast();
    for (const auto* ticket : runningLocal)
        if (ticket->started && *ticket->started > lastStart) lastStart = *ticket->started;

    // Forced tickets occupy slots just as running ones do. Outside simulators take at most slots −
    // 1. Example: with 4 slots, 5 outside and 1 running, count = 1 + 3 = 4.
    std::int64_t occupied =
        static_cast<std::int64_t>(runningLocal.size()) + static_cast<std::int64_t>(forced.size());
    std::int64_t outsideShare =
        std::min(in.outsideSimulators, std::max<std::int64_t>(0, in.slots - 1));
    std::int64_t count = occupied + outsideShare;

    if (!candidates.empty()) {
        // Only the head candidate can start, but starvation looks at the oldest of all candidates.
        const QueueTicket& candidate = *candidates.front();
        Date oldest = candidate.created;
        for (const auto* ticket : candidates)
            oldest = std::min(oldest, ticket->created);
        bool starving = !in.hardOverload && occupied == 0 && in.now - oldest >= starvationWait;
        bool settled = in.skipSettling;
        if (!settled) {
            // A running job with no start time counts as started in the distant past, so it never
            // holds settling.
            bool unseen = std::any_of(runningLocal.begin(), runningLocal.end(), [&](const auto* t) {
                Date started = t->started.value_or(Date::distantPast());
                return !t->loadSeen.value_or(false) && in.now - started < unseenLoadSettle;
            });
            settled = !unseen && in.now - lastStart >= startSpacing;
        }
        std::vector<const QueueTicket*> recent;
        for (const auto* ticket : runningLocal)
            if (in.now - ticket->started.value_or(Date::distantPast()) < recentStart)
                recent.push_back(ticket);

        enum class Outcome { start, settling, slotsFull } outcome;
        auto settleOrSlots = [&] {
            return count >= in.slots ? Outcome::slotsFull : Outcome::settling;
        };
        if (starving) {
            outcome = Outcome::start;
        } else if (in.skipSettling || recent.empty() || !in.capacity) {
            if (settled)
                outcome = count < in.slots ? Outcome::start : Outcome::slotsFull;
            else
                outcome = settleOrSlots();
        } else {
            // Free cores must cover 2 per recent job plus 2 for the candidate. Example: two recent
            // simulator jobs and a plain candidate need 6 cores and 4 + 4 + 2.5 = 10.5 GiB.
            double neededCores = 2.0 * static_cast<double>(recent.size()) + 2;
            double recentMemory = 0;
            for (const auto* ticket : recent)
                recentMemory += memoryCharge(*ticket);
            if (neededCores > in.capacity->cores || !settled)
                outcome = settleOrSlots();
            else if (count >= in.slots)
                outcome = Outcome::slotsFull;
            else
                outcome = recentMemory + memoryCharge(candidate) <= in.capacity->memoryBytes
                              ? Outcome::start
                              : Outcome::settling;
        }

        switch (outcome) {
        case Outcome::start:
            result.local.push_back(candidate.id);
            // count grows so the remote pass sees the slot just taken.
            ++count;
            break;
        case Outcome::settling:
            result.blocked = Admission::Blocked{candidate.id, WaitReason::settling, std::nullopt};
            break;
        case Outcome::slotsFull:
            // When slots are full, outside simulators are blamed if they fill the remaining room,
            // then running local jobs; otherwise, as with zero slots, the caller's load reason
            // applies.
            if (occupied < in.slots && outsideShare > 0)
                result.blocked =
                    Admission::Blocked{candidate.id, WaitReason::outsideSimulators, outsideShare};
            else if (in.slots != 0 && occupied != 0)
                result.blocked = Admission::Blocked{candidate.id, WaitReason::running, occupied};
            else
                result.blocked = Admission::Blocked{candidate.id, in.loadReason, std::nullopt};
            break;
        }
    }

    std::set<std::string> taken(result.local.begin(), result.local.end());
    // Each offer takes the first ordinary ticket in queue order that is not placed and matches,
    // but only once local slots are full or the ticket prefers remote.
    for (const auto* offer : freeOffers) {
        for (const auto* ticket : ordinary) {
            if (taken.contains(ticket->id) || !remoteMatch(*ticket, *offer)) continue;
            if (!(count >= in.slots || ticket->preferRemote.value_or(false))) continue;
            result.remote.push_back({ticket->id, offer->id});
            taken.insert(ticket->id);
            break;
        }
    }
    return result;
}

std::vector<std::string> admitLocal(const std::vector<QueueTicket>& tickets, std::int64_t slots,
                                    bool hardOverload, Date now) {
    // The other inputs keep their defaults: no offers, no capacity, settling applied.
    AdmissionInputs inputs;
    inputs.slots = slots;
    inputs.hardOverload = hardOverload;
    inputs.now = now;
    return admit(tickets, inputs).local;
}

bool isHardOverload(const Assessment& assessment) {
    static constexpr std::string_view hard[] = {"memory pressure critical", "disk almost full",
                                                "CPU saturated", "thermal state critical",
                                                "thermal state serious"};
    // Substring, case-sensitive match, so a phrase may sit inside a longer reason.
    for (const auto& reason : assessment.reasons)
        for (auto part : hard)
            if (reason.find(part) != std::string::npos) return true;
    return false;
}

} // namespace ulmar::JobQueue
