/*
 * Keeps the disk history in the data folder's disk-history folder. One free.json holds free-space
 * points for all volumes, and each volume has a file of folder-size snapshots, each tagged with
 * the access key of the scan that made it. recordFree and freeChange write and read the free
 * points, record stores a complete scan's sizes, and baseline picks an older snapshot with the
 * same access key. recentChanges measures growth against that snapshot, or against the walker's
 * recentBytes when there is none, descending through container folders whose growth their children
 * explain.
 */
#include "BrennCore/Disks/DiskHistory.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Disks/DiskAdvice.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/Calendar.h"

#include <algorithm>
#include <cmath>

namespace ulmar::DiskHistory {

namespace fs = std::filesystem;

namespace {

std::vector<FreePoint> loadFree(const fs::path& dataFolder) {
    return BrennStore::readJSON<std::vector<FreePoint>>(folder(dataFolder) / "free.json")
        .value_or(std::vector<FreePoint>{});
}

// Stores levels 0 through deepest below the node first passed in; a locked node or one under
// smallest is left out together with its whole subtree.
void sizesOf(const DiskUsage::Node& node, std::int64_t smallest, int deepest, int level,
             std::map<std::string, std::int64_t>& out) {
    if (node.lock || node.bytes < smallest) return;
    out[node.path] = node.bytes;
    if (level < deepest)
        for (const auto& child : node.children)
            sizesOf(child, smallest, deepest, level + 1, out);
}

} // namespace

fs::path folder(const fs::path& dataFolder) {
    return dataFolder / "disk-history";
}

// Example: "/Volumes/Backup" becomes "_Volumes_Backup.json".
std::string snapshotFileName(const std::string& volumePath) {
    if (volumePath == "/") return "startup.json";
    std::string name = volumePath;
    std::replace(name.begin(), name.end(), '/', '_');
    return name + ".json";
}

// A volume gets a new point only when its newest stored point is at least freeSpacing old, so the
// same path given twice in one call keeps just the first; points freeKept old or older are dropped
// before the whole list is rewritten.
void recordFree(const fs::path& dataFolder,
                const std::vector<std::pair<std::string, std::int64_t>>& points, Date now) {
    auto list = loadFree(dataFolder);
    for (const auto& [path, free] : points) {
        auto last = std::find_if(list.rbegin(), list.rend(),
                                 [&](const FreePoint& p) { return p.path == path; });
        if (last != list.rend() && now - last->date < freeSpacing) continue;
        list.push_back(FreePoint{now, path, free});
    }
    std::erase_if(list, [&](const FreePoint& p) { return now - p.date >= freeKept; });
    BrennStore::writeJSON(list, folder(dataFolder) / "free.json");
}

std::optional<std::pair<std::int64_t, Date>> freeChange(const fs::path& dataFolder,
                                                        const std::string& volumePath,
                                                        std::int64_t currentFree, Date now,
                                                        double days) {
    // Candidates must be strictly older than freeSpacing, so a point from this moment never
    // compares with itself; the one nearest wanted wins, the earlier in the file on a tie.
    // Example: currentFree 40 GB against a point of 50 GB gives -10 GB, free space lost.
    auto wanted = now - days * 86400;
    const FreePoint* best = nullptr;
    auto list = loadFree(dataFolder);
    for (const auto& point : list) {
        if (point.path != volumePath || !(now - point.date > freeSpacing)) continue;
        if (!best || std::abs(point.date - wanted) < std::abs(best->date - wanted)) best = &point;
    }
    if (!best) return std::nullopt;
    return std::pair{currentFree - best->free, best->date};
}

std::vector<Snapshot> load(const fs::path& dataFolder, const std::string& volumePath) {
    return BrennStore::readJSON<std::vector<Snapshot>>(folder(dataFolder) /
                                                       snapshotFileName(volumePath))
        .value_or(std::vector<Snapshot>{});
}

std::optional<Snapshot> baseline(const fs::path& dataFolder, const std::string& volumePath,
                                 const std::string& accessKey, Date now) {
    // Only snapshots with the same access key count, since other permissions see other folders;
    // each must be at least youngestBaseline old, and the one nearest baselineAge before now wins.
    auto wanted = now - baselineAge;
    std::optional<Snapshot> best;
    for (auto& snapshot : load(dataFolder, volumePath)) {
        if (snapshot.accessKey != accessKey || now - snapshot.date < youngestBaseline) continue;
        if (!best || std::abs(snapshot.date - wanted) < std::abs(best->date - wanted))
            best = std::move(snapshot);
    }
    return best;
}

void record(const fs::path& dataFolder, const DiskUsage::Report& report, Date now,
            const platform::Calendar& calendar) {
    auto list = load(dataFolder, report.volume.path);
    // A later complete scan on the same calendar day with the same access key replaces that day's
    // snapshot; then snapshots snapshotKept old or older go, and of the rest only the last
    // mostSnapshots in file order, the latest appended, stay.
    std::erase_if(list, [&](const Snapshot& s) {
        return s.accessKey == report.accessKey &&
               calendar.isSameDay(s.date.secondsSince1970, now.secondsSince1970);
    });
    list.push_back(
        Snapshot{now, report.accessKey, sizes(report.root, smallestStored, deepestStored)});
    std::erase_if(list, [&](const Snapshot& s) { return !(now - s.date < snapshotKept); });
    if (list.size() > mostSnapshots) list.erase(list.begin(), list.end() - mostSnapshots);
    BrennStore::writeJSON(list, folder(dataFolder) / snapshotFileName(report.volume.path));
}

void record(const fs::path& dataFolder, const DiskUsage::Report& report, Date now) {
    record(dataFolder, report, now, platform::Calendar::current());
}

std::map<std::string, std::int64_t> sizes(const DiskUsage::Node& root, std::int64_t smallest,
                                          int deepest) {
    std::map<std::string, std::int64_t> out;
    sizesOf(root, smallest, deepest, 0, out);
    return out;
}

} // namespace ulmar::DiskHistory

