#pragma once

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

/// One job that another machine runs on this one.
struct GuestJob {
    std::int32_t pid = 0;
    std::string host;
    std::string label;
    Date started;
    std::optional<std::string> repoKey;
    std::optional<std::vector<std::int32_t>> paused;
    std::optional<Date> pausedSince;
    std::optional<std::string> pausedReason;
    std::optional<std::vector<std::uint64_t>> pausedStarts;
    ULMAR_RECORD(GuestJob, pid, host, label, started, repoKey, paused, pausedSince, pausedReason,
                 pausedStarts)
};

/// The guest jobs recorded in "guest-jobs.json" of the data folder (dates as seconds since 1970).
namespace GuestJobs {

std::filesystem::path file();

/// Every stored job, live or not; empty when the file is missing or does not decode as a whole.
std::vector<GuestJob> load(const std::filesystem::path& file = GuestJobs::file());
/// The stored jobs whose process still exists (also under another user).
std::vector<GuestJob> list(const std::filesystem::path& file = GuestJobs::file());
/// The processes the guest pacer holds paused: every job's paused list joined.
std::set<std::int32_t> pausedPIDs(const std::filesystem::path& file = GuestJobs::file());
/// The process ids of the live jobs.
std::set<std::int32_t> pids(const std::filesystem::path& file = GuestJobs::file());
/// The given ids and every process that descends from one of them through `parents`.
std::set<std::int32_t> withDescendants(const std::set<std::int32_t>& roots,
                                       const std::map<std::int32_t, std::int32_t>& parents);

} // namespace GuestJobs

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::GuestJob)
