/*
 * Removes a listed program bundle and the leftovers the user chose, either by moving them to the
 * Trash or by deleting them, and keeps failures for a later retry. run lists the programs and
 * finds the leftovers again itself, so stale paths from the caller are not removed. It removes the
 * bundle first and stops if that fails, then each chosen leftover that still passes
 * isRemovableLeftover, and optionally appends one summary line to the action log. Protected,
 * permission and other failures can be saved to a JSON file in the store folder, read back, and
 * passed to retry, which checks each path again before removing it. A Remover returns true when it
 * deleted the item outright rather than only trashing it, and it reports failure by throwing
 * RemovalError.
 */
#include "BrennCore/Cleanup/Cleanup.h"
#include "BrennCore/Cleanup/FolderScan.h"
#include "BrennCore/Cleanup/Uninstall.h"

#include "BrennCore/Guard/DiskReport.h"
#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Clock.h"
#include "Platform/Removal.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace ulmar::Uninstall {

namespace fs = std::filesystem;

namespace {

// Joins the parts of a log detail line.
constexpr const char* separator = " \u00B7 ";

// The bundle's file name without its extension: "/Applications/Foo.app" gives "Foo". This is the
// app name recorded on each failure of a run.
std::string displayName(const std::string& appPath) {
    return fs::path(appPath).stem().string();
}

// Permanent removal still goes through the Trash (see deletePermanently). The trash-only remover
// always returns false, so under it nothing is ever counted as deleted.
Remover defaultRemover(bool permanently) {
    if (permanently) return [](const std::string& path) { return deletePermanently(path); };
    return [](const std::string& path) {
        moveToTrash(path);
        return false;
    };
}

// An empty path selects the default store folder, so callers may pass an empty path and get the
// usual location.
fs::path storeOr(const fs::path& store) {
    return store.empty() ? BrennStore::folder() : store;
}

void logAction(const std::string& actor, const std::string& name, const std::string& detail,
               const fs::path& store) {
    BrennStore::Action action;
    action.date = Clock::system().now();
    action.actor = actor;
    action.kind = "uninstall";
    action.pid = 0;
    action.name = name;
    action.detail = detail;
    BrennStore::appendAction(action, storeOr(store));
}

// True only when the folder can be opened for listing; its entries are not read.
bool canList(const std::string& folder) {
    DIR* listing = opendir(folder.c_str());
    if (!listing) return false;
    closedir(listing);
    return true;
}

} // namespace

std::string moveToTrash(const std::string& path) {
    auto result = platform::moveToTrash(path);
    if (result.trashed) return result.trashed->string();
    // On failure the platform's text for the error code becomes the message of the thrown
    // RemovalError.
    std::string description = platform::errorText(result.code);
    // No file manager takes over a program the Trash refused: the same failure, as its own.
    if (path.ends_with(".app")) throw RemovalError("UlmarBrenn", 1, description);
    throw RemovalError("POSIX", result.code, description);
}

// The item is trashed first, so removeItem deletes the trashed copy; if trashing throws, nothing
// is deleted. If removeItem fails, the item stays in the Trash and false is returned. Only after a
// successful removal is the trash info file dropped, and errors from that are ignored.
bool deletePermanently(const std::string& path) {
    std::string trashed = moveToTrash(path);
    bool removed = platform::removeItem(trashed, nullptr);
    if (removed) {
        std::error_code ignored;
        fs::remove(platform::trashInfoFile(trashed), ignored);
    }
    return removed;
}

// Only POSIX EACCES or EPERM count as permission problems, and among those, paths inside Library
// Containers or Group Containers count as protected. Any other domain, such as the refused-".app"
// error thrown above, maps to other.
Failure::Kind failureKind(const RemovalError& error, const std::string& path) {
    int posix = error.domain == "POSIX" ? error.code : 0;
    bool permission = posix == EACCES || posix == EPERM;
    if (!permission) return Failure::Kind::other;
    if (path.find("/Library/Containers/") != std::string::npos ||
        path.find("/Library/Group Containers/") != std::string::npos)
        return Failure::Kind::protected_;
    return Failure::Kind::permission;
}

std::string sizeText(std::int64_t bytes) {
    // Below 1073741824 bytes the size is shown in whole megabytes rounded down: 5000000 bytes
    // gives "4 MB". From 1 GiB on, Cleanup::gigabytes formats it.
    if (bytes < 1073741824) return std::to_string(bytes / 1048576) + " MB";
    return Cleanup::gigabytes(bytes);
}

