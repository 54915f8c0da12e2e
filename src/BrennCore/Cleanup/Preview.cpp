/*
 * Builds the cleanup preview and carries out a run. The preview gathers items from catalogue
 * folders that exist and are not empty, from unavailable simulators, from old installers (only
 * with the user-folder leave), from idle project build folders and from the system items. It then
 * measures sizes, drops items under previewFloor and sorts them largest first. A run rebuilds that
 * preview, picks the asked ids, removes each item through removeSystemItem or removePath, logs one
 * action per item and reports the change in free space.
 */
#include "BrennCore/Cleanup/Cleanup.h"

#include "BrennCore/Cleanup/FolderScan.h"
#include "BrennCore/Guard/BrennConfig.h"
#include "BrennCore/Guard/DiskReport.h"
#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/RequestFolders.h"
#include "Platform/Folders.h"
#include "Platform/Removal.h"
#include "Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <thread>

namespace ulmar::Cleanup {

namespace fs = std::filesystem;

namespace {

// True only when the folder can be listed and yields at least one entry; a folder that cannot be
// read counts as empty, so its target makes no item.
bool hasEntries(const std::string& folder) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    return !error && it != fs::directory_iterator();
}

// Targets for the preview items that have no catalogue folders; any id other than the first two
// gets the project build-folder target, whose busy set is the build tools plus npm, pnpm, yarn and
// bun.
Target extraTarget(const std::string& id) {
    if (id == "unavailable-simulators")
        return {id,
                "Simulators of removed iOS versions",
                "Симуляторы удалённых версий iOS",
                {},
                Removal::command,
                "nothing: these runtimes are no longer installed",
                "ничего: этих версий iOS уже нет",
                true,
                simulatorPrograms()};
    if (id == "installers")
        return {id,
                "Old installers (DMG, PKG, XIP) in Downloads and Desktop",
                "Старые установщики (DMG, PKG, XIP) в Загрузках и на Рабочем столе",
                {},
                Removal::trash,
                "moved to the Trash; download again if needed",
                "уйдут в Корзину; при необходимости скачать заново",
                true,
                {}};
    auto busy = buildTools();
    busy.insert({"npm", "pnpm", "yarn", "bun"});
    return {id,
            "Build folders of projects idle for 7+ days (node_modules, .build)",
            "Папки сборки проектов без изменений 7+ дней (node_modules, .build)",
            {},
            Removal::delete_,
            "restored by npm install / swift build",
            "восстановятся через npm install / swift build",
            true,
            busy};
}

// Depth-first search from a project root, down to depth 5 (six levels), listing at most 100000
// names per folder. A folder that fails before any name is read is passed over, while a partial
// listing is still used.
void walkProject(const std::string& folder, int depth, Date now, std::vector<std::string>& found) {
    if (depth > 5) return;
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end;
         !error && it != end && names.size() < 100000; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error && names.empty()) return;
    auto has = [&](const char* name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    for (auto [build, marker] :
         {std::pair{"node_modules", "package.json"}, std::pair{".build", "Package.swift"}}) {
        // A build folder counts only beside its marker file: node_modules next to package.json,
        // .build next to Package.swift.
        if (!has(build) || !has(marker)) continue;
        std::string path = folder + "/" + build;
        if (!isFolder(path) || !isRemovablePath(path)) continue;
        // Idle means neither the project folder nor the build folder, nor any direct entry of
        // either, changed within 604800 seconds (seven days); one change six days ago keeps the
        // folder out.
        Date latest = std::max(latestChange(folder), latestChange(path));
        if (now - latest >= 604800) found.push_back(path);
    }
    for (const auto& name : names) {
        // Hidden folders, node_modules and Pods are never searched further, nor are the app bundle
        // and Xcode project folders checked below.
        if (name.starts_with('.') || name == "node_modules" || name == "Pods") continue;
        std::string path = folder + "/" + name;
        struct stat st {};
        // lstat keeps the walk off symbolic links to folders, so a link cannot lead the search out
        // of the root or around in a loop.
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (name.ends_with(".app") || name.ends_with(".xcodeproj") ||
            name.ends_with(".xcworkspace"))
            continue;
        walkProject(path, depth + 1, now, found);
    }
}

// One log line such as "1.5 GB · delete · 3 path(s) · 2 error(s) · reason"; an unmeasured item
// shows "? GB", and the error and reason parts appear only when there are any.
std::string logDetail(const Item& item, std::size_t errorCount, const std::string& reason) {
    std::string detail = item.bytes ? gigabytes(*item.bytes) : "? GB";
    const char* separator = " \u00B7 ";
    detail += separator;
    detail += enumText(item.removal);
    detail += separator + std::to_string(item.paths.size()) + " path(s)";
    if (errorCount > 0) detail += separator + std::to_string(errorCount) + " error(s)";
    if (!reason.empty()) detail += separator + reason;
    return detail;
}

} // namespace

