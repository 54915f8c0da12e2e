#pragma once

#include "BrennCore/Store/ModuleApp.h"
#include "Platform/Workspace.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmar {

/// What the panel knows of the family's companion program: whether it is installed or runs,
/// whether it answers the panel's requests and its version; and the daily look at the family's
/// update feeds. The installed-program look-ups and the feed check are handed in.
class CompanionLookup {
public:
    /// An installed copy of a family program.
    struct Installed {
        std::filesystem::path path;
        std::string version;
        std::string build;
    };
    /// What a companion bundle declares.
    struct ModuleRequests {
        std::int64_t requests = 0;
        std::string version;
    };
    /// A newer release in a program's feed.
    struct Release {
        std::string version, build, url, sha256;
    };
    /// One family program with a newer release.
    struct Update {
        std::string name;
        std::string version;
        bool operator==(const Update&) const = default;
    };

    struct Services {
        platform::Workspace& workspace;
        /// The folders searched for installed programs, in order.
        std::function<std::vector<std::filesystem::path>()> programFolders;
        /// The installed copy of a product in the folders (by its name, then its former name,
        /// only a bundle with its identifier), or nothing.
        std::function<std::optional<Installed>(const SelfUpdate::Product&,
                                               const std::vector<std::filesystem::path>&)>
            findInstalled;
        /// A bundle's module-request integer and version, only for the companion's bundle.
        std::function<std::optional<ModuleRequests>(const std::filesystem::path& bundle)>
            readModuleRequests;
        /// The feed's release when newer than the installed version and build; nothing when not
        /// newer; throws when the feed cannot be fetched or read.
        std::function<std::optional<Release>(const SelfUpdate::Product&, const std::string& version,
                                             const std::string& build)>
            checkFeed;
        /// The bundle a running process belongs to, or nothing.
        std::function<std::optional<std::filesystem::path>(pid_t)> bundleOfProcess;
    };

    explicit CompanionLookup(Services services) : s_(std::move(services)) {}

    /// The companion runs, or the desktop knows an application with its identifier. Cheap.
    bool findVesko() const;
    /// The companion's module-request integer (low 32 bits) and version; (0, "") when no copy
    /// is found.
    std::pair<std::uint32_t, std::string> readVesko() const;
    /// The family programs with a newer release, in product order; a feed that fails is
    /// skipped; a program that is not installed is never asked for.
    std::vector<Update> checkUpdates() const;

    /// Whether the companion answers module commands.
    static bool talks(bool installed, std::uint32_t requests) {
        return installed && (requests & 1u) != 0;
    }
    /// The facts the panel settings ask for at start.
    RevurSettings::Companion settingsFacts() const;

    /// The ".app" folder that holds an executable, if any.
    static std::optional<std::filesystem::path> bundleOf(const std::filesystem::path& executable);

private:
    Services s_;
};

} // namespace ulmar
