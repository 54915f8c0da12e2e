/*
 * Measures where a volume's space goes. scan picks a volume and walks each root with a Walker. It
 * joins the trees under a root node and fills a Report with big files, kept skipped folders,
 * advice and recent growth against a stored snapshot, saving its own snapshot after a complete
 * whole-volume scan. Walker::walk follows fts with a stack of Frames, folding each finished frame
 * into its parent, so every node's bytes include all its content while kept children are capped in
 * count, size and depth. Access decides which protected folders are skipped, and Progress shares
 * counts and cancellation under a lock.
 */
#include "BrennCore/Disks/DiskUsage.h"

#include "BrennCore/Disks/DiskAdvice.h"
#include "BrennCore/Disks/DiskHistory.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Folders.h"
#include "Platform/Volumes.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fts.h>
#include <sys/stat.h>

namespace ulmar::DiskUsage {

namespace {

// Trailing slashes are ignored but never the first character, so "/a/b/" gives "b", "/" and "//"
// give "/", and a path without a slash is returned as it stands.
std::string lastComponent(const std::string& path) {
    auto end = path.size();
    while (end > 1 && path[end - 1] == '/')
        --end;
    auto slash = path.rfind('/', end - 1);
    if (slash == std::string::npos) return path.substr(0, end);
    if (end == 1) return path.substr(0, 1);
    return path.substr(slash + 1, end - slash - 1);
}

// True for the folder itself or anything below it; the '/' test keeps "/a/bc" from counting as
// inside "/a/b".
bool isInside(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
            path[folder.size()] == '/');
}

void sortBiggestFirst(std::vector<Node>& nodes) {
    std::stable_sort(nodes.begin(), nodes.end(),
                     [](const Node& a, const Node& b) { return a.bytes > b.bytes; });
}

// A zero-byte folder node for a folder that was not read.
Node lockedNode(const std::string& path, Lock lock) {
    Node node;
    node.name = lastComponent(path);
    node.path = path;
    node.lock = lock;
    node.isFolder = true;
    return node;
}

} // namespace

// Returns a copy of the matching subtree; only children whose path contains the target are
// searched, so a lookup follows one branch.
std::optional<Node> Node::find(const std::string& target) const {
    if (path == target) return *this;
    for (const auto& child : children)
        if (isInside(target, child.path))
            if (auto found = child.find(target)) return found;
    return std::nullopt;
}

// Swaps in a fresh subtree at its path and, on the way back up, adds the change in bytes and
// recentBytes to every ancestor and re-sorts each level. Example: a child of 10 replaced by one of
// 14 raises each ancestor by 4. Returns false, changing nothing, when no node has that path.
bool Node::replace(const Node& fresh) {
    if (path == fresh.path) {
        *this = fresh;
        return true;
    }
    for (auto& child : children) {
        if (!isInside(fresh.path, child.path)) continue;
        auto oldBytes = child.bytes;
        auto oldRecent = child.recentBytes;
        if (child.replace(fresh)) {
            bytes += child.bytes - oldBytes;
            recentBytes += child.recentBytes - oldRecent;
            sortBiggestFirst(children);
            return true;
        }
    }
    return false;
}

bool Kind::isSpecific() const {
    static const std::set<std::string> generic{
        "Your files",
        "App",
        "Apps",
        "Cache",
        "App data",
        "App data (sandboxed apps)",
        "Downloads",
        "Installer",
        "Settings and system data of your account",
        "Data of a command-line tool (hidden folder)",
        "Database or library of an app (DEVONthink, Lightroom, Final Cut…)",
        "Virtual machine disk",
    };
    return !generic.contains(what);
}

// Clamped so a free figure above the total never gives negative use.
std::int64_t Volume::usedBytes() const {
    return totalBytes > freeBytes ? totalBytes - freeBytes : 0;
}

// Example: no full disk access, user folders allowed and allowed paths "/a" and "/b" give
// "-+user/a,/b". Snapshots are matched on this text, so changing its form leaves older snapshots
// unmatched as baselines.
std::string Access::key() const {
    std::string key = fullDiskAccess ? "fda" : "-";
    if (userFolders) key += "+user";
    bool first = true;
    for (const auto& path : allowed) { // a std::set is already in ascending order
        if (!first) key += ",";
        key += path;
        first = false;
    }
    return key;
}