std::string gigabytes(std::int64_t bytes) {
    // Divides by 2^30: 1610612736 bytes gives "1.5 GB"; to_chars does not consult the locale, so
    // the decimal mark is always a point.
    double value = static_cast<double>(bytes) / 1073741824.0;
    char buffer[64];
    auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    if (error != std::errc()) return "? GB";
    return std::string(buffer, end) + " GB";
}

std::int64_t freeSpace() {
    struct statvfs st {};
    if (statvfs(platform::homeFolder().c_str(), &st) != 0) return 0;
    // Space available to an unprivileged user (f_bavail) times the fragment size.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// The folder's own date, links followed, raised to the newest lstat date among at most 100000
// direct entries; deeper files are not looked at, and a folder that cannot be read at all gives
// distantPast.
Date latestChange(const std::string& folder) {
    Date latest = modificationDate(folder, true).value_or(Date::distantPast());
    std::error_code error;
    std::size_t seen = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end && seen < 100000;
         it.increment(error), ++seen) {
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0) continue;
        latest = std::max(latest,
                          Date{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9});
    }
    return latest;
}

// Files directly in Downloads and Desktop with a dmg, pkg, mpkg, xip or iso extension, case
// ignored, last modified at least 86400 seconds (a day) ago; symbolic links are skipped, as is a
// user folder that fails isRemovablePath, and the list comes back sorted.
std::vector<std::string> oldInstallers(Date now) {
    static const std::set<std::string> extensions{"dmg", "pkg", "mpkg", "xip", "iso"};
    std::vector<std::string> found;
    for (auto kind : {platform::UserFolder::downloads, platform::UserFolder::desktop}) {
        std::string folder = platform::userFolder(kind).string();
        if (!isFolder(folder) || !isRemovablePath(folder)) continue;
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            std::string name = it->path().filename().string();
            std::string extension = fs::path(name).extension().string();
            // extension() keeps the dot: "Setup.DMG" gives ".DMG", then "dmg"; a name with no
            // extension or only a trailing dot fails the size check.
            if (extension.size() < 2 || !extensions.contains(text::lowercased(extension.substr(1))))
                continue;
            std::string path = folder + "/" + name;
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
            Date changed{static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9};
            if (now - changed >= 86400) found.push_back(path);
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// Roots are tilde-expanded and deduplicated in first-seen order, so "~/src" given twice is walked
// once; roots that are not folders or fail isRemovablePath are dropped, and the result is sorted.
std::vector<std::string> projectBuildFolders(const std::vector<std::string>& roots, Date now) {
    std::vector<std::string> expanded;
    for (const auto& root : roots) {
        std::string path = expandTilde(root);
        if (std::find(expanded.begin(), expanded.end(), path) == expanded.end())
            expanded.push_back(path);
    }
    std::vector<std::string> found;
    for (const auto& root : expanded)
        if (isFolder(root) && isRemovablePath(root)) walkProject(root, 0, now, found);
    std::sort(found.begin(), found.end());
    return found;
}

// Fills in item.bytes where it is missing. Items with more than 50 paths are summed here one path
// at a time, each folder with a 20-second measuring limit; the paths of the remaining unmeasured
// items are measured in parallel with the caller's limit.
void measure(std::vector<Item>& items, double timeLimit) {
    for (auto& item : items) {
        // An item that already has a size is left as it is.
        if (item.bytes || item.paths.size() <= 50) continue;
        std::int64_t sum = 0;
        for (const auto& path : item.paths) {
            struct stat st {};
            if (lstat(path.c_str(), &st) != 0) continue;
            // A folder adds its measured kilobytes, or 0 when measuring fails; a file adds its
            // allocated 512-byte blocks rather than its length.
            if (S_ISDIR(st.st_mode))
                sum += DiskReport::measureKilobytes(path, 20).value_or(0) * 1024;
            else
                sum += static_cast<std::int64_t>(st.st_blocks) * 512;
        }
        item.bytes = sum;
    }
    // (item index, path) pairs let paths of different items share one pool of threads.
    std::vector<std::pair<std::size_t, std::string>> pairs;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!items[i].bytes)
            for (const auto& path : items[i].paths)
                pairs.emplace_back(i, path);
    std::vector<std::optional<std::int64_t>> results(pairs.size());
    std::mutex lock;
    inParallel(pairs.size(), [&](std::size_t i) {
        auto kilobytes = DiskReport::measureKilobytes(pairs[i].second, timeLimit);
        std::lock_guard guard(lock);
        // A path whose measurement fails adds nothing; an item whose every path fails keeps no
        // size, and such an item survives the floor filter in the preview.
        if (kilobytes) results[i] = *kilobytes * 1024;
    });
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (results[i]) {
            auto& bytes = items[pairs[i].first].bytes;
            // Sizes add up per item: paths of 10 MiB and 30 MiB give 40 MiB.
            bytes = bytes.value_or(0) + *results[i];
        }
}

namespace {

// The shared preview; the running names come from the caller so run can take them from its hooks.
// Build order matters only between equal sizes, since the final sort is stable.
std::vector<Item> previewWith(const std::optional<std::vector<std::string>>& roots,
                              bool userFolderLeave, double timeLimit,
                              const std::set<std::string>& running) {
    Date now = Clock::system().now();
    std::vector<Item> items;
    for (const auto& target : targets()) {
        std::vector<std::string> kept;
        for (const auto& folder : target.folders) {
            std::string path = expandFolder(folder);
            // A catalogue folder is kept only when it is a folder, passes isRemovablePath and is
            // not empty; a target with no kept folder makes no item.
            if (isFolder(path) && isRemovablePath(path) && hasEntries(path)) kept.push_back(path);
        }
        if (!kept.empty()) items.push_back(makeItem(target, std::move(kept), running));
    }
    if (auto folders = unavailableSimulatorFolders(); !folders.empty())
        items.push_back(makeItem(extraTarget("unavailable-simulators"), folders, running));
    // Installers are looked for in Downloads and Desktop, so only with the owner's leave.
    if (userFolderLeave)
        if (auto files = oldInstallers(now); !files.empty())
            items.push_back(makeItem(extraTarget("installers"), files, running));
    static const std::vector<std::string> defaultRoots{"~/Developer",
                                                       "~/Projects",
                                                       "~/Code",
                                                       "~/code",
                                                       "~/src",
                                                       "~/GitHub",
                                                       "~/Documents/XCode",
                                                       "~/Documents/GitHub",
                                                       "~/Documents/Projects"};
    std::vector<std::string> projectRoots;
    // Given roots replace the default list entirely; without the leave, roots inside the user
    // folders are dropped, which removes the three defaults under ~/Documents.
    for (const auto& root : roots ? *roots : defaultRoots) {
        if (!userFolderLeave && isInUserFolder(expandTilde(root))) continue;
        projectRoots.push_back(root);
    }
    if (auto folders = projectBuildFolders(projectRoots, now); !folders.empty())
        items.push_back(makeItem(extraTarget("project-build-folders"), folders, running));
    for (auto& item : systemItems(running, userProcessPaths(), userFolderLeave, now))
        items.push_back(std::move(item));
    // Measuring runs once every source has added its items, so all unmeasured paths share the
    // parallel pool.
    measure(items, timeLimit);
    // Items measured below previewFloor (20971520 bytes, 20 MiB) are dropped: a 19 MiB item
    // disappears, while one whose size stayed unknown is kept.
    std::erase_if(items, [](const Item& item) { return item.bytes && *item.bytes < previewFloor; });
    sortBySize(items);
    return items;
}

} // namespace

std::vector<Item> preview(const std::optional<std::vector<std::string>>& roots,
                          bool userFolderLeave, double timeLimit) {
    return previewWith(roots, userFolderLeave, timeLimit, runningNames());
}

// The configured project roots, when present, replace the default roots.
std::vector<Item> preview(const BrennConfig& config, bool userFolderLeave, double timeLimit) {
    return preview(config.projectRoots, userFolderLeave, timeLimit);
}

// Failures and refused secrets go into errors instead of stopping the removal. For contents and
// delete the keep callback lets the platform removal refuse any secret file it is offered; trash
// checks only the given path. Command and admin items are not touched here.
void removePath(const std::string& path, Removal removal, ErrorLines& errors) {
    auto report = [&](const std::string& failed, int code) {
        errors.add(failed + ": " + platform::errorText(code));
    };
    platform::RemovalOptions options;
    options.keep = [&](const std::string& item) {
        if (!isKeptSecret(item)) return false;
        errors.add(item + ": refused (secret file)");
        return true;
    };
    switch (removal) {
    case Removal::contents:
        platform::removeContents(path, report, options);
        break;
    case Removal::delete_:
        platform::removeItem(path, report, options);
        break;
    case Removal::trash:
        if (isKeptSecret(path)) {
            errors.add(path + ": refused (secret file)");
        } else if (auto result = platform::moveToTrash(path); !result.trashed) {
            report(path, result.code);
        }
        break;
    case Removal::command:
    case Removal::admin:
        break;
    }
}

// Rebuilds a fresh preview with a 60-second measuring limit, so only ids that still qualify at
// this moment are acted on, with the running programs read now.
Result run(const std::vector<std::string>& ids, const std::string& actor, const std::string& reason,
           const BrennConfig& config, bool log, bool allowAdmin, const RunHooks& hooks) {
    std::set<std::string> wanted(ids.begin(), ids.end());
    const fs::path store = hooks.store.empty() ? BrennStore::folder() : hooks.store;
    // The owner's leave is read from the store, so a run reaches into Desktop, Documents or
    // Downloads only when it was granted there.
    bool leave = BrennStore::cleanupUserFoldersEnabled(store);
    auto items = previewWith(config.projectRoots, leave, 60,
                             hooks.runningNames ? hooks.runningNames() : runningNames());
    if (hooks.afterPreview) hooks.afterPreview();
    std::vector<const Item*> chosen;
    for (const auto& item : items)
        if (wanted.contains(item.id)) chosen.push_back(&item);
    Result result;
    // Asked ids with no current item, such as one now under 20 MiB, are reported as "nothing to
    // clean"; a repeated id counts once, since the ids went into a set.
    for (const auto& id : wanted)
        if (std::none_of(chosen.begin(), chosen.end(),
                         [&](const Item* item) { return item->id == id; }))
            result.skipped[id] = "nothing to clean";
    std::int64_t before = freeSpace();
    for (const Item* item : chosen) {
        // An item whose busy program is running is skipped with the preview's own message.
        if (item->skipped) {
            result.skipped[item->id] = *item->skipped;
            continue;
        }
        // Admin items need allowAdmin; otherwise the message ends with the item's terminal
        // command, or with nothing when it has none.
        if (item->removal == Removal::admin && !allowAdmin) {
            result.skipped[item->id] = "needs the administrator password on the Mac (Clean up "
                                       "window); or in Terminal: " +
                                       item->command.value_or("");
            continue;
        }
        ErrorLines lines;
        // Items that removeSystemItem handles take its error lines; for the rest each path is
        // checked again with isRemovablePath, since the disk may have changed after the preview
        // (afterPreview lets tests change it).
        if (auto special = removeSystemItem(*item)) {
            lines = std::move(*special);
        } else {
            for (const auto& path : item->paths) {
                if (!isRemovablePath(path)) {
                    lines.add(path + ": refused (outside home or a link)");
                    continue;
                }
                removePath(path, item->removal, lines);
            }
            // The unavailable simulators are also deleted through simctl after their folders; a
            // failure line from the tool joins the item's errors.
            if (item->removal == Removal::command && item->id == "unavailable-simulators") {
                const auto& tools = Tools::current();
                if (auto failure = runTool(tools.xcrun, {"simctl", "delete", "unavailable"},
                                           nullptr, {}, tools.timeLimit))
                    lines.add(*failure);
            }
        }
        // An item counts as cleaned even when some of its paths failed; only its first five error
        // lines reach the result, while the log line counts all of them.
        result.cleaned.push_back(item->id);
        result.errors.insert(result.errors.end(), lines.first.begin(), lines.first.end());
        if (log) {
            BrennStore::Action action;
            action.date = Clock::system().now();
            action.actor = actor;
            action.kind = "cleanup";
            action.pid = 0;
            action.name = item->title;
            action.detail = logDetail(*item, lines.count, reason);
            BrennStore::appendAction(action, store);
        }
    }
    std::int64_t after = freeSpace();
    // A gain in free space under one byte, including a drop caused by other writers during the
    // run, is reported as 0.
    result.freedBytes = after - before < 1 ? 0 : after - before;
    return result;
}

} // namespace ulmar::Cleanup
