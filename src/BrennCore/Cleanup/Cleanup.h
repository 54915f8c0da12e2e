#pragma once

// The cleanup service: what a preview lists and a run returns, the catalogue of developer
// caches, the guards every removal passes, the tool runner, the system targets, the preview and
// the run.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ulmar {
struct BrennConfig;
namespace Uninstall {
struct App;
}
} // namespace ulmar

namespace ulmar::Cleanup {

/// How an item is removed.
enum class Removal { contents, delete_, trash, command, admin };
[[maybe_unused]] inline constexpr auto enumTable(Removal) {
    return std::array{std::pair<Removal, std::string_view>{Removal::contents, "contents"},
                      std::pair<Removal, std::string_view>{Removal::delete_, "delete"},
                      std::pair<Removal, std::string_view>{Removal::trash, "trash"},
                      std::pair<Removal, std::string_view>{Removal::command, "command"},
                      std::pair<Removal, std::string_view>{Removal::admin, "admin"}};
}

/// One line of a preview.
struct Item {
    std::string id;
    std::string title;
    std::string titleRu;
    std::vector<std::string> paths; ///< absolute; for "old-simulator-runtimes" runtime labels
    std::optional<std::int64_t> bytes;
    Removal removal = Removal::contents;
    std::string after;
    std::string afterRu;
    bool recommended = false;
    std::optional<std::string> skipped; ///< a busy program's name followed by " is running"
    std::optional<std::string> skippedRu;
    std::optional<std::string> command; ///< what a person could run in a terminal
    ULMAR_RECORD(Item, id, title, titleRu, paths, bytes, removal, after, afterRu, recommended,
                 skipped, skippedRu, command)
};

/// The outcome of a run.
struct Result {
    std::vector<std::string> cleaned;
    std::map<std::string, std::string> skipped;
    std::int64_t freedBytes = 0;
    std::vector<std::string> errors; ///< at most five per item
    ULMAR_RECORD(Result, cleaned, skipped, freedBytes, errors)
};

/// One entry of the catalogue, or a target made on the fly (with no folders).
struct Target {
    std::string id;
    std::string title;
    std::string titleRu;
    std::vector<std::string> folders; ///< may begin with "~"
    Removal removal = Removal::contents;
    std::string after;
    std::string afterRu;
    bool recommended = false;
    std::set<std::string> busy; ///< process names that make the item wait
};

// ---- Catalogue and guards ----

/// The eleven developer caches, in catalogue order; made once.
const std::vector<Target>& targets();
const std::vector<std::string>& targetIDs();
/// The ids of the items the preview makes without a catalogue target.
const std::vector<std::string>& extraItemIDs();
/// The ten system item ids, in the order they are built.
const std::vector<std::string>& systemItemIDs();
/// Desktop, Documents and Downloads, expanded: cleanup works there only with the owner's leave.
std::vector<std::string> userFolders();

/// The build tools and simulator programs, the busy sets that recur.
const std::set<std::string>& buildTools();
const std::set<std::string>& simulatorPrograms();

/// A leading "~" becomes the home folder; no slash is required after it.
std::string expandTilde(const std::string& path);
/// A catalogue folder text made concrete: "~/Library/Caches/<name>" is the user's cache folder
/// ($XDG_CACHE_HOME) here; anything else is `expandTilde`.
std::string expandFolder(const std::string& folder);
/// The path with ".", ".." and repeated or trailing slashes taken out ("~" expanded).
std::string standardized(const std::string& path);
/// Inside the home folder, not a one-character name right under it, and reached through no
/// symbolic link.
bool isRemovablePath(const std::string& path);
/// The path is one of the user folders or inside one (compared as given).
bool isInUserFolder(const std::string& path);
/// Names of all running processes.
std::set<std::string> runningNames();

Item makeItem(const Target& target, std::vector<std::string> paths,
              const std::set<std::string>& running);
/// Largest first, stable, a missing size counting as 0.
void sortBySize(std::vector<Item>& items);

/// Whether a cleanup must keep the file: a secret by its path relative to the home folder, or
/// the Hugging Face login.
bool isKeptSecret(const std::string& path);

// ---- Tool runner ----

inline constexpr double toolTimeLimit = 120;
inline constexpr std::size_t toolOutputLimit = 16u << 20;

/// Runs an outside program at an absolute path with standard error dropped, within the time
/// limit (its whole process group is stopped at the end). Nothing on success, else one English
/// line: "<path> did not start", "<path> <args> failed (<status>)", "<path> <args> timed out",
/// or "<path> <args> failed (output over 16 MiB)". `output` receives standard output only on
/// an ended run.
std::optional<std::string> runTool(const std::string& path,
                                   const std::vector<std::string>& arguments,
                                   std::string* output = nullptr,
                                   const std::map<std::string, std::string>& environment = {},
                                   double timeLimit = toolTimeLimit);

/// Where the cleanup finds its outside programs; tests point them at fakes.
struct Tools {
    std::string xcrun = "/usr/bin/xcrun";
    std::string osascript = "/usr/bin/osascript";
    std::vector<std::string> brew = {"/opt/homebrew/bin/brew", "/usr/local/bin/brew",
                                     "/home/linuxbrew/.linuxbrew/bin/brew"};
    double timeLimit = toolTimeLimit;
    static Tools& current();
};

// ---- Simulator runtimes and downloaded images (absent here unless xcrun is) ----

struct RuntimeInfo {
    std::string id;
    std::string runtime;
    std::string platform;
    std::string version;
    std::int64_t bytes = 0;
    std::optional<Date> used;
    bool deletable = false;
    bool operator==(const RuntimeInfo&) const = default;
};

struct Runtime {
    std::string id;
    std::string label;
    std::int64_t bytes = 0;
};

std::vector<Runtime> oldRuntimes(Date now);
std::vector<Runtime> selectOldRuntimes(const std::vector<RuntimeInfo>& runtimes,
                                       const std::set<std::string>& inUse, Date now);
std::vector<std::string> deleteRuntimes(const std::vector<std::string>& labels);
inline constexpr const char* assetRoot = "/System/Library/AssetsV2";
/// Both image items, when the asset folder and the simulator tool are there; none here.
std::vector<Item> simulatorImageItems(const std::set<std::string>& running, Date now,
                                      const std::string& root);
bool isDownloadedImagePath(const std::string& path, const std::string& root);
std::string terminalRemoveCommand(const std::vector<std::string>& paths);
std::vector<std::string> removeDownloadedImages(const std::vector<std::string>& paths);
std::vector<std::string> unavailableSimulatorFolders();

// ---- Old versions ----

/// The numbers of the first version ("1.2", "v2.1.3") in the text, or nothing.
std::optional<std::vector<std::int64_t>> versionNumbers(const std::string& text);
bool isNewerVersion(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);
std::vector<std::string> oldDeviceSupport();
std::vector<std::string> oldAppVersions(bool userFolders,
                                        const std::vector<std::string>& processPaths);
std::map<std::string, std::vector<Uninstall::App>>
groupAppsByBundleID(const std::vector<Uninstall::App>& apps);
std::vector<std::string> trashOldAppCopies(const std::vector<std::string>& paths);
std::vector<std::string> oldToolVersions(const std::vector<std::string>& processPaths);

// ---- System targets ----

std::vector<Item> systemItems(const std::set<std::string>& running,
                              const std::vector<std::string>& processPaths, bool userFolders,
                              Date now);
/// Executable paths of this user's processes.
std::vector<std::string> userProcessPaths();
/// The user's own temporary folder: $TMPDIR resolved, when it is a folder of this user with
/// mode 0700 (never a shared /tmp); else nothing.
std::optional<std::string> privateTemporaryFolder();
std::vector<std::string> oldTempFiles(Date now, const std::vector<std::string>& processPaths);
std::vector<std::string> oldLogs(Date now);
std::vector<std::string> partialDownloads(Date now);
Date newestModification(const std::string& path, int depth);
std::optional<std::string> brewPath();
/// The paths and the estimate in bytes of Homebrew's dry run, or nothing.
std::optional<std::pair<std::vector<std::string>, std::int64_t>> brewCleanupPreview();
/// The same reading of a dry run's output (exposed for tests).
std::optional<std::pair<std::vector<std::string>, std::int64_t>>
parseBrewDryRun(const std::string& output);
/// An item's error lines: the first five kept, all counted.
struct ErrorLines {
    static constexpr std::size_t kept = 5;
    std::vector<std::string> first;
    std::size_t count = 0;
    void add(std::string line);
    void add(const std::vector<std::string>& lines);
};

/// Nothing when the run removes the item's paths itself, else the item's error lines.
std::optional<ErrorLines> removeSystemItem(const Item& item);
/// Removes one path (`contents` keeps the folder), never a secret file and never through a
/// link; failures go into `errors` as "<path>: <reason>".
void removePath(const std::string& path, Removal removal, ErrorLines& errors);

// ---- Preview and run ----

std::vector<std::string> oldInstallers(Date now);
std::vector<std::string> projectBuildFolders(const std::vector<std::string>& roots, Date now);
Date latestChange(const std::string& folder);
void measure(std::vector<Item>& items, double timeLimit);
inline constexpr std::int64_t previewFloor = 20971520;

std::vector<Item> preview(const std::optional<std::vector<std::string>>& roots, bool userFolders,
                          double timeLimit);
std::vector<Item> preview(const BrennConfig& config, bool userFolders, double timeLimit);

/// Free space on the home folder's file system, in bytes; 0 when it cannot be read.
std::int64_t freeSpace();
/// "%.1f GB" of bytes, written without the process locale.
std::string gigabytes(std::int64_t bytes);

struct RunHooks {
    /// Called after the preview and before anything is removed (tests change the disk here).
    std::function<void()> afterPreview;
    /// The data folder (the owner's leave, the action log); empty means the family's own.
    std::filesystem::path store;
    /// The names of the running programs; empty means `runningNames()`.
    std::function<std::set<std::string>()> runningNames;
};

Result run(const std::vector<std::string>& ids, const std::string& actor, const std::string& reason,
           const BrennConfig& config, bool log, bool allowAdmin, const RunHooks& hooks = {});

} // namespace ulmar::Cleanup

ULMAR_CODING_EXTERN(ulmar::Cleanup::Item)
ULMAR_CODING_EXTERN(ulmar::Cleanup::Result)
