/*
 * Builds a fixed example Report for a given home folder and time without reading the disk. It
 * holds a tree of startup-volume folders with privacy-locked and unreadable entries, a volume, two
 * big files and a skipped list. It then runs the same advice and recent-growth code as scan, with
 * no baseline, so growth comes from each node's recentBytes.
 */
#include "BrennCore/Disks/DiskAdvice.h"
#include "BrennCore/Disks/DiskHistory.h"
#include "BrennCore/Disks/DiskUsage.h"

#include <algorithm>

namespace ulmar::DiskUsage {

namespace {

constexpr std::int64_t GiB = 1073741824;
constexpr std::int64_t MiB = 1048576;

// The name is the text after the last '/'; a path without one names itself, since npos + 1 is 0.
// Children are sorted biggest first, as the walker leaves them, and files is always 1.
Node sampleNode(const std::string& path, std::int64_t bytes, std::int64_t recent = 0,
                std::vector<Node> children = {}, std::optional<Lock> lock = std::nullopt) {
    Node node;
    node.name = path.substr(path.rfind('/') + 1);
    node.path = path;
    node.bytes = bytes;
    node.files = 1;
    node.recentBytes = recent;
    node.lock = lock;
    std::stable_sort(children.begin(), children.end(),
                     [](const Node& a, const Node& b) { return a.bytes > b.bytes; });
    node.children = std::move(children);
    return node;
}

} // namespace

Report sampleReport(const std::string& home, Date now) {
    auto h = [&](const std::string& relative) { return home + "/" + relative; };
    const auto privacy = std::optional<Lock>(Lock::privacy);
    auto library = sampleNode(
        h("Library"), 66 * GiB, 8 * GiB,
        {sampleNode(
             h("Library/Developer"), 42 * GiB, 7 * GiB,
             {sampleNode(
                  h("Library/Developer/CoreSimulator"), 24 * GiB, 3 * GiB,
                  {sampleNode(h("Library/Developer/CoreSimulator/Devices"), 22 * GiB, 3 * GiB)}),
              sampleNode(h("Library/Developer/Xcode"), 18 * GiB, 4 * GiB,
                         {sampleNode(h("Library/Developer/Xcode/DerivedData"), 9 * GiB, 4 * GiB),
                          sampleNode(h("Library/Developer/Xcode/iOS DeviceSupport"), 6 * GiB),
                          sampleNode(h("Library/Developer/Xcode/Archives"), 3 * GiB)})}),
         sampleNode(
             h("Library/Application Support"), 13 * GiB, 0,
             {sampleNode(h("Library/Application Support/Google"), 4 * GiB),
              sampleNode(h("Library/Application Support/Slack"), 3 * GiB),
              sampleNode(h("Library/Application Support/MobileSync"), 0, 0, {}, Lock::noAccess)}),
         sampleNode(h("Library/Caches"), 7 * GiB, 1 * GiB),
         sampleNode(h("Library/Logs"), 400 * MiB),
         sampleNode(h("Library/Containers"), 0, 0, {}, privacy),
         sampleNode(h("Library/Mobile Documents"), 0, 0, {}, privacy)});
    auto homeNode =
        sampleNode(home, 132 * GiB, 11 * GiB,
                   {std::move(library),
                    sampleNode(h("Pictures"), 38 * GiB, 0,
                               {sampleNode(h("Pictures/Photos Library.photoslibrary"), 38 * GiB)}),
                    sampleNode(h("Movies"), 12 * GiB, 600 * MiB),
                    sampleNode(h("Downloads"), 9 * GiB, 2400 * MiB), sampleNode(h(".npm"), 2 * GiB),
                    sampleNode(h("Documents"), 0, 0, {}, privacy),
                    sampleNode(h("Desktop"), 0, 0, {}, privacy)});
    auto applications = sampleNode("/Applications", 31 * GiB, 0,
                                   {sampleNode("/Applications/Xcode.app", 12 * GiB),
                                    sampleNode("/Applications/Final Cut Pro.app", 6 * GiB),
                                    sampleNode("/Applications/Logic Pro.app", 3 * GiB),
                                    sampleNode("/Applications/Keynote.app", 900 * MiB)});
    // A non-folder node with the uncounted name and path stands for space outside the walked
    // folders, like the one scan adds for the startup volume.
    Node system;
    system.name = uncountedName;
    system.path = uncountedPath;
    system.bytes = 135 * GiB;
    system.isFolder = false;

    Report report;
    report.root = sampleNode("/", 298 * GiB, 11 * GiB,
                             {std::move(system), std::move(homeNode), std::move(applications)});
    report.volume = Volume{"/", "Macintosh HD", 494 * GiB, 196 * GiB, 12 * GiB, true, true, "APFS"};
    report.bigFiles = {BigFile{h("Movies/Trip 2026.mov"), 6 * GiB, now - 7776000},
                       BigFile{h("Downloads/Installer.dmg"), 2 * GiB, now - 3456000}};
    for (const auto& path : {h("Documents"), h("Desktop"), h("Library/Containers")})
        report.skipped.push_back(sampleNode(path, 0, 0, {}, privacy));
    report.fullDiskAccess = false;
    report.date = now;
    report.seconds = 34.0;
    report.complete = true;
    report.advice = advice(report, home, 30);
    // Traced: home (11 GiB) is a container whose strong children cover its growth, so Library,
    // Movies and Downloads are followed. Library splits into Developer and Caches, Developer into
    // its two children, and those into Devices and DerivedData. Childless nodes are reported as
    // they are, giving DerivedData 4 GiB, Devices 3 GiB, Downloads 2400 MiB, Caches 1 GiB and
    // Movies 600 MiB in that order.
    auto containers = growthContainers(home);
    for (const auto& child : report.root.children)
        collectChanges(child, std::nullopt, DiskHistory::recentGrowthBytes, containers, home,
                       report.recent);
    std::stable_sort(report.recent.begin(), report.recent.end(),
                     [](const Change& a, const Change& b) { return a.bytes > b.bytes; });
    if (report.recent.size() > DiskHistory::mostChanges)
        report.recent.resize(DiskHistory::mostChanges);
    // The root is renamed only after the recent changes, which never read its name.
    report.root.name = "Macintosh HD";
    return report;
}

} // namespace ulmar::DiskUsage
