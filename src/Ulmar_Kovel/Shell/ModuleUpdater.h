#pragma once

#include "BrennCore/Store/Executor.h"
#include "BrennCore/Store/ModuleApp.h"
#include "Platform/Defaults.h"

#include <QObject>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulmar {

// Not included: moc cannot read the standard <compare> header that Date.h needs.
class Clock;

/// The running program's own version and where it runs from.
struct BundleInfo {
    std::string version = "0"; ///< marketing version, "0" when unknown
    std::string build = "0";
    std::filesystem::path path; ///< the installed program
};

/// Keeps the program itself up to date from the family's feed: a daily automatic check while
/// the user allows it, a check on request, and the install with a relaunch.
class ModuleUpdater final : public QObject {
    Q_OBJECT
public:
    /// One offered release.
    struct Release {
        std::string version;
        std::string build;
        std::string url;
        std::string sha256;
        bool operator==(const Release&) const = default;
    };

    /// The self-update's steps. Each blocks and runs off the main thread; a failure throws,
    /// and the exception's text is what the user reads.
    struct Steps {
        /// The feed's release when it is newer than the version and build given.
        std::function<std::optional<Release>(const SelfUpdate::Product&, const std::string& version,
                                             const std::string& build)>
            check;
        /// Downloads and verifies the release; the new bundle.
        std::function<std::filesystem::path(const Release&, const SelfUpdate::Product&)> download;
        /// Starts the swap that waits for the process to end.
        std::function<void(const std::filesystem::path& installed,
                           const std::filesystem::path& fresh, pid_t pid, bool relaunch,
                           const SelfUpdate::Product&)>
            swapAndRelaunch;
    };

    struct Services {
        platform::Defaults& standard;
        const Clock& clock;
        Executor& main;
        Executor& background;
        Steps steps;
        BundleInfo bundle;
        /// Folders from which an installed copy runs; only such a copy is replaced.
        std::vector<std::filesystem::path> programFolders;
        /// The row whose product is updated (the delegate's current one).
        std::function<ModuleApp()> module;
        /// Ends the program so the swap can run.
        std::function<void()> terminate;
        pid_t pid = 0;
    };

    static constexpr const char* autoCheckKey = "autoCheckUpdates";
    static constexpr const char* checkedAtKey = "updatesCheckedAt";
    static constexpr double checkInterval = 86400;

    explicit ModuleUpdater(Services services, QObject* parent = nullptr);

    const BundleInfo& bundle() const { return s_.bundle; }
    const std::optional<Release>& available() const { return available_; }
    bool busy() const { return busy_; }
    bool checking() const { return checking_; }
    const std::optional<QString>& error() const { return error_; }
    bool upToDate() const { return upToDate_; }
    /// The user allows the daily automatic check.
    bool autoCheck() const { return auto_; }
    void setAutoCheck(bool on);

    /// Starts a quiet check when the last one began more than a day ago.
    void checkIfDue();
    /// A quiet check leaves `error` as it is when it fails.
    void check(bool quietly);
    void install();

signals:
    /// Any published field changed.
    void changed();

private:
    bool isInstalledCopy() const;
    void failInstall(const std::string& description);
    void finishInstall(const std::filesystem::path& fresh, const std::string* failure,
                       const SelfUpdate::Product& product);

    Services s_;
    std::optional<Release> available_;
    bool busy_ = false;
    bool checking_ = false;
    std::optional<QString> error_;
    bool upToDate_ = false;
    bool auto_ = true;
};

} // namespace ulmar
