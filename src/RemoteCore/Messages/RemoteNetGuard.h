#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One network link as the network guard reports it to a peer.
struct RemoteNetLink {
    std::string id;
    std::string name;
    bool wifi = false;
    bool enabled = false;
    bool metered = false;
    std::string health;
    std::optional<std::uint64_t> monthBytes;
    ULMAR_RECORD(RemoteNetLink, id, name, wifi, enabled, metered, health, monthBytes)
};

/// One switch or refusal of the network guard.
struct RemoteNetEvent {
    Date date;
    std::string kind;
    std::string from;
    std::string to;
    std::optional<std::string> why;
    std::optional<std::uint64_t> bytes;
    ULMAR_RECORD(RemoteNetEvent, date, kind, from, to, why, bytes)
};

/// The network guard's state, carried in a Mac's status.
struct RemoteNetGuard {
    bool paused = false;
    std::optional<Date> pausedUntil;
    std::optional<std::string> pinned;
    std::optional<Date> pinnedUntil;
    std::optional<std::string> active;
    bool onBackup = false;
    std::optional<Date> since;
    bool everythingDown = false;
    bool refused = false;
    bool cannotSwitch = false;
    std::optional<bool> ranking;
    std::vector<RemoteNetLink> links;
    std::vector<RemoteNetEvent> events;
    ULMAR_RECORD(RemoteNetGuard, paused, pausedUntil, pinned, pinnedUntil, active, onBackup, since,
                 everythingDown, refused, cannotSwitch, ranking, links, events)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteNetLink)
ULMAR_CODING_EXTERN(ulmar::RemoteNetEvent)
ULMAR_CODING_EXTERN(ulmar::RemoteNetGuard)
