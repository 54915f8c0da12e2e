#pragma once

// Update checks of the programs installed here: which programs have a source (the store,
// TestFlight, an appcast feed), up to four checks at once with retried downloads, and the
// report. The source checks are in StoreLookup.h and Appcast.h.

#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/DevWatch/TestFlight.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Executor.h"
#include "BrennCore/Store/Record.h"
#include "BrennCore/Updates/Fetch.h"
#include "BrennCore/Updates/SelfUpdate.h"
#include "BrennCore/Updates/Versions.h"
#include "Platform/Defaults.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmar::AppUpdates {

enum class Source { appStore, sparkle, ulmar, testFlight };
ULMAR_ENUM_TEXT(Source, appStore, sparkle, ulmar, testFlight)

/// One available update; identified by `path`.
struct Update {
    std::string name;
    std::string path;
    std::string installed; ///< as shown to the user
    std::string available; ///< as shown to the user
    Source source = Source::appStore;
    std::optional<std::string> link;
    std::optional<SelfUpdate::Release> release; ///< only on the companion's own entry
    ULMAR_RECORD(Update, name, path, installed, available, source, link, release)

    const std::string& id() const { return path; }
};

/// The result of one check of the installed programs.
struct Report {
    Date date;
    std::vector<Update> updates; ///< by name, localized and case-insensitive
    std::int64_t checked = 0;
    std::int64_t notChecked = 0;
    std::vector<std::string> failed; ///< plain text order, as are the next two
    std::vector<std::string> tooNew;
    std::optional<std::vector<std::string>> testFlight;
    ULMAR_RECORD(Report, date, updates, checked, notChecked, failed, tooNew, testFlight)
};

/// An installed program with a source.
struct Candidate {
    Uninstall::App app;
    std::optional<std::string> build; ///< CFBundleVersion when it is text
    Source source = Source::appStore;
    std::optional<std::string> feed; ///< the appcast address; sparkle only
    bool operator==(const Candidate&) const = default;
};

/// How one candidate's check ended.
struct Outcome {
    enum class Kind { update, failed, tooNew, unchecked, none };
    Kind kind = Kind::none;
    std::optional<Update> update; ///< for `update`
    std::string name;             ///< for failed, tooNew and unchecked

    static Outcome found(Update update) { return {Kind::update, std::move(update), {}}; }
    static Outcome failedFor(const Candidate& c) { return {Kind::failed, {}, c.app.name}; }
    static Outcome tooNewFor(const Candidate& c) { return {Kind::tooNew, {}, c.app.name}; }
    static Outcome uncheckedFor(const Candidate& c) { return {Kind::unchecked, {}, c.app.name}; }
    static Outcome nothing() { return {}; }
    bool operator==(const Outcome&) const = default;
};

/// Addresses the checks use; the hosts are settings.
struct Hosts {
    std::string lookup = "https://itunes.apple.com";   ///< the store's lookup service
    std::string storefront = "https://apps.apple.com"; ///< the store's web pages
    std::string testFlightLinks = TestFlight::defaultLinkHost;
    std::string companionPage = "https://updates.qorda.com/apps/brenn/";
    std::string updateHost = std::string(SelfUpdate::updateHost);

    /// The defaults, each replaced by its text setting when set: "updateLookupAddress",
    /// "updateStorefrontAddress", "testFlightLinkHost", "companionPage", "updateHost".
    static Hosts fromSettings(const platform::Defaults& settings);
};

/// Stops a run: downloads not yet made fail at once, and waits between attempts end at once.
class Cancellation {
public:
    void cancel();
    bool cancelled() const { return cancelled_; }

    /// Calls `resume` after `seconds` on the executor, or at once when cancelled meanwhile.
    void wait(Executor& executor, double seconds, std::function<void()> resume);

    struct Wait;

private:
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    Executor* executor_ = nullptr;
    std::vector<std::weak_ptr<Wait>> waits_; ///< owned by the executor's timers
};

/// What every candidate's check of one run shares.
struct CheckRun {
    std::string country;
    SystemVersion system;
    std::optional<TestFlight::Client> client;
    Fetch fetch = defaultFetch();
    Executor* executor = nullptr; ///< where checks run and waits are timed
    Hosts hosts;
    std::shared_ptr<Cancellation> cancellation = std::make_shared<Cancellation>();
};

/// Waits between the three attempts of one download.
inline constexpr double firstRetryWait = 3;
inline constexpr int attempts = 3;
inline constexpr int concurrentChecks = 4;

/// The candidate of one program, or nothing when it has no source.
std::optional<Candidate> candidate(const Uninstall::App& app);
std::vector<Candidate> candidates(const std::vector<Uninstall::App>& apps);

/// Downloads with up to three attempts, waiting 3 then 6 seconds on the run's executor; calls
/// `done` with the body, or with nothing when every attempt failed or the run was cancelled.
void fetchWithRetries(const std::string& url, const std::shared_ptr<const CheckRun>& run,
                      std::function<void(std::optional<std::string>)> done);

/// Hands the candidate to its source's check; `done` gets the outcome exactly once.
void checkCandidate(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
                    std::function<void(Outcome)> done);

/// The companion's version and build, as the running companion has them.
struct CompanionVersion {
    std::string version;
    std::string build;
    std::string path; ///< the running program's own bundle
};

/// Checks the programs, at most four at once, then the companion's own feed when given, and
/// calls `done` with the report (on the run's executor).
void check(const std::vector<Uninstall::App>& apps,
           const std::optional<CompanionVersion>& companion, CheckRun run, const Clock& clock,
           std::function<void(Report)> done);

/// The same on the shared background pool, waiting for the report.
Report checkAndWait(const std::vector<Uninstall::App>& apps,
                    const std::optional<CompanionVersion>& companion, const std::string& country,
                    SystemVersion system, std::optional<TestFlight::Client> client,
                    Fetch fetch = defaultFetch(), Hosts hosts = {});

/// Sorts the report's lists as the report carries them.
void sortReport(Report& report);

} // namespace ulmar::AppUpdates

ULMAR_CODING_EXTERN(ulmar::AppUpdates::Update)
ULMAR_CODING_EXTERN(ulmar::AppUpdates::Report)