Result run(const std::string& appPath, const std::vector<std::string>& leftovers,
           const std::string& actor, const std::string& reason, bool permanently,
           const std::string& home, const std::vector<std::string>& roots, bool log,
           const Remover& given, const fs::path& store) {
    Result result;
    Remover remover = given ? given : defaultRemover(permanently);
    std::string name = displayName(appPath);
    // appPath must be one of the programs listed now. Otherwise the call is reported and returns
    // with nothing removed and no log entry.
    auto apps = listApps(false, home, roots, 20);
    auto app = std::find_if(apps.begin(), apps.end(),
                            [&](const App& candidate) { return candidate.path == appPath; });
    if (app == apps.end()) {
        result.errors.push_back(appPath + ": " + notOffered);
        return result;
    }
    // A running program is refused before anything is touched.
    if (app->running) {
        result.errors.push_back(app->name + isRunningText);
        return result;
    }
    // Leftovers are found again now. Duplicates among the chosen paths collapse in the set. A
    // chosen path that is no longer found is reported as gone and never removed, so only paths
    // that are both chosen and currently found are removed.
    auto fresh = findLeftovers(*app, apps, true, home, 60);
    std::set<std::string> chosen(leftovers.begin(), leftovers.end());
    std::set<std::string> freshPaths;
    for (const auto& leftover : fresh)
        freshPaths.insert(leftover.path);
    for (const auto& path : chosen)
        if (!freshPaths.contains(path)) {
            result.errors.push_back(path + ": " + notFoundAgain);
            result.failures.push_back({path, notFoundAgain, Failure::Kind::gone, name});
        }
    // The size is taken before removal, while the bundle still exists. fillSizes works on a
    // vector, hence the one-element copy.
    std::vector<App> one{*app};
    fillSizes(one, 60);
    // The bundle goes first. If it fails, the leftovers stay untouched and the early return also
    // skips the log entry.
    try {
        bool deleted = remover(app->path);
        // trashed holds every item removed in either way; deleted holds the subset removed
        // outright.
        result.trashed.push_back(app->path);
        if (deleted) result.deleted.push_back(app->path);
        // The run's byte count starts from the bundle's size, or 0 when fillSizes found none.
        result.bytes = one[0].bytes.value_or(0);
    } catch (const RemovalError& error) {
        result.errors.push_back(app->path + ": " + error.what());
        result.failures.push_back({app->path, error.what(), failureKind(error, app->path), name});
        return result;
    }
    for (const auto& leftover : fresh) {
        if (!chosen.contains(leftover.path)) continue;
        // Each leftover is checked once more here. A refused one is recorded with kind refused,
        // which saveLeftoverFailures drops.
        if (!isRemovableLeftover(leftover.path, home)) {
            result.errors.push_back(leftover.path + ": " + refusedText);
            result.failures.push_back({leftover.path, refusedText, Failure::Kind::refused, name});
            continue;
        }
        try {
            bool deleted = remover(leftover.path);
            result.trashed.push_back(leftover.path);
            if (deleted) result.deleted.push_back(leftover.path);
            result.bytes += leftover.bytes.value_or(0);
        } catch (const RemovalError& error) {
            result.errors.push_back(leftover.path + ": " + error.what());
            result.failures.push_back(
                {leftover.path, error.what(), failureKind(error, leftover.path), name});
        }
    }
    if (log) {
        // Example: three items removed, one of them deleted, two errors and reason "unused" gives
        // "12 MB · 1 deleted, 2 to the Trash · 2 error(s) · unused". The error count includes the
        // gone and refused entries.
        std::string detail = sizeText(result.bytes);
        if (!result.deleted.empty())
            detail += separator + std::to_string(result.deleted.size()) + " deleted, " +
                      std::to_string(result.trashed.size() - result.deleted.size()) +
                      " to the Trash";
        else
            detail += separator + std::to_string(result.trashed.size()) + " item(s) to the Trash";
        if (!result.errors.empty())
            detail += separator + std::to_string(result.errors.size()) + " error(s)";
        if (!reason.empty()) detail += separator + reason;
        logAction(actor, app->name, detail, store);
    }
    return result;
}

// ---- Kept failures and retries ----

fs::path leftoverFailuresFile(const fs::path& store) {
    return storeOr(store) / "uninstall-leftovers.json";
}

// When readJSON yields nothing, the result is an empty list. Entries whose path no longer exists
// are dropped, so items removed in the meantime do not come back.
std::vector<Failure> readLeftoverFailures(const fs::path& store) {
    auto failures = BrennStore::readJSON<std::vector<Failure>>(leftoverFailuresFile(store));
    if (!failures) return {};
    std::vector<Failure> present;
    for (auto& failure : *failures)
        if (Cleanup::exists(failure.path)) present.push_back(std::move(failure));
    return present;
}