namespace {

constexpr std::array<std::string_view, 8> protectedRelative{"Desktop",
                                                            "Documents",
                                                            "Downloads",
                                                            "Library/Containers",
                                                            "Library/Group Containers",
                                                            "Library/Daemon Containers",
                                                            "Library/Mobile Documents",
                                                            "Library/CloudStorage"};

/// The protected folder's relative path when the path is one; no text is built, since the walk
/// asks about every folder.
std::optional<std::string_view> protectedRelativePath(std::string_view path,
                                                      std::string_view home) {
    // Only the protected folder itself matches, not anything below it; the returned view points
    // into protectedRelative, so it outlives the call.
    if (path.size() <= home.size() + 1 || path.substr(0, home.size()) != home ||
        path[home.size()] != '/')
        return std::nullopt;
    auto rest = path.substr(home.size() + 1);
    for (auto relative : protectedRelative)
        if (rest == relative) return relative;
    return std::nullopt;
}

} // namespace

std::vector<std::string> protectedFolders(const std::string& home) {
    std::vector<std::string> folders;
    for (auto relative : protectedRelative)
        folders.push_back(home + "/" + std::string(relative));
    return folders;
}

bool Access::blocks(const std::string& path, const std::string& home) const {
    return blocks(std::string_view(path), home);
}

bool Access::blocks(std::string_view path, const std::string& home) const {
    // The order matters: an explicitly allowed path is never blocked, CloudStorage is otherwise
    // blocked even with full disk access, full access opens the rest, and user-folder access opens
    // only Desktop, Documents and Downloads. Paths that are not protected folders are never
    // blocked.
    auto relative = protectedRelativePath(path, home);
    if (!relative) return false;
    if (!allowed.empty() && allowed.contains(std::string(path))) return false;
    if (path.ends_with("/Library/CloudStorage")) return true;
    if (fullDiskAccess) return false;
    if (userFolders &&
        (*relative == "Desktop" || *relative == "Documents" || *relative == "Downloads"))
        return false;
    return true;
}

std::int64_t Progress::bytes() const {
    // Every accessor and publish hold lock_, so the walker can publish and poll cancelled while
    // other code reads or cancels.
    std::lock_guard hold(lock_);
    return bytes_;
}
std::int64_t Progress::files() const {
    std::lock_guard hold(lock_);
    return files_;
}
std::string Progress::path() const {
    std::lock_guard hold(lock_);
    return path_;
}
bool Progress::cancelled() const {
    std::lock_guard hold(lock_);
    return cancelled_;
}
void Progress::cancel() {
    std::lock_guard hold(lock_);
    cancelled_ = true;
}
void Progress::publish(std::int64_t bytes, std::int64_t files, const std::string& path) {
    std::lock_guard hold(lock_);
    bytes_ = bytes;
    files_ = files;
    path_ = path;
}

// Volumes.

std::optional<Volume> volume(const platform::VolumeProperties& properties) {
    // Unknown locality or read-only state passes, since an empty optional is neither equal to
    // false nor to true; a missing or non-positive capacity is rejected.
    if (properties.isLocal == false) return std::nullopt;
    if (properties.isReadOnly == true) return std::nullopt;
    if (!properties.totalCapacity || *properties.totalCapacity <= 0) return std::nullopt;
    Volume volume;
    volume.path = properties.path;
    volume.name = properties.name ? *properties.name : lastComponent(properties.path);
    volume.totalBytes = *properties.totalCapacity;
    auto available = properties.availableCapacity.value_or(0);
    // Free space is the larger figure and purgeable the part beyond plain available space:
    // available 20 GB and important-usage 35 GB give free 35 GB and purgeable 15 GB.
    volume.freeBytes = std::max(properties.availableForImportantUsage.value_or(0), available);
    volume.purgeableBytes = std::max<std::int64_t>(volume.freeBytes - available, 0);
    volume.isStartup =
        properties.isRootFileSystem ? *properties.isRootFileSystem : properties.path == "/";
    volume.isInternal = properties.isInternal.value_or(volume.isStartup);
    volume.format = properties.formatDescription.value_or("");
    return volume;
}

std::vector<Volume> listVolumes(const platform::VolumeReader& reader) {
    auto mounted = reader.mountedVolumes(true);
    if (!mounted) return {};
    std::vector<Volume> volumes;
    for (const auto& properties : *mounted)
        if (auto v = volume(properties)) volumes.push_back(std::move(*v));
    std::stable_sort(volumes.begin(), volumes.end(), [](const Volume& a, const Volume& b) {
        if (a.isStartup != b.isStartup) return a.isStartup;
        return a.name < b.name;
    });
    return volumes;
}

