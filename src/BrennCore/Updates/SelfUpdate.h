#pragma once

// Self-update of the family's programs from their own feed: check the feed, download and verify
// the disk image, copy the program out of it, check the copy and hand over to a script that
// swaps the bundles once the program has quit.

#include "BrennCore/Store/ModuleApp.h"
#include "BrennCore/Store/Record.h"
#include "BrennCore/Updates/Fetch.h"
#include "Platform/CodeSigning.h"
#include "Platform/Http.h"
#include "Platform/ProgramRunner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ulmar::SelfUpdate {

/// One offered release.
struct Release {
    std::string version; ///< compared with the installed CFBundleShortVersionString
    std::string build;   ///< compared with the installed CFBundleVersion
    std::string url;     ///< https address of the disk image, as written in the feed
    std::string sha256;  ///< 64 lower-case hexadecimal digits
    ULMAR_RECORD(Release, version, build, url, sha256)

    /// The build is newer than the installed build, or the version newer than the installed one.
    bool isNewer(const std::string& thanVersion, const std::string& build) const;
};

enum class Step { downloading, verifying, ready };

/// An update error; its description is its short English message.
class Failure : public std::runtime_error {
public:
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

/// An installed copy of a family program.
struct Installed {
    std::string path;
    std::string version; ///< "0" when missing
    std::string build;   ///< "0" when missing
    bool operator==(const Installed&) const = default;
};

inline constexpr const char* moduleRequestsKey = "UlmarModuleRequests";
inline constexpr std::int64_t moduleRequestsLevel = 2;

/// What the self-update reaches outside the process; tests redirect every part.
struct Environment {
    platform::HttpClient* http = &platform::HttpClient::shared();
    const platform::CodeSigning* signing = &platform::CodeSigning::shared();
    /// Holds the products' cache folders ("UlmarBrenn" in the user's caches folder).
    std::filesystem::path cacheRoot;
    std::string hdiutil = "/usr/bin/hdiutil";
    std::string ditto = "/usr/bin/ditto";
    std::string spctl = "/usr/sbin/spctl";
    std::string shell = "/bin/sh";
    /// Environment changes for the tools and the swap and rename scripts.
    std::vector<std::pair<std::string, std::optional<std::string>>> toolEnvironment;
    /// The only host of feeds and disk images.
    std::string updateHost = std::string(SelfUpdate::updateHost);
    /// The maker's team identifier in the code requirement.
    std::string teamID = "QORDA7KV42";
    double toolTimeLimit = 600;

    static const Environment& standard();
};

/// The release a feed document offers, or nothing (see the feed's rules).
std::optional<Release> parseFeed(std::string_view bytes,
                                 std::string_view host = SelfUpdate::updateHost);

/// Reads the product's feed with `fetch` and answers the release when it is newer than the
/// installed version and build. Throws what fetch throws, and URLError(cannotParseResponse)
/// when the feed offers nothing readable.
std::optional<Release> check(const Product& product, const std::string& version,
                             const std::string& build,
                             const AppUpdates::Fetch& fetch = AppUpdates::defaultFetch(),
                             std::string_view host = SelfUpdate::updateHost);

/// The product's bundle file names: its name + ".app", then its former name + ".app".
std::vector<std::string> bundleNames(const Product& product);

/// The first copy of the product in the folders (current name first) whose identifier matches.
std::optional<Installed> findInstalled(const Product& product,
                                       const std::vector<std::filesystem::path>& folders);

/// The companion's version and whether it serves module commands; nothing when the bundle is
/// not the companion's or unreadable.
std::optional<std::pair<std::string, bool>> readModuleRequests(const std::filesystem::path& bundle);

/// The companion is installed in one of the folders and serves module commands.
bool companionServesModules(const std::vector<std::filesystem::path>& folders);

/// The product's private cache folder.
std::filesystem::path cacheFolder(const Product& product,
                                  const Environment& environment = Environment::standard());

/// Downloads, verifies and unpacks the release; answers the verified new bundle's path. Throws
/// Failure with the step's message, or the platform's error.
std::filesystem::path download(const Release& release, const Product& product,
                               const std::function<void(Step)>& progress,
                               const Environment& environment = Environment::standard());

/// SHA-256 of a file as 64 lower-case hexadecimal digits; throws std::system_error.
std::string sha256(const std::filesystem::path& file);

/// Runs a tool at an absolute path and answers its exit status; −1 when it cannot be started.
int run(const std::string& program, const std::vector<std::string>& arguments,
        const Environment& environment = Environment::standard());

/// Checks the new bundle's identifier, version, code signature and Gatekeeper assessment;
/// throws Failure.
void checkSignature(const std::filesystem::path& bundle, const Release& release,
                    const Product& product,
                    const Environment& environment = Environment::standard());

/// The script that waits for the process, swaps the bundles and opens the program.
std::string swapScript(bool relaunch);

/// Starts the swap script and returns at once; the caller quits next. Throws Failure when the
/// installed bundle's folder is not writable, std::system_error when the shell cannot start.
void swapAndRelaunch(const std::filesystem::path& installed, const std::filesystem::path& fresh,
                     pid_t pid, bool relaunch, const Product& product,
                     const Environment& environment = Environment::standard());

} // namespace ulmar::SelfUpdate

ULMAR_CODING_EXTERN(ulmar::SelfUpdate::Release)