// Only protected, permission and other failures are kept; gone and refused ones are dropped. When
// none remain, the file is removed instead of being written empty.
void saveLeftoverFailures(const std::vector<Failure>& failures, const fs::path& store) {
    std::vector<Failure> kept;
    for (const auto& failure : failures)
        if (failure.kind == Failure::Kind::protected_ ||
            failure.kind == Failure::Kind::permission || failure.kind == Failure::Kind::other)
            kept.push_back(failure);
    if (kept.empty()) {
        std::error_code ignored;
        fs::remove(leftoverFailuresFile(store), ignored);
        return;
    }
    BrennStore::writeJSON(kept, leftoverFailuresFile(store));
}

// Failures of any kind other than protected are always ready. A protected folder that cannot be
// listed is not ready. One that can be listed is ready when it has no "Data" entry, or when its
// Data folder can be listed too.
bool isReadyToRetry(const Failure& failure) {
    if (failure.kind != Failure::Kind::protected_) return true;
    DIR* listing = opendir(failure.path.c_str());
    if (!listing) return false;
    bool hasData = false;
    while (dirent* entry = readdir(listing))
        if (std::string_view(entry->d_name) == "Data") {
            hasData = true;
            break;
        }
    closedir(listing);
    return !hasData || canList(failure.path + "/Data");
}

namespace {

/// A program bundle that a retry may remove: written plainly (no ".", "..", repeated slash or
/// link on the way) in a program folder, and one of the programs the uninstaller lists.
bool isListedProgram(const std::string& path, const std::string& home) {
    if (!path.ends_with(".app")) return false;
    bool inRoot = false;
    for (const auto& root : defaultRoots()) {
        // A "~" root is expanded with home: "~/Applications" with home "/Users/a" gives
        // "/Users/a/Applications". The trailing "/" keeps a sibling folder that shares the prefix
        // from counting.
        std::string expanded = root.starts_with('~') ? home + root.substr(1) : root;
        if (path.starts_with(expanded + "/")) inRoot = true;
    }
    if (!inRoot || Cleanup::standardized(path) != path) return false;
    for (const auto& component : fs::path(path))
        if (component == "." || component == "..") return false;
    std::error_code error;
    // weakly_canonical resolves links, so any difference from the written path, or any error,
    // rejects it.
    if (fs::weakly_canonical(path, error).string() != path || error) return false;
    auto apps = listApps(false, home, defaultRoots(), 20);
    return std::any_of(apps.begin(), apps.end(), [&](const App& app) { return app.path == path; });
}

} // namespace

// Each path is checked again before removal. A path that no longer exists (lstat fails) is skipped
// without an error. Anything that is neither a listed program nor a removable leftover is refused.
Result retry(const std::vector<Failure>& failures, bool permanently, const std::string& home,
             bool log, const Remover& given, const fs::path& store) {
    Result result;
    Remover remover = given ? given : defaultRemover(permanently);
    for (const auto& failure : failures) {
        const std::string& path = failure.path;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) continue;
        if (!isListedProgram(path, home) && !isRemovableLeftover(path, home)) {
            result.errors.push_back(path + ": refused");
            result.failures.push_back({path, refusedText, Failure::Kind::refused, failure.app});
            continue;
        }
        // The size is measured before removal; when the measure fails it counts as 0 bytes.
        auto kilobytes = DiskReport::measureKilobytes(path, 30);
        std::int64_t bytes = kilobytes ? *kilobytes * 1024 : 0;
        try {
            bool deleted = remover(path);
            result.trashed.push_back(path);
            if (deleted) result.deleted.push_back(path);
            result.bytes += bytes;
        } catch (const RemovalError& error) {
            result.errors.push_back(path + ": " + error.what());
            result.failures.push_back({path, error.what(), failureKind(error, path), failure.app});
        }
    }
    // Nothing is logged unless something was removed. The name joins the distinct app names of all
    // given failures in set order: "Foo" and "Bar" give "Bar, Foo".
    if (log && !result.trashed.empty()) {
        std::set<std::string> names;
        for (const auto& failure : failures)
            names.insert(failure.app);
        std::string name;
        for (const auto& app : names)
            name += (name.empty() ? "" : ", ") + app;
        // The size here is always shown in whole megabytes rounded down, even above 1 GiB, unlike
        // sizeText.
        std::string detail = std::to_string(result.bytes / 1048576) + " MB" + separator;
        if (!result.deleted.empty())
            detail += std::to_string(result.deleted.size()) + " deleted, " +
                      std::to_string(result.trashed.size() - result.deleted.size()) +
                      " to the Trash";
        else
            detail += std::to_string(result.trashed.size()) + " item(s) to the Trash";
        detail += std::string(separator) + "retry";
        if (!result.errors.empty())
            detail += separator + std::to_string(result.errors.size()) + " error(s)";
        logAction("owner", name, detail, store);
    }
    return result;
}

} // namespace ulmar::Uninstall