std::vector<Volume> listVolumes() {
    return listVolumes(platform::VolumeReader());
}

std::optional<Volume> volumeContaining(const std::string& path,
                                       const std::vector<Volume>& volumes) {
    // The deepest non-startup volume holding the path wins; the startup volume is skipped in this
    // search and returned only when no other volume holds the path, and nullopt when the list has
    // none.
    const Volume* best = nullptr;
    for (const auto& v : volumes) {
        if (v.isStartup || !isInside(path, v.path)) continue;
        if (!best || v.path.size() > best->path.size()) best = &v;
    }
    if (best) return *best;
    for (const auto& v : volumes)
        if (v.isStartup) return v;
    return std::nullopt;
}

std::string homePath() {
    return platform::homeFolder().string();
}

bool hasFullDiskAccess() {
    std::error_code error;
    // Access counts as full when the home folder can be listed without error.
    std::filesystem::directory_iterator listing(homePath(), error);
    return !error;
}

// The walk.

Node Walker::Frame::node() && {
    // Children under smallestKeptFolder are dropped unless locked, and the rest are cut to the
    // mostChildren biggest; the node's bytes and files still include dropped children, since each
    // was added to the frame when it closed.
    std::erase_if(children, [](const Node& child) {
        return child.bytes < smallestKeptFolder && !child.lock;
    });
    sortBiggestFirst(children);
    if (children.size() > mostChildren) children.resize(mostChildren);
    Node node;
    node.name = std::move(name);
    node.path = std::move(path);
    node.bytes = bytes;
    node.files = files;
    node.children = std::move(children);
    node.isFolder = true;
    node.recentBytes = recent;
    return node;
}

namespace {

/// A child is appended to a frame; children that its node would drop anyway go at once, so a
/// folder of many small subfolders never holds them all.
void appendChild(Walker::Frame& frame, Node child) {
    // Trimming back to mostChildren only when twice that many are held keeps sorting rare; the
    // frame's totals already include every child, dropped or not.
    if (child.bytes < smallestKeptFolder && !child.lock) return;
    frame.children.push_back(std::move(child));
    if (frame.children.size() >= 2 * mostChildren) {
        sortBiggestFirst(frame.children);
        frame.children.resize(mostChildren);
    }
}

std::optional<double> birthTime(const char* path) {
    struct statx info {};
    // Links are not followed and automounts are not triggered; nullopt when the file system gives
    // no birth time.
    if (::statx(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BTIME, &info) != 0)
        return std::nullopt;
    if (!(info.stx_mask & STATX_BTIME)) return std::nullopt;
    return static_cast<double>(info.stx_btime.tv_sec);
}

} // namespace

// A file is recent when modified after the cutoff, or when its metadata changed after the cutoff
// and it was born after it, which catches files copied in with an old modification time. Example:
// cutoff 1000, modified 500, changed 1200, born 1100 is recent; born 400 is not.
bool isRecent(double modified, double changed, double cutoff, const std::optional<double>& birth) {
    if (modified >= cutoff) return true;
    if (changed < cutoff || !birth) return false;
    return std::max(modified, *birth) >= cutoff;
}

