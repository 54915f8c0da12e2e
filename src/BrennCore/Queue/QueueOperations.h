#pragma once

// The queue operations: each one queue transaction that takes, holds, reports on, moves or
// releases one ticket; the waiting holder's step with its dispatch; and the queries on a list.

#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Queue/Admission.h"
#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Store/Executor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar::platform {
class ProcessInfo;
}

namespace ulmar::JobQueue {

/// Tickets with this label are never taken over by `enqueue`.
inline constexpr const char* simulatorTurnLabel = "Simulator (Claude)";

/// What a holder asks for when it takes a ticket.
struct NewTicket {
    std::int32_t holder = 0;
    std::optional<std::int32_t> agent;
    std::string label;
    std::string folder;
    bool reuse = false;
    bool runsCommand = false;
    std::optional<std::string> guest;
    bool remoteOK = false;
    std::optional<std::vector<std::string>> needs;
    bool preferRemote = false;
};

/// Prunes, then takes over the agent's waiting turn-only ticket (with `reuse`) or appends a new
/// one; the ticket's id.
std::string enqueue(const NewTicket& request, Date now,
                    const std::filesystem::path& store = BrennStore::folder());

void start(const std::string& id, Date now, double seconds,
           const std::filesystem::path& store = BrennStore::folder());
bool renewLease(const std::string& id, Date now, double seconds,
                const std::filesystem::path& store = BrennStore::folder());
/// False at once, without a transaction, when `agent` is absent.
bool renewAgentLease(const std::string& label, std::optional<std::int32_t> agent, Date now,
                     double seconds, const std::filesystem::path& store = BrennStore::folder());
void markLoadSeen(const std::string& id, const std::filesystem::path& store = BrennStore::folder());
void raisePeakLoad(const std::string& id, const JobLoad& load,
                   const std::filesystem::path& store = BrennStore::folder());
void updateSilence(const std::string& id, std::optional<std::int64_t> silentSeconds,
                   std::optional<std::int64_t> limitSeconds,
                   const std::filesystem::path& store = BrennStore::folder());
void addSimulatorNeed(const std::string& id,
                      const std::filesystem::path& store = BrennStore::folder());
void setHolder(const std::string& id, std::int32_t holder,
               const std::filesystem::path& store = BrennStore::folder());
void finish(const std::string& id, std::optional<std::int32_t> status, bool timedOut,
            std::optional<QueueRecord::Result> result, Date ended, std::optional<JobLoad> endLoad,
            const std::filesystem::path& store = BrennStore::folder());

/// Where `stopRunning` finds processes and schedules its late SIGKILL.
struct StopContext {
    const platform::ProcessInfo* kernel = nullptr; ///< none: the system's /proc
    Executor* later = nullptr;                     ///< none: the shared background pool
};

/// Removes the running ticket (recorded `removed`); for a ticket whose holder runs the command,
/// then ends the holder's tree: SIGTERM and SIGCONT now, SIGKILL after `grace` to what still
/// runs under its remembered start. A holder that no longer has its stored start is not ours
/// and nothing is signalled.
bool stopRunning(const std::string& id, Date ended, double grace,
                 const std::filesystem::path& store = BrennStore::folder(),
                 const StopContext& context = {});

std::set<std::int32_t> ownRunningHolders(const std::vector<QueueTicket>& tickets,
                                         const std::set<std::int32_t>& excluded);
bool hasOwnTickets(const std::vector<QueueTicket>& tickets,
                   const std::set<std::int32_t>& excluded);

/// The answer to a waiting holder's step.
struct Step {
    enum class Kind { wait, goRemote, go, cancelled };
    Kind kind = Kind::cancelled;
    std::int64_t position = 0, of = 0, running = 0; ///< wait
    std::string runner, name;                       ///< goRemote
    bool operator==(const Step&) const = default;

    static Step waiting(std::int64_t position, std::int64_t of, std::int64_t running) {
        return {Kind::wait, position, of, running, {}, {}};
    }
    static Step remote(std::string runner, std::string name) {
        return {Kind::goRemote, 0, 0, 0, std::move(runner), std::move(name)};
    }
    static Step go() { return {Kind::go, 0, 0, 0, {}, {}}; }
    static Step cancelled() { return {}; }
};

/// The step's five readings, each called at most once and only when needed.
struct StepReaders {
    std::function<std::vector<RunnerOffer>()> offers;
    std::function<std::optional<SimHealth>()> health;
    std::function<std::int64_t()> simulatorJobs;
    std::function<std::optional<SimLedger>()> ledger;
    std::function<std::optional<JobLoad>()> load;
};

/// One dispatch for the asking ticket: go, go to a runner, wait (with its reason and place in
/// the line) or cancelled.
Step step(const std::string& id, const Assessment& assessment, std::optional<double> lease,
          Date now, const StepReaders& readers,
          const std::filesystem::path& store = BrennStore::folder());

/// Without the running ticket `id`, admission would start an ordinary waiting ticket here.
bool othersWouldStart(const std::string& id, const std::vector<QueueTicket>& tickets,
                      std::int64_t slots, bool hardOverload, Date now, bool simulatorsDown,
                      std::int64_t simulatorJobs, std::int64_t outsideSimulators);

bool waitsForSimulatorService(const QueueTicket& ticket, const std::optional<SimHealth>& health,
                              Date now);

/// A move in the line of waiting tickets.
enum class Move { first, up, down, last };
ULMAR_ENUM_TEXT(Move, first, up, down, last)

/// True when the order changed.
bool move(const std::string& id, Move direction,
          const std::filesystem::path& store = BrennStore::folder());
void force(const std::string& id, const std::filesystem::path& store = BrennStore::folder());
void cancel(const std::string& id, const std::filesystem::path& store = BrennStore::folder());
/// Back to waiting, off its runner and lease; seen now.
void requeue(const std::string& id, const std::filesystem::path& store = BrennStore::folder(),
             Date now = Date::now());
void setRemotePaused(const std::string& id, std::optional<std::string> reason,
                     const std::filesystem::path& store = BrennStore::folder());
void setRemotePaused(std::int32_t holder, std::optional<std::string> reason,
                     const std::filesystem::path& store = BrennStore::folder());
void setRemoteState(const std::string& id, RemoteState state,
                    const std::filesystem::path& store = BrennStore::folder());

/// The pure changes behind the operations, on a list (for callers inside one transaction).
bool moveInList(std::vector<QueueTicket>& tickets, const std::string& id, Move direction);

} // namespace ulmar::JobQueue
