#pragma once

// The overload guard's state between passes (guard.json), as its readers load it.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

struct OverloadGuard {
    /// One process tree the guard holds stopped.
    struct Paused {
        std::int32_t root = 0;
        std::string name;
        std::vector<std::int32_t> pids;
        std::uint64_t bytes = 0;
        Date since;
        ULMAR_RECORD(Paused, root, name, pids, bytes, since)
    };

    /// One process held under a memory ceiling.
    struct Limited {
        std::string name;
        std::uint64_t bytes = 0;
        std::optional<bool> confirmed;
        std::optional<bool> ceilingKill;
        std::optional<std::int64_t> megabytes;
        std::optional<std::int32_t> guest;
        ULMAR_RECORD(Limited, name, bytes, confirmed, ceilingKill, megabytes, guest)
    };

    bool slowing = false;
    std::optional<Date> slowingSince;
    std::optional<Date> releasingSince;
    std::optional<Date> lastRelease;
    std::optional<std::int64_t> releasedCount;
    std::optional<std::map<std::int32_t, Date>> demotedAt;
    std::optional<Date> holdOffUntil;
    std::set<std::int32_t> demoted;
    std::vector<Paused> paused;
    std::optional<Date> hotSince;
    std::optional<Date> calmSince;
    std::optional<Date> deadlySince;
    std::optional<Date> safeSince;
    std::optional<Date> lastPause;
    std::map<std::int32_t, Date> cooldowns;
    std::optional<std::set<std::int32_t>> boosted;
    std::int64_t ceilingMB = 0;
    std::optional<std::int64_t> guestCeilingMB;
    std::map<std::int32_t, Limited> limited;
    std::set<std::string> aiDevices;
    std::optional<std::map<std::int32_t, std::vector<std::string>>> turnUDIDs;
    std::optional<std::map<std::int32_t, std::vector<std::int32_t>>> turnDevices;
    ULMAR_RECORD(OverloadGuard, slowing, slowingSince, releasingSince, lastRelease, releasedCount,
                 demotedAt, holdOffUntil, demoted, paused, hotSince, calmSince, deadlySince,
                 safeSince, lastPause, cooldowns, boosted, ceilingMB, guestCeilingMB, limited,
                 aiDevices, turnUDIDs, turnDevices)

    /// guard.json's form: the other platform's default coder, dates as seconds since 2001.
    static constexpr json::Coder coder{json::DateForm::seconds2001, {}};

    static std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
    /// The stored state; nothing when the file is missing, unreadable or does not decode.
    static std::optional<OverloadGuard> load(const std::filesystem::path& file = fileURL());
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::OverloadGuard::Paused)
ULMAR_CODING_EXTERN(ulmar::OverloadGuard::Limited)
ULMAR_CODING_EXTERN(ulmar::OverloadGuard)
