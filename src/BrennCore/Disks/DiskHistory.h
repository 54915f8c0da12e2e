#pragma once

// How the disks looked before: free-space points of every volume, folder-size snapshots of past
// complete scans, and the recent-growth rule measured against them.

#include "BrennCore/Disks/DiskUsage.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ulmar::platform {
class Calendar;
}

namespace ulmar::DiskHistory {

struct FreePoint {
    Date date;
    std::string path;
    std::int64_t free = 0;
    ULMAR_RECORD(FreePoint, date, path, free)
};

struct Snapshot {
    Date date;
    std::string accessKey;
    std::map<std::string, std::int64_t> sizes;
    ULMAR_RECORD(Snapshot, date, accessKey, sizes)
};

inline constexpr double freeSpacing = 3600;
inline constexpr double freeKept = 2592000;
inline constexpr double snapshotKept = 2678400;
inline constexpr std::size_t mostSnapshots = 40;
inline constexpr std::int64_t smallestStored = 52428800;
inline constexpr int deepestStored = 10;
inline constexpr std::int64_t recentGrowthBytes = 524288000;
inline constexpr std::size_t mostChanges = 12;
inline constexpr double baselineAge = 604800;
inline constexpr double youngestBaseline = 72000;

/// The "disk-history" folder of a data folder.
std::filesystem::path folder(const std::filesystem::path& dataFolder);
/// The file of a volume's snapshots: "startup.json" for "/", else the path with "/" as "_".
std::string snapshotFileName(const std::string& volumePath);

void recordFree(const std::filesystem::path& dataFolder,
                const std::vector<std::pair<std::string, std::int64_t>>& points, Date now);
/// The current free bytes minus those of the point nearest `days` before now, with its date.
std::optional<std::pair<std::int64_t, Date>> freeChange(const std::filesystem::path& dataFolder,
                                                        const std::string& volumePath,
                                                        std::int64_t currentFree, Date now,
                                                        double days);
std::vector<Snapshot> load(const std::filesystem::path& dataFolder, const std::string& volumePath);
std::optional<Snapshot> baseline(const std::filesystem::path& dataFolder,
                                 const std::string& volumePath, const std::string& accessKey,
                                 Date now);
/// Adds the report's snapshot; one per calendar day and access key in the calendar's zone.
void record(const std::filesystem::path& dataFolder, const DiskUsage::Report& report, Date now,
            const platform::Calendar& calendar);
/// The same in the user's zone.
void record(const std::filesystem::path& dataFolder, const DiskUsage::Report& report, Date now);
std::map<std::string, std::int64_t> sizes(const DiskUsage::Node& root, std::int64_t smallest,
                                          int deepest);

} // namespace ulmar::DiskHistory

namespace ulmar::DiskUsage {

/// The container folders of the recent-growth rule for a home folder.
std::set<std::string> growthContainers(const std::string& home);

void collectChanges(const Node& node,
                    const std::optional<std::map<std::string, std::int64_t>>& baseline,
                    std::int64_t smallestGrowth, const std::set<std::string>& containers,
                    const std::string& home, std::vector<Change>& changes);

/// The recent growth of the root's children, biggest first, at most `limit`.
std::vector<Change>
recentChanges(const Node& root, const std::optional<std::map<std::string, std::int64_t>>& baseline,
              std::int64_t smallestGrowth, std::size_t limit, const std::string& home);

} // namespace ulmar::DiskUsage

ULMAR_CODING_EXTERN(ulmar::DiskHistory::FreePoint)
ULMAR_CODING_EXTERN(ulmar::DiskHistory::Snapshot)
