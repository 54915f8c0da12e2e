#pragma once

// The AI job queue's records as its files hold them (queue.json, runners.json and the two
// history files), coded with the queue's own coder (JobQueue.h).

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace ulmar {

/// The last component of a folder path: trailing slashes dropped, "/" stays "/"; nothing for
/// an empty path.
std::optional<std::string> folderNameOf(std::string_view folder);

/// The Mac's load as a job saw it.
struct JobLoad {
    std::int64_t cpu = 0; ///< percent, 0 to 100
    std::optional<std::int64_t> performance;
    std::optional<std::int64_t> efficiency;
    std::string level;    ///< a load level's text: "ok", "busy", "overloaded" or "critical"
    std::string pressure; ///< "normal", "warning" or "critical"
    std::int64_t swapMB = 0;
    std::int64_t simulators = 0;
    std::int64_t outsideSimulators = 0;
    ULMAR_RECORD(JobLoad, cpu, performance, efficiency, level, pressure, swapMB, simulators,
                 outsideSimulators)
};

/// How far a job handed to a remote runner has come.
enum class RemoteState { sending, running, lost, returning };
ULMAR_ENUM_TEXT(RemoteState, sending, running, lost, returning)

/// One queued or running job.
struct QueueTicket {
    enum class State { waiting, running };

    std::string id;
    std::int32_t holder = 0;
    std::optional<std::int32_t> agent;
    std::string label;
    std::string folder;
    State state = State::waiting;
    Date created;
    std::optional<Date> started;
    std::optional<Date> leaseUntil;
    bool forced = false;
    bool cancelled = false;
    Date seen;
    std::optional<bool> runsCommand;
    std::optional<std::int64_t> silentSeconds;
    std::optional<std::int64_t> limitSeconds;
    std::optional<double> rank;
    std::optional<bool> remoteOK;
    std::optional<std::vector<std::string>> needs;
    std::optional<std::string> runner;
    std::optional<std::string> runnerName;
    std::optional<RemoteState> remoteState;
    std::optional<std::int64_t> attempts;
    std::optional<std::string> guest;
    std::optional<bool> preferRemote;
    std::optional<std::string> remotePaused;
    std::optional<std::string> waitReason;
    std::optional<std::int64_t> waitCount;
    std::optional<std::vector<std::string>> waitReasons;
    std::optional<bool> loadSeen;
    std::optional<JobLoad> startLoad;
    std::optional<JobLoad> peakLoad;
    /// The holder's start ticks when it took or was given the ticket, so that a later process
    /// with the holder's id is never signalled for it. Readers that do not know it ignore it.
    std::optional<std::uint64_t> holderStart;
    ULMAR_RECORD(QueueTicket, id, holder, agent, label, folder, state, created, started, leaseUntil,
                 forced, cancelled, seen, runsCommand, silentSeconds, limitSeconds, rank, remoteOK,
                 needs, runner, runnerName, remoteState, attempts, guest, preferRemote,
                 remotePaused, waitReason, waitCount, waitReasons, loadSeen, startLoad, peakLoad,
                 holderStart)

    /// `needs` holds the text "simulator" exactly.
    bool needsSimulator() const;
    /// The folder's own name; nothing for an empty folder.
    std::optional<std::string> folderName() const;
    /// `rank` when set, else `created` in seconds since 1970.
    double orderKey() const { return rank ? *rank : created.secondsSince1970; }
    /// Whole minutes of `silentSeconds`, rounded toward zero.
    std::optional<std::int64_t> silentMinutes() const {
        if (!silentSeconds) return std::nullopt;
        return *silentSeconds / 60;
    }
};
ULMAR_ENUM_TEXT(QueueTicket::State, waiting, running)

/// One finished job.
struct QueueRecord {
    enum class Result { done, failed, removed, gaveUp, timedOut, stoppedSilent, simulatorDown };

    std::string id;
    std::string label;
    std::string folder;
    Date created;
    std::optional<Date> started;
    Date ended;
    Result result = Result::done;
    std::optional<std::int32_t> status;
    std::optional<std::string> runnerName;
    std::optional<std::vector<std::string>> waitedFor;
    std::optional<JobLoad> startLoad;
    std::optional<JobLoad> peakLoad;
    std::optional<JobLoad> endLoad;

    bool operator==(const QueueRecord&) const = default;

    /// The record of a finished ticket: the ticket's fields, its `waitReasons` as `waitedFor`.
    static QueueRecord from(const QueueTicket& ticket, Date ended, Result result,
                            std::optional<std::int32_t> status = std::nullopt,
                            std::optional<JobLoad> endLoad = std::nullopt);
    /// The folder's own name; nothing for an empty folder.
    std::optional<std::string> folderName() const;

    // By hand for the result: the two newer results travel as "failed" with a "reason", so that
    // readers that know only the first five read them as failed; an unknown text reads as
    // failed.
    template <class Self, class F> static void forEachField(Self& self, F&& field) {
        field("id", self.id);
        field("label", self.label);
        field("folder", self.folder);
        field("created", self.created);
        field("started", self.started);
        field("ended", self.ended);
        if constexpr (std::is_const_v<Self>) {
            std::string result(storedResult(self.result));
            std::optional<std::string> reason = storedReason(self.result);
            field("result", result);
            field("reason", reason);
        } else {
            std::string result;
            std::optional<std::string> reason;
            field("result", result);
            field("reason", reason);
            self.result = readResult(result, reason);
        }
        field("status", self.status);
        field("runnerName", self.runnerName);
        field("waitedFor", self.waitedFor);
        field("startLoad", self.startLoad);
        field("peakLoad", self.peakLoad);
        field("endLoad", self.endLoad);
    }

    static std::string_view storedResult(Result result);
    static std::optional<std::string> storedReason(Result result);
    static Result readResult(const std::string& result, const std::optional<std::string>& reason);
};
ULMAR_ENUM_TEXT(QueueRecord::Result, done, failed, removed, gaveUp, timedOut, stoppedSilent,
                simulatorDown)

/// What a remote runner currently offers this Mac.
struct RunnerOffer {
    std::string id;
    std::string name;
    bool free = false;
    std::vector<std::string> capabilities;
    Date seen;
    std::optional<std::string> reason;
    std::optional<std::int64_t> guestCeilingMB;
    ULMAR_RECORD(RunnerOffer, id, name, free, capabilities, seen, reason, guestCeilingMB)

    /// How long an offer counts after it was last renewed.
    static constexpr double freshSeconds = 45;
    static constexpr const char* noLink = "no link";

    /// Free, and seen at most 45 s before `now` (or after it).
    bool isUsable(Date now) const { return free && now - seen <= freshSeconds; }
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::JobLoad)
ULMAR_CODING_EXTERN(ulmar::QueueTicket)
ULMAR_CODING_EXTERN(ulmar::RunnerOffer)
