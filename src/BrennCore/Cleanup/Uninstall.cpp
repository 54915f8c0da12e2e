/*
 * Lists the program bundles under the program roots, reads each bundle's identity, marks the
 * running ones, can measure sizes, and sorts them largest first, then by canonical name. findApp
 * resolves a query against that list, first by path or identifier and then by name, and accepts
 * only a single match. findLeftovers searches the XDG data, cache, config and state folders for
 * entries named after a program's identifier or name. It skips entries that another listed
 * program's longer identifier claims and keeps only paths that isRemovableLeftover accepts. Sizes
 * are measured in parallel into per-index slots, which are copied back afterwards.
 */
#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Cleanup/Cleanup.h"
#include "BrennCore/Cleanup/FolderScan.h"
#include "BrennCore/Guard/DiskReport.h"
#include "BrennCore/Guard/ProcessTable.h"
#include "Platform/Folders.h"
#include "Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ulmar::Uninstall {

namespace fs = std::filesystem;

namespace {

// A folder of programs holds dozens, not tens of thousands; the listing stops here.
constexpr std::size_t bundleLimit = 10000;
// A Library folder is listed in full only up to this many entries.
constexpr std::size_t entryLimit = 100000;

// lstat does not follow links, so a link to a folder gives false, and so does a path that cannot
// be read.
bool isFolderNotLink(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
    return S_ISDIR(st.st_mode);
}

// Only a leading '~' is replaced and the rest is kept as given: "~/Applications" with home
// "/home/u" gives "/home/u/Applications".
std::string expandRoot(const std::string& root, const std::string& home) {
    return root.starts_with('~') ? home + root.substr(1) : root;
}

// Every occurrence is removed, not only a trailing one, and the search restarts from the front
// after each erase: "Web.apps.app" becomes "Webs".
std::string withoutAll(std::string text, const std::string& piece) {
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece))
        text.erase(at, piece.size());
    return text;
}

// The variable is used only when it is set and absolute, and then it is standardized. Otherwise
// the fallback is appended to home unchanged: with XDG_CACHE_HOME unset and home "/home/u", the
// result is "/home/u/.cache".
std::string xdgFolder(const std::string& home, const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return Cleanup::standardized(value);
    return home + "/" + fallback;
}

} // namespace

const std::vector<std::string>& defaultRoots() {
    static const std::vector<std::string> roots{"~/Applications", "/opt"};
    return roots;
}

const std::set<std::string>& excludedBundleIDs() {
    static const std::set<std::string> ids{"com.apple.Safari", "com.qorda.UlmarBrenn"};
    return ids;
}

std::string homePath() {
    return Cleanup::standardized(platform::homeFolder().string());
}

std::optional<Date> lastUsedDate(const std::string&) {
    return std::nullopt;
}

// Gives nothing only for an excluded identifier. A bundle whose info cannot be read still yields
// an App with a name and path but no identifier or version. Running is an exact string match, so
// the path must be spelled the way runningBundlePaths spells it.
std::optional<App> readApp(const std::string& bundlePath, const std::set<std::string>& running) {
    App app;
    if (auto info = Bundles::readInfo(bundlePath)) {
        app.bundleID = Bundles::text(*info, "CFBundleIdentifier");
        if (app.bundleID && excludedBundleIDs().contains(*app.bundleID)) return std::nullopt;
        app.version = Bundles::text(*info, "CFBundleShortVersionString");
    }
    app.name = withoutAll(fs::path(bundlePath).filename().string(), ".app");
    app.path = bundlePath;
    app.lastUsed = lastUsedDate(bundlePath);
    app.running = running.contains(bundlePath);
    return app;
}

// Keeps only the current user's processes that have a known executable path, maps each to its
// enclosing bundle and drops bundles that no longer exist.
std::set<std::string> runningBundlePaths() {
    std::set<std::string> paths;
    uid_t uid = getuid();
    for (const auto& [pid, reading] : ProcessTable::shared().read(2.0)) {
        if (reading.uid != uid || reading.path.empty()) continue;
        if (auto bundle = ProcessTable::bundlePath(reading.path);
            bundle && Cleanup::exists(*bundle))
            paths.insert(*bundle);
    }
    return paths;
}