std::optional<Node> Walker::walk(const std::string& root) {
    // Once a walk has stopped, later calls return nullopt at once, so scan's remaining roots are
    // not walked.
    if (stopped) return std::nullopt;
    std::string copy = root;
    char* paths[] = {copy.data(), nullptr};
    // Symlinks are not followed, the working folder is not changed, and the walk stays on the
    // root's device.
    FTS* tree = ::fts_open(paths, FTS_PHYSICAL | FTS_NOCHDIR | FTS_XDEV, nullptr);
    if (!tree) return std::nullopt;

    std::vector<Frame> frames;
    std::optional<Node> result;
    std::int64_t counter = 0;

    // A finished frame's node goes to the next frame out, or becomes the result.
    auto close = [&](Node node) {
        // Totals go to the parent before the child is appended, so a child that appendChild drops
        // still counts; with deepestKeptLevel or more open frames the child's own children are
        // cleared, bounding the tree's depth.
        if (frames.empty()) {
            result = std::move(node);
            return;
        }
        auto& parent = frames.back();
        parent.bytes += node.bytes;
        parent.files += node.files;
        parent.recent += node.recentBytes;
        if (frames.size() >= deepestKeptLevel) node.children.clear();
        appendChild(parent, std::move(node));
    };
    auto popFrame = [&] {
        Frame frame = std::move(frames.back());
        frames.pop_back();
        close(std::move(frame).node());
    };

    while (FTSENT* entry = ::fts_read(tree)) {
        ++counter;
        // Every checkEvery entries the progress is published and cancellation and the deadline are
        // checked; stopping breaks out, and the frames still open are closed below, so a partial
        // tree is returned.
        if (counter % checkEvery == 0) {
            if (progress) progress->publish(totalBytes, totalFiles, entry->fts_path);
            if ((progress && progress->cancelled()) || Date::now() > deadline) {
                stopped = true;
                break;
            }
        }
        const std::string_view path(entry->fts_path, entry->fts_pathlen);
        switch (entry->fts_info) {
        case FTS_D:
            // A blocked folder is not entered and is recorded as a privacy-locked zero-byte node
            // in skipped and under its parent. If the root itself is blocked, no frame is ever
            // pushed and walk returns nullopt.
            if (access.blocks(path, home)) {
                ::fts_set(tree, entry, FTS_SKIP);
                auto node = lockedNode(std::string(path), Lock::privacy);
                skipped.push_back(node);
                if (!frames.empty()) appendChild(frames.back(), std::move(node));
            } else {
                Frame frame;
                frame.path = std::string(path);
                frame.name = entry->fts_level == 0 ? frame.path : lastComponent(frame.path);
                frames.push_back(std::move(frame));
            }
            break;
        case FTS_DP:
            if (!frames.empty() && frames.back().path == path) popFrame();
            break;
        case FTS_DNR: {
            // The unreadable folder's frame, if on top, is discarded with whatever it counted, and
            // a zero-byte noAccess node takes its place.
            if (!frames.empty() && frames.back().path == path) frames.pop_back();
            auto node = lockedNode(std::string(path), Lock::noAccess);
            skipped.push_back(node);
            if (!frames.empty()) appendChild(frames.back(), std::move(node));
            break;
        }
        case FTS_ERR:
            if (!frames.empty() && frames.back().path == path) frames.pop_back();
            break;
        case FTS_F:
        case FTS_DEFAULT:
        case FTS_SL:
        case FTS_SLNONE: {
            const struct stat* info = entry->fts_statp;
            if (!info) break;
            // Files with several hard links count once across all walks of this walker: the key
            // mixes the device's low 32 bits, shifted up, with the inode number.
            if (info->st_nlink >= 2) {
                auto key =
                    (static_cast<std::uint64_t>(static_cast<std::uint32_t>(info->st_dev)) << 40) ^
                    static_cast<std::uint64_t>(info->st_ino);
                if (!seenInodes.insert(key).second) break;
            }
            // Size is allocated blocks times 512, not the file's length, so a sparse file counts
            // what it takes on disk.
            auto size = static_cast<std::int64_t>(info->st_blocks) * 512;
            totalBytes += size;
            totalFiles += 1;
            // A file met with no open frame, such as a root that is a file, adds only to the
            // totals, and walk then returns nullopt.
            if (!frames.empty()) {
                auto& frame = frames.back();
                frame.bytes += size;
                frame.files += 1;
                auto modified = static_cast<double>(info->st_mtim.tv_sec);
                auto changed = static_cast<double>(info->st_ctim.tv_sec);
                std::optional<double> birth;
                // The birth time is fetched only in the one case where isRecent needs it, sparing
                // a statx call per file.
                if (modified < recentCutoff && changed >= recentCutoff)
                    birth = birthTime(entry->fts_accpath);
                if (isRecent(modified, changed, recentCutoff, birth)) frame.recent += size;
            }
            if (entry->fts_info == FTS_F && size >= bigFileBytes) {
                // When 120 big files are held they are cut to the 60 biggest before the new one is
                // added; scan makes the final cut.
                if (bigFiles.size() >= 120) {
                    std::stable_sort(
                        bigFiles.begin(), bigFiles.end(),
                        [](const BigFile& a, const BigFile& b) { return a.bytes > b.bytes; });
                    bigFiles.resize(60);
                }
                bigFiles.push_back(
                    BigFile{std::string(path), size,
                            Date::fromSeconds1970(static_cast<double>(info->st_mtim.tv_sec))});
            }
            break;
        }
        default:
            break;
        }
    }
    // A stopped walk leaves frames open; closing them innermost first builds the partial result.
    while (!frames.empty())
        popFrame();
    ::fts_close(tree);
    return result;
}

