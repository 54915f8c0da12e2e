#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Messages/RemoteQuota.h"
#include "RemoteCore/Progress/LiveProgress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// A proposal to quit apps.
struct RemoteProposal {
    struct Item {
        std::string name;
        std::string bundlePath;
        std::int64_t memoryMB = 0;
        std::int64_t cpu = 0;
        std::optional<std::string> answer;
        ULMAR_RECORD(Item, name, bundlePath, memoryMB, cpu, answer)

        const std::string& id() const { return bundlePath; }
    };

    std::string id;
    Date created;
    std::string source;
    std::string reason;
    std::vector<Item> items;
    ULMAR_RECORD(RemoteProposal, id, created, source, reason, items)
};

/// "brenn.proposal.answer": quit one app of a proposal, or not.
struct RemoteProposalAnswer {
    std::string id;
    std::string bundlePath;
    bool quit = false;
    ULMAR_RECORD(RemoteProposalAnswer, id, bundlePath, quit)
};

/// A Mac's AI overview: the answer to "brenn.ai".
struct RemoteAI {
    std::vector<LiveProgress::Item> sessions;
    std::optional<RemoteProposal> proposal;
    Date at;
    std::optional<RemoteQuota> quota;
    std::optional<std::int64_t> queue;
    ULMAR_RECORD(RemoteAI, sessions, proposal, at, quota, queue)

    /// The sessions waiting first, then working, then done; within a state the later `since`
    /// first; ties keep their order.
    std::vector<LiveProgress::Item> orderedSessions() const;
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteAI)
ULMAR_CODING_EXTERN(ulmar::RemoteProposalAnswer)