// Uses the same user and path filter as runningBundlePaths, but compares the bundle path exactly
// and does not check that it exists. The result is empty when nothing matches.
std::vector<std::int32_t> runningPIDs(const std::string& bundlePath) {
    std::vector<std::int32_t> pids;
    uid_t uid = getuid();
    for (const auto& [pid, reading] : ProcessTable::shared().read(2.0)) {
        if (reading.uid != uid || reading.path.empty()) continue;
        if (ProcessTable::bundlePath(reading.path) == bundlePath) pids.push_back(pid);
    }
    return pids;
}

// Each task fills only its own index, so the order of results matches apps. A failed measurement
// leaves bytes empty; kilobytes become bytes by multiplying by 1024, so 2048 gives 2097152.
void fillSizes(std::vector<App>& apps, double timeLimit) {
    std::vector<std::optional<std::int64_t>> slots(apps.size());
    std::mutex lock;
    Cleanup::inParallel(apps.size(), [&](std::size_t i) {
        auto kilobytes = DiskReport::measureKilobytes(apps[i].path, timeLimit);
        std::lock_guard guard(lock);
        if (kilobytes) slots[i] = *kilobytes * 1024;
    });
    for (std::size_t i = 0; i < apps.size(); ++i)
        apps[i].bytes = slots[i];
}

std::vector<App> listApps(bool withSizes, const std::string& home,
                          const std::vector<std::string>& roots, double timeLimit) {
    std::vector<std::string> bundles;
    for (const auto& given : roots) {
        std::string root = expandRoot(given, home);
        for (const auto& name : Cleanup::entryNames(root, entryLimit)) {
            // The limit is checked per top-level entry, and break leaves only the current root.
            // Later roots are still listed but stop at their first entry.
            if (bundles.size() >= bundleLimit) break;
            if (name.starts_with('.')) continue;
            std::string path = root + "/" + name;
            // Links and plain files are dropped before either branch, so a link named "X.app" is
            // never listed.
            if (!isFolderNotLink(path)) continue;
            if (name.ends_with(".app")) {
                bundles.push_back(path);
                continue;
            }
            // A folder not ending in ".app" is searched exactly one level deeper. Hidden inner
            // names are not skipped here, and deeper bundles are not found.
            for (const auto& inner : Cleanup::entryNames(path, entryLimit)) {
                std::string innerPath = path + "/" + inner;
                if (inner.ends_with(".app") && isFolderNotLink(innerPath) &&
                    bundles.size() < bundleLimit)
                    bundles.push_back(innerPath);
            }
        }
    }
    // The running set is read once for all bundles, not once per bundle.
    auto running = runningBundlePaths();
    std::vector<App> apps;
    for (const auto& bundle : bundles)
        if (auto app = readApp(bundle, running)) apps.push_back(std::move(*app));
    // Sizes are filled before sorting because the sort key uses them.
    if (withSizes) fillSizes(apps, timeLimit);
    // Canonical names are computed once per app, indexed by original position, so the comparator
    // does not recompute them.
    std::vector<std::pair<std::string, std::size_t>> keys;
    for (std::size_t i = 0; i < apps.size(); ++i)
        keys.emplace_back(text::canonical(apps[i].name), i);
    std::vector<std::size_t> order(apps.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // An unknown size counts as 0, so unmeasured apps come after measured ones. Equal sizes are
    // ordered by canonical name, and the stable sort keeps listing order on a full tie. For sizes
    // 5 MB, none and 5 MB, the two 5 MB apps come first by name, then the unmeasured one.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        auto sa = apps[a].bytes.value_or(0), sb = apps[b].bytes.value_or(0);
        if (sa != sb) return sa > sb;
        return keys[a].first < keys[b].first;
    });
    std::vector<App> sorted;
    // Elements are moved out in sorted order; apps is not read afterwards.
    for (auto i : order)
        sorted.push_back(std::move(apps[i]));
    return sorted;
}