// The scan.

namespace {

const std::array<const char*, 6> keptUnreadable{
    "/.Trash",         "/Library/Mail",   "/Library/Messages",
    "/Library/Safari", "/Library/Photos", "/Library/Application Support/MobileSync"};

// Privacy-locked folders are always kept; unreadable ones only when they are among the listed home
// folders, end in ".photoslibrary", or sit directly in home.
bool keepsSkipped(const Node& node, const std::string& home) {
    if (node.lock == Lock::privacy) return true;
    for (const char* suffix : keptUnreadable)
        if (node.path == home + suffix) return true;
    static const std::string photos = ".photoslibrary";
    if (node.name.size() >= photos.size() &&
        node.name.compare(node.name.size() - photos.size(), photos.size(), photos) == 0)
        return true;
    auto slash = node.path.rfind('/');
    return slash != std::string::npos && node.path.substr(0, slash) == home;
}

// Used when no volume was given, none holds the path and the list has no startup volume.
Volume fallbackVolume() {
    Volume v;
    v.path = "/";
    v.name = "Mac";
    v.isStartup = true;
    v.isInternal = true;
    return v;
}

} // namespace

Report scan(const std::optional<std::string>& path, const std::optional<Volume>& givenVolume,
            const Access& access, Progress& progress, double limit, const std::string& home,
            const std::vector<Volume>& volumes, const std::filesystem::path& dataFolder) {
    auto start = Date::now();

    std::optional<Volume> chosen = givenVolume;
    if (!chosen && path) chosen = volumeContaining(*path, volumes);
    if (!chosen)
        for (const auto& v : volumes)
            if (v.isStartup) {
                chosen = v;
                break;
            }
    Volume volume = chosen ? *chosen : fallbackVolume();

    // A path scan walks only that path; a startup volume is walked as home and /Applications, any
    // other volume from its mount point.
    std::vector<std::string> roots;
    if (path)
        roots = {*path};
    else if (volume.isStartup)
        roots = {home, "/Applications"};
    else
        roots = {volume.path};

    Walker walker;
    walker.access = access;
    walker.home = home;
    walker.deadline = start + limit;
    walker.progress = &progress;
    walker.recentCutoff = Date::now().secondsSince1970 - recentWindow;

    std::vector<Node> nodes;
    for (const auto& root : roots)
        if (auto node = walker.walk(root)) nodes.push_back(std::move(*node));

    // Joins walked trees under one folder named after the volume, summing bytes, files and
    // recentBytes.
    auto compose = [&](std::vector<Node> parts) {
        Node node;
        node.name = volume.name;
        node.path = volume.path;
        for (const auto& part : parts) {
            node.bytes += part.bytes;
            node.files += part.files;
            node.recentBytes += part.recentBytes;
        }
        sortBiggestFirst(parts);
        node.children = std::move(parts);
        node.isFolder = true;
        return node;
    };

    Report report;
    if (path) {
        // A path that could not be walked still gets a root, as an unreadable node.
        report.root = nodes.empty() ? lockedNode(*path, Lock::noAccess) : std::move(nodes.front());
    } else if (volume.isStartup) {
        std::int64_t counted = 0;
        for (const auto& node : nodes)
            counted += node.bytes;
        auto used = volume.usedBytes();
        // Used space the walk did not find becomes one non-folder node: used 300 GB with 250 GB
        // counted adds 50 GB. None is added when the walk counts as much as used or more.
        if (counted < used) {
            Node uncounted;
            uncounted.name = uncountedName;
            uncounted.path = uncountedPath;
            uncounted.bytes = used - counted;
            uncounted.isFolder = false;
            nodes.push_back(std::move(uncounted));
        }
        report.root = compose(std::move(nodes));
    } else if (nodes.size() == 1) {
        report.root = std::move(nodes.front());
    } else {
        report.root = compose(std::move(nodes));
    }

    std::stable_sort(walker.bigFiles.begin(), walker.bigFiles.end(),
                     [](const BigFile& a, const BigFile& b) { return a.bytes > b.bytes; });
    if (walker.bigFiles.size() > 60) walker.bigFiles.resize(60);

    report.volume = volume;
    report.bigFiles = std::move(walker.bigFiles);
    for (auto& node : walker.skipped)
        if (keepsSkipped(node, home)) report.skipped.push_back(std::move(node));
    report.fullDiskAccess = access.fullDiskAccess;
    report.date = Date::now();
    report.seconds = report.date - start;
    report.complete = !walker.stopped;
    report.accessKey = access.key();

    // Advice is computed before recent and recentSince are filled.
    report.advice = advice(report, home, 30);

    std::optional<DiskHistory::Snapshot> baseline;
    auto now = Date::now();
    // Only whole-volume scans look up a baseline; without one recentChanges reads recentBytes and
    // recentSince stays unset. Only complete whole-volume scans are recorded, so a stopped or path
    // scan never becomes a baseline.
    if (!path) baseline = DiskHistory::baseline(dataFolder, volume.path, report.accessKey, now);
    std::optional<std::map<std::string, std::int64_t>> sizes;
    if (baseline) sizes = baseline->sizes;
    report.recent = recentChanges(report.root, sizes, DiskHistory::recentGrowthBytes,
                                  DiskHistory::mostChanges, home);
    if (baseline) report.recentSince = baseline->date;
    if (!path && report.complete) DiskHistory::record(dataFolder, report, now);
    return report;
}

