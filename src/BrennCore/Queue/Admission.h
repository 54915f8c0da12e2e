#pragma once

// The admission pass: which waiting tickets start here now, which go to a remote runner, and
// why the next local candidate waits. Pure.

#include "BrennCore/Queue/QueueRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmar {

struct Assessment;

namespace JobQueue {

struct Capacity {
    double cores = 0;       ///< free processor cores
    double memoryBytes = 0; ///< free memory
};

struct Admission {
    struct Remote {
        std::string id;
        std::string runner;
        bool operator==(const Remote&) const = default;
    };
    struct Blocked {
        std::string id;
        std::string reason;
        std::optional<std::int64_t> count;
        bool operator==(const Blocked&) const = default;
    };
    std::vector<std::string> local; ///< forced tickets in queue order, then at most one more
    std::vector<Remote> remote;     ///< one per used offer, in offer order
    std::optional<Blocked> blocked;
};

/// What admission knows beside the tickets.
struct AdmissionInputs {
    std::int64_t slots = 0;
    bool hardOverload = false;
    Date now;
    std::vector<RunnerOffer> offers;
    bool simulatorsDown = false;
    std::int64_t simulatorJobs = 0; ///< 0 or less: no limit
    bool skipSettling = false;
    std::int64_t outsideSimulators = 0;
    std::optional<Capacity> capacity;
    std::string loadReason = "load";
};

Admission admit(const std::vector<QueueTicket>& tickets, const AdmissionInputs& inputs);

/// `admit` with nothing known but the slots and the overload: only `local`.
std::vector<std::string> admitLocal(const std::vector<QueueTicket>& tickets, std::int64_t slots,
                                    bool hardOverload, Date now);

/// Some reason names a hard overload, which turns the ten-minute override off.
bool isHardOverload(const Assessment& assessment);

} // namespace JobQueue

} // namespace ulmar