// The first pass matches the trimmed query exactly against the path, or against the identifier
// case-insensitively, so " COM.Ex.App " finds "com.ex.App".
std::optional<App> findApp(const std::string& query, const std::vector<App>& apps) {
    std::string trimmed(text::trimmedSpaces(query));
    std::string lower = text::fullyLowercased(trimmed);
    const App* found = nullptr;
    int count = 0;
    for (const auto& app : apps)
        if (app.path == trimmed ||
            (app.bundleID && text::fullyLowercased(*app.bundleID) == lower)) {
            found = &app;
            ++count;
        }
    // Several matches in the first pass do not fail; they fall through to the name pass.
    if (count == 1) return *found;
    // Drops the extension before lowercasing, so "Notes.app" matches the name "Notes". Any parent
    // folders stay in the stem.
    std::string stem = text::fullyLowercased(fs::path(trimmed).replace_extension().string());
    found = nullptr;
    count = 0;
    for (const auto& app : apps) {
        std::string name = text::fullyLowercased(app.name);
        if (name == lower || name == stem) {
            found = &app;
            ++count;
        }
    }
    // Zero or several name matches give nothing.
    if (count == 1) return *found;
    return std::nullopt;
}

// ---- Leftovers ----

const std::vector<std::string>& libraryFolders() {
    static const std::vector<std::string> folders{"Application Support",
                                                  "Caches",
                                                  "Preferences",
                                                  "Preferences/ByHost",
                                                  "Saved Application State",
                                                  "HTTPStorages",
                                                  "WebKit",
                                                  "Cookies",
                                                  "Logs",
                                                  "LaunchAgents",
                                                  "Containers",
                                                  "Application Scripts"};
    return folders;
}

const std::vector<std::string>& nameFolders() {
    static const std::vector<std::string> folders{"Application Support", "Caches", "Logs"};
    return folders;
}

// Names other than these four return nothing, and callers skip them.
std::optional<std::string> libraryFolderPath(const std::string& home, const std::string& folder) {
    if (folder == "Application Support") return xdgFolder(home, "XDG_DATA_HOME", ".local/share");
    if (folder == "Caches") return xdgFolder(home, "XDG_CACHE_HOME", ".cache");
    if (folder == "Preferences") return xdgFolder(home, "XDG_CONFIG_HOME", ".config");
    if (folder == "Logs") return xdgFolder(home, "XDG_STATE_HOME", ".local/state");
    return std::nullopt;
}

std::vector<std::string> appGroups(const std::string&) {
    return {};
}

std::optional<std::string> bundleName(const std::string& bundlePath) {
    auto info = Bundles::readInfo(bundlePath);
    if (!info) return std::nullopt;
    return Bundles::text(*info, "CFBundleName");
}