Report scan(const std::optional<std::string>& path, const std::optional<Volume>& volume,
            const Access& access, Progress& progress, double limit, const std::string& home,
            const std::vector<Volume>& volumes) {
    return scan(path, volume, access, progress, limit, home, volumes, BrennStore::folder());
}

Report scan(const std::optional<std::string>& path, const std::optional<Volume>& volume,
            const Access& access, Progress& progress, double limit, const std::string& home) {
    return scan(path, volume, access, progress, limit, home, listVolumes());
}

} // namespace ulmar::DiskUsage

namespace ulmar::json {

namespace {
constexpr std::array<std::pair<DiskUsage::Action::Case, const char*>, 5> actionCases{{
    {DiskUsage::Action::Case::cleanup, "cleanup"},
    {DiskUsage::Action::Case::uninstall, "uninstall"},
    {DiskUsage::Action::Case::reveal, "reveal"},
    {DiskUsage::Action::Case::settings, "settings"},
    {DiskUsage::Action::Case::none, "none"},
}};

bool carriesText(DiskUsage::Action::Case kind) {
    using C = DiskUsage::Action::Case;
    return kind == C::uninstall || kind == C::reveal || kind == C::settings;
}
} // namespace

// The case is the only key of an object: uninstall with value "X" gives {"uninstall":{"_0":"X"}}
// and none gives {"none":{}}; only uninstall, reveal and settings carry the text.
Json Codec<DiskUsage::Action>::toJson(const DiskUsage::Action& value, DateForm) {
    Json inner = Json::object();
    if (carriesText(value.kind)) inner["_0"] = value.value;
    Json outer = Json::object();
    for (const auto& [kind, name] : actionCases)
        if (kind == value.kind) outer[name] = std::move(inner);
    return outer;
}

// Exactly one known case key must be present, and keys naming no case are ignored. The text cases
// need a string "_0" in their inner object; the others ignore it.
void Codec<DiskUsage::Action>::fromJson(const Json& json, DiskUsage::Action& out, DateForm) {
    if (!json.is_object()) throw CodingError("expected an object");
    const Json* inner = nullptr;
    DiskUsage::Action::Case kind{};
    int found = 0;
    for (const auto& [k, name] : actionCases) {
        auto it = json.find(name);
        if (it == json.end()) continue;
        ++found;
        inner = &*it;
        kind = k;
    }
    if (found != 1) throw CodingError("Invalid number of keys found, expected one.");
    if (!inner->is_object()) throw CodingError("expected an object");
    DiskUsage::Action action;
    action.kind = kind;
    if (carriesText(kind)) {
        auto text = inner->find("_0");
        if (text == inner->end() || !text->is_string()) throw CodingError("_0: expected a text");
        action.value = text->get<std::string>();
    }
    out = std::move(action);
}

} // namespace ulmar::json

ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Node)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::BigFile)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Kind)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Advice)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Volume)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Change)
ULMAR_CODING_INSTANCE(ulmar::DiskUsage::Report)
