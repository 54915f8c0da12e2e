#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Messages/RemoteQuota.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One job of a Mac's AI job queue.
struct RemoteQueueJob {
    std::string id;
    std::string project;
    std::string label;
    bool running = false;
    Date since;
    std::optional<std::int64_t> silentMinutes;
    std::optional<std::string> runnerName;
    std::optional<std::string> remoteState;
    std::optional<std::string> guest;
    std::optional<bool> waitsForSimulators;
    std::optional<std::string> waitReason;
    std::optional<std::int64_t> waitCount;
    ULMAR_RECORD(RemoteQueueJob, id, project, label, running, since, silentMinutes, runnerName,
                 remoteState, guest, waitsForSimulators, waitReason, waitCount)
};

/// One job that has ended.
struct RemoteQueueEnded {
    std::string id;
    std::string project;
    std::string label;
    std::string result;
    std::optional<std::int32_t> status;
    Date created;
    std::optional<Date> started;
    Date ended;
    std::optional<std::string> runnerName;
    ULMAR_RECORD(RemoteQueueEnded, id, project, label, result, status, created, started, ended,
                 runnerName)
};

/// One device simulator; also listed with the app that runs it.
struct RemoteSimulator {
    std::string udid;
    std::string name;
    bool ai = false;
    bool inJob = false;
    std::int64_t memoryMB = 0;
    ULMAR_RECORD(RemoteSimulator, udid, name, ai, inJob, memoryMB)

    const std::string& id() const { return udid; }
};

/// One script run.
struct RemoteScript {
    std::string id;
    std::string title;
    std::optional<std::string> detail;
    std::optional<std::int64_t> percent;
    std::string state;
    Date started;
    ULMAR_RECORD(RemoteScript, id, title, detail, percent, state, started)
};

/// A Mac's job queue, script runs and simulators: the answer to "brenn.queue".
struct RemoteQueue {
    std::vector<RemoteQueueJob> jobs;
    std::vector<RemoteQueueEnded> ended;
    std::optional<Date> simulatorsDownSince;
    std::optional<std::vector<RemoteSimulator>> simulators;
    std::optional<RemoteQuota> quota;
    std::optional<std::vector<RemoteScript>> scripts;
    ULMAR_RECORD(RemoteQueue, jobs, ended, simulatorsDownSince, simulators, quota, scripts)
};

/// "brenn.sim.shutdown": shut one simulator down.
struct RemoteSimulatorShutdown {
    std::string udid;
    ULMAR_RECORD(RemoteSimulatorShutdown, udid)
};

/// "brenn.queue.action": act on one job.
struct RemoteQueueAction {
    std::string id;
    bool now = false;
    ULMAR_RECORD(RemoteQueueAction, id, now)
};

/// "brenn.queue.move": move one job.
struct RemoteQueueMove {
    std::string id;
    std::string to;
    ULMAR_RECORD(RemoteQueueMove, id, to)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteQueue)
ULMAR_CODING_EXTERN(ulmar::RemoteSimulatorShutdown)
ULMAR_CODING_EXTERN(ulmar::RemoteQueueAction)
ULMAR_CODING_EXTERN(ulmar::RemoteQueueMove)