std::vector<Leftover> findLeftovers(const App& app, const std::vector<App>& apps, bool withSizes,
                                    const std::string& home, double timeLimit) {
    // The map is keyed by path, and emplace never overwrites, so a path found both by identifier
    // and by name keeps its first entry.
    std::map<std::string, Leftover> found;
    std::vector<std::string> others;
    // Every app with the same identifier, including app itself, is left out of others.
    for (const auto& other : apps)
        if (other.bundleID && other.bundleID != app.bundleID) others.push_back(*other.bundleID);
    if (app.bundleID && !app.bundleID->empty()) {
        const std::string& id = *app.bundleID;
        for (const auto& folder : libraryFolders()) {
            auto location = libraryFolderPath(home, folder);
            if (!location) continue;
            for (const auto& name : Cleanup::entryNames(*location, entryLimit)) {
                std::string stem = name;
                // The endings are tried in order and more than one can be cut:
                // "x.savedState.plist" loses ".plist" and then ".savedState".
                for (const char* ending : {".plist", ".savedState", ".binarycookies"})
                    if (stem.ends_with(ending)) stem.resize(stem.size() - std::strlen(ending));
                // The stem must equal the identifier or extend it at a dot. With id "com.ex.App",
                // "com.ex.App.helper" matches but "com.ex.Apple" does not.
                if (stem != id && !stem.starts_with(id + ".")) continue;
                // Only a strictly longer identifier can claim an entry. With id "com.ex.App" and
                // another app "com.ex.App.Pro", the entry "com.ex.App.Pro.plist" goes to the other
                // app.
                bool claimed = std::any_of(others.begin(), others.end(), [&](const auto& other) {
                    return other.size() > id.size() &&
                           (stem == other || stem.starts_with(other + "."));
                });
                if (claimed) continue;
                std::string path = *location + "/" + name;
                found.emplace(path, Leftover{path, folder, std::nullopt, false});
            }
        }
        // Group containers: programs here claim none (see appGroups).
        std::set<std::string> mine;
        for (const auto& group : appGroups(app.path))
            mine.insert(group);
        std::set<std::string> theirs;
        for (const auto& other : apps)
            if (other.path != app.path)
                for (const auto& group : appGroups(other.path))
                    theirs.insert(group);
        for (const auto& group : mine) {
            if (theirs.contains(group)) continue;
            std::string path = home + "/Library/Group Containers/" + group;
            if (Cleanup::exists(path))
                found.emplace(path, Leftover{path, "Group Containers", {}, false});
        }
    }
    // A candidate name that another listed program also uses is skipped, so neither program takes
    // the folder by name.
    std::set<std::string> otherNames;
    for (const auto& other : apps)
        if (other.path != app.path) otherNames.insert(text::fullyLowercased(other.name));
    // The bundle name is flagged as found by name. A missing bundle name becomes "" and fails the
    // length check.
    std::vector<std::pair<std::string, bool>> candidates{{app.name, false},
                                                         {bundleName(app.path).value_or(""), true}};
    for (const auto& [candidate, byName] : candidates) {
        // Counts characters, not bytes: "Go" has 2 and is skipped.
        if (text::characterCount(candidate) < 3 ||
            otherNames.contains(text::fullyLowercased(candidate)))
            continue;
        // A name is one path component; anything else would search outside the folders.
        if (candidate.find('/') != std::string::npos || candidate == "..") continue;
        for (const auto& folder : nameFolders()) {
            auto location = libraryFolderPath(home, folder);
            if (!location) continue;
            std::string path = *location + "/" + candidate;
            if (found.contains(path) || !Cleanup::exists(path)) continue;
            found.emplace(path, Leftover{path, folder, std::nullopt, byName});
        }
    }
    std::vector<Leftover> leftovers;
    // Entries found by identifier and by name both pass through the same removal check.
    for (auto& [path, leftover] : found)
        if (isRemovableLeftover(path, home)) leftovers.push_back(std::move(leftover));
    // The map is ordered by path already.
    if (withSizes) {
        std::vector<std::optional<std::int64_t>> slots(leftovers.size());
        std::mutex lock;
        Cleanup::inParallel(leftovers.size(), [&](std::size_t i) {
            const auto& folder = leftovers[i].folder;
            // Container entries are never measured, and their bytes stay empty.
            if (folder == "Containers" || folder == "Group Containers") return;
            auto kilobytes = DiskReport::measureKilobytes(leftovers[i].path, timeLimit);
            std::lock_guard guard(lock);
            if (kilobytes) slots[i] = *kilobytes * 1024;
        });
        for (std::size_t i = 0; i < leftovers.size(); ++i)
            leftovers[i].bytes = slots[i];
    }
    return leftovers;
}

// Accepts only paths without NUL that lie strictly inside one of the four XDG folders and also
// under home. With home "/home/u", "/home/u/.cache" itself is refused and "/home/u/.cache/x"
// passes. An XDG folder set outside home rejects everything in it.
bool isRemovableLeftover(const std::string& path, const std::string& home) {
    if (path.find('\0') != std::string::npos) return false;
    std::string standard = Cleanup::standardized(path);
    std::string homeStandard = Cleanup::standardized(home);
    if (!standard.starts_with(homeStandard + "/")) return false;
    bool inside = false;
    for (const char* folder : {"Application Support", "Caches", "Preferences", "Logs"}) {
        // These four names always map to a path, so the dereference has a value.
        std::string prefix = Cleanup::standardized(*libraryFolderPath(home, folder)) + "/";
        if (standard.starts_with(prefix) && standard.size() > prefix.size()) inside = true;
    }
    if (!inside) return false;
    std::error_code error;
    // The path must resolve to its standardized spelling, so one reached through a symbolic link,
    // or a path that errors, is refused.
    fs::path real = fs::weakly_canonical(standard, error);
    return !error && real.string() == standard;
}

} // namespace ulmar::Uninstall

ULMAR_CODING_INSTANCE(ulmar::Uninstall::App)
