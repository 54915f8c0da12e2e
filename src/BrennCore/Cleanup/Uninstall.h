#pragma once

// The uninstaller: installed programs, their leftovers in the user's data folders, their
// removal to the Trash, and the failures kept for a later retry.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace ulmar::Uninstall {

/// One installed program as the uninstaller lists it; identified by `path`.
struct App {
    std::string name; ///< the bundle's file name with ".app" removed
    std::string path;
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    std::optional<std::int64_t> bytes;
    std::optional<Date> lastUsed;
    bool running = false;
    ULMAR_RECORD(App, name, path, bundleID, version, bytes, lastUsed, running)
};

/// The program folders: "~/Applications" and "/opt".
const std::vector<std::string>& defaultRoots();
/// Programs never listed and so never removed: the system browser and the family's companion.
/// The disks' advice leaves the same set alone.
const std::set<std::string>& excludedBundleIDs();
inline const std::set<std::string>& protectedBundleIDs() {
    return excludedBundleIDs();
}

std::string homePath();

/// The ".app" bundles one or two levels below each root ("~" stands for `home`), with sizes
/// when asked; larger first, then by name.
std::vector<App> listApps(bool withSizes = false, const std::string& home = homePath(),
                          const std::vector<std::string>& roots = defaultRoots(),
                          double timeLimit = 60);
std::optional<App> readApp(const std::string& bundlePath, const std::set<std::string>& running);
/// Last use is not recorded here: always nothing.
std::optional<Date> lastUsedDate(const std::string& path);
std::set<std::string> runningBundlePaths();
void fillSizes(std::vector<App>& apps, double timeLimit);
std::optional<App> findApp(const std::string& query, const std::vector<App>& apps);
std::vector<std::int32_t> runningPIDs(const std::string& bundlePath);

/// A leftover of a program in the user's data folders.
struct Leftover {
    std::string path;
    std::string folder; ///< the library folder it was found in ("Caches", "Preferences", ...)
    std::optional<std::int64_t> bytes;
    bool byName = false;
    ULMAR_RECORD(Leftover, path, folder, bytes, byName)
};

const std::vector<std::string>& libraryFolders();
const std::vector<std::string>& nameFolders();
/// Where a library folder lives here: "Application Support", "Caches", "Preferences" and
/// "Logs" are the XDG data, cache, config and state folders; the others do not exist.
std::optional<std::string> libraryFolderPath(const std::string& home, const std::string& folder);
std::vector<Leftover> findLeftovers(const App& app, const std::vector<App>& apps, bool withSizes,
                                    const std::string& home, double timeLimit);
/// Application groups come from code signatures, which programs here do not carry: empty.
std::vector<std::string> appGroups(const std::string& bundlePath);
std::optional<std::string> bundleName(const std::string& bundlePath);

struct Failure {
    enum class Kind { protected_, permission, gone, refused, other };
    std::string path;
    std::string reason;
    Kind kind = Kind::other;
    std::string app;
    ULMAR_RECORD(Failure, path, reason, kind, app)
};

[[maybe_unused]] inline constexpr auto enumTable(Failure::Kind) {
    using K = Failure::Kind;
    return std::array{std::pair<K, std::string_view>{K::protected_, "protected"},
                      std::pair<K, std::string_view>{K::permission, "permission"},
                      std::pair<K, std::string_view>{K::gone, "gone"},
                      std::pair<K, std::string_view>{K::refused, "refused"},
                      std::pair<K, std::string_view>{K::other, "other"}};
}

struct Result {
    std::vector<std::string> trashed;
    std::vector<std::string> deleted;
    std::int64_t bytes = 0;
    std::vector<std::string> errors;
    std::vector<Failure> failures;
    ULMAR_RECORD(Result, trashed, deleted, bytes, errors, failures)
};

/// A failed removal: the error's domain ("POSIX" with an errno code, or "UlmarBrenn" for a
/// program the Trash refused) and its English description.
class RemovalError : public std::runtime_error {
public:
    RemovalError(std::string domain, int code, const std::string& description)
        : std::runtime_error(description), domain(std::move(domain)), code(code) {}
    std::string domain;
    int code = 0;
};

inline constexpr const char* notOffered = "not an installed app Ulmar Vesko offers";
inline constexpr const char* isRunningText = " is running: quit it first";
inline constexpr const char* notFoundAgain = "not found again, left alone";
inline constexpr const char* refusedText = "refused (outside home or a link)";

/// Removes one path; true when it is gone for good rather than in the Trash. Throws
/// `RemovalError`.
using Remover = std::function<bool(const std::string& path)>;

/// Moves the path to the Trash; returns the trashed path. A program bundle that cannot go
/// there throws the "UlmarBrenn" error (there is no file manager to hand it to).
std::string moveToTrash(const std::string& path);
/// Moves the path to the Trash and removes the trashed copy; false when the copy stays.
bool deletePermanently(const std::string& path);
Failure::Kind failureKind(const RemovalError& error, const std::string& path);
bool isRemovableLeftover(const std::string& path, const std::string& home);

Result run(const std::string& appPath, const std::vector<std::string>& leftovers,
           const std::string& actor, const std::string& reason, bool permanently,
           const std::string& home = homePath(),
           const std::vector<std::string>& roots = defaultRoots(), bool log = true,
           const Remover& remover = nullptr, const std::filesystem::path& store = {});

/// "512 MB" below 1 GiB, else "%.1f GB".
std::string sizeText(std::int64_t bytes);

// `store` names the data folder; empty means the family's own.
std::filesystem::path leftoverFailuresFile(const std::filesystem::path& store = {});
std::vector<Failure> readLeftoverFailures(const std::filesystem::path& store = {});
void saveLeftoverFailures(const std::vector<Failure>& failures,
                          const std::filesystem::path& store = {});
bool isReadyToRetry(const Failure& failure);
Result retry(const std::vector<Failure>& failures, bool permanently,
             const std::string& home = homePath(), bool log = true,
             const Remover& remover = nullptr, const std::filesystem::path& store = {});

} // namespace ulmar::Uninstall

ULMAR_CODING_EXTERN(ulmar::Uninstall::App)
