#pragma once

// What the internet failover guard publishes of its state (netguard-status.json).

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The guard's record of one network service of the system.
struct NetGuardService {
    std::string id; ///< the service's identifier; guard links refer to it
    std::string name;
    std::string bsd;
    bool present = false; ///< the system knows an IPv4 router for it
    bool wifi = false;
    ULMAR_RECORD(NetGuardService, id, name, bsd, present, wifi)
};

/// The guard's judgement of a link; down, portal and absent are unusable.
enum class NetGuardHealth { unknown, ok, suspect, down, portal, absent };
ULMAR_ENUM_TEXT(NetGuardHealth, unknown, ok, suspect, down, portal, absent)

/// Traffic counted over one link. `last` lives in memory only.
struct NetGuardUsage {
    std::string month; ///< "YYYY-MM"
    std::uint64_t monthBytes = 0;
    std::uint64_t episodeBytes = 0; ///< while active, since the last event that led here
    bool warned = false;
    std::optional<std::uint64_t> last; ///< never stored
    ULMAR_RECORD(NetGuardUsage, month, monthBytes, episodeBytes, warned)
};

struct NetGuardLinkStatus {
    NetGuardService service;
    bool enabled = false;
    bool metered = false;
    NetGuardHealth health = NetGuardHealth::unknown;
    std::optional<NetGuardUsage> usage;
    ULMAR_RECORD(NetGuardLinkStatus, service, enabled, metered, health, usage)
};

struct NetGuardStatus {
    bool enabled = false;
    bool paused = false;
    std::optional<std::string> pinned;
    std::optional<Date> pausedUntil;
    std::optional<Date> pinnedUntil;
    std::optional<std::string> active; ///< the service the guard routes through
    bool onBackup = false;
    std::optional<Date> since; ///< when the present stay on a backup began
    bool everythingDown = false;
    bool refused = false;
    bool cannotSwitch = false;
    bool ranking = false;
    std::vector<NetGuardLinkStatus> links;
    Date date; ///< when the guard built this status
    ULMAR_RECORD(NetGuardStatus, enabled, paused, pinned, pausedUntil, pinnedUntil, active,
                 onBackup, since, everythingDown, refused, cannotSwitch, ranking, links, date)

    /// The status of an enabled guard dated less than 60 s from `now` either way; nothing
    /// when the file is missing, undecodable, disabled or out of date.
    static std::optional<NetGuardStatus> read(const std::filesystem::path& folder, Date now);
};

namespace NetGuardFiles {
inline constexpr const char* status = "netguard-status.json";
inline constexpr const char* command = "netguard-command.json";
inline constexpr const char* history = "netguard-history.json";
inline constexpr double statusMaxAge = 60;
/// The guard's files: dates as seconds since 2001, the other platform's default coder.
inline constexpr json::Coder coder{json::DateForm::seconds2001, {}};
} // namespace NetGuardFiles

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::NetGuardService)
ULMAR_CODING_EXTERN(ulmar::NetGuardUsage)
ULMAR_CODING_EXTERN(ulmar::NetGuardLinkStatus)
ULMAR_CODING_EXTERN(ulmar::NetGuardStatus)