namespace ulmar::DiskUsage {

std::set<std::string> growthContainers(const std::string& home) {
    return {home,
            "/Applications",
            home + "/Applications",
            home + "/Library",
            home + "/Library/Caches",
            home + "/Library/Application Support",
            home + "/Library/Developer",
            home + "/Library/Developer/Xcode",
            home + "/Library/Developer/CoreSimulator"};
}

namespace {

std::int64_t growth(const Node& node,
                    const std::optional<std::map<std::string, std::int64_t>>& baseline) {
    // A locked node grows by 0 and never becomes a change. Without a baseline the walker's
    // recentBytes stands in; with one, a path missing from the snapshot counts whole and a
    // shrunken folder gives negative growth.
    if (node.lock) return 0;
    if (!baseline) return node.recentBytes;
    auto found = baseline->find(node.path);
    return node.bytes - (found == baseline->end() ? 0 : found->second);
}

} // namespace

// Example with smallestGrowth 500: a container grew 1000 and its children 700 and 300. Both reach
// half the threshold, their sum is at least 60% of 1000, and 700 is full, so only the 700 child is
// followed and the 300 is not reported. With 400 and 200, only 400 is strong and none is full, so
// the container is one change. A childless node over the threshold is always reported.
void collectChanges(const Node& node,
                    const std::optional<std::map<std::string, std::int64_t>>& baseline,
                    std::int64_t smallestGrowth, const std::set<std::string>& containers,
                    const std::string& home, std::vector<Change>& changes) {
    auto grown = growth(node, baseline);
    if (grown < smallestGrowth) return;
    std::vector<std::pair<const Node*, std::int64_t>> strong;
    std::int64_t strongSum = 0;
    bool anyFull = false;
    for (const auto& child : node.children) {
        auto g = growth(child, baseline);
        if (g >= smallestGrowth / 2) {
            strong.emplace_back(&child, g);
            strongSum += g;
            anyFull = anyFull || g >= smallestGrowth;
        }
    }
    // A folder may be split only if it is in growthContainers or classify calls it the user's
    // files or the account library.
    bool generic = containers.contains(node.path);
    if (!generic) {
        auto what = classify(node.path, home).what;
        generic = what == yourFilesWhat || what == accountLibraryWhat;
    }
    // Compared in wide arithmetic: sizes near the 64-bit limit must not overflow the test.
    if (generic &&
        static_cast<long double>(strongSum) * 10 >= static_cast<long double>(grown) * 6 &&
        anyFull) {
        for (const auto& [child, g] : strong)
            if (g >= smallestGrowth)
                collectChanges(*child, baseline, smallestGrowth, containers, home, changes);
        return;
    }
    changes.push_back(Change{node.path, node.name, grown});
}

std::vector<Change>
recentChanges(const Node& root, const std::optional<std::map<std::string, std::int64_t>>& baseline,
              std::int64_t smallestGrowth, std::size_t limit, const std::string& home) {
    auto containers = growthContainers(home);
    std::vector<Change> changes;
    for (const auto& child : root.children)
        collectChanges(child, baseline, smallestGrowth, containers, home, changes);
    std::stable_sort(changes.begin(), changes.end(),
                     [](const Change& a, const Change& b) { return a.bytes > b.bytes; });
    if (changes.size() > limit) changes.resize(limit);
    return changes;
}

} // namespace ulmar::DiskUsage

ULMAR_CODING_INSTANCE(ulmar::DiskHistory::FreePoint)
ULMAR_CODING_INSTANCE(ulmar::DiskHistory::Snapshot)
