/*
 * Decides which installed programs can be checked for updates, runs their checks on the run's
 * executor with at most four in flight, and builds a sorted Report once all finish. check() fills
 * a shared CheckState and starts the first checks. Each finish() records its outcome under the
 * state's mutex and starts the next unstarted candidate, and the last one calls assemble(), which
 * also checks the companion's own feed. Downloads go through Attempts, which retries with doubling
 * waits through Cancellation::wait, so cancelling a run ends pending waits early and makes later
 * attempts fail at once.
 */
#include "BrennCore/Updates/AppUpdates.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Store/WorkQueues.h"
#include "BrennCore/Updates/Appcast.h"
#include "BrennCore/Updates/StoreLookup.h"
#include "Platform/Text.h"
#include "Platform/WebURL.h"

#include <algorithm>
#include <future>

namespace ulmar::AppUpdates {

// One pending wait: the resume callback and the executor on which cancel() posts the early firing.
struct Cancellation::Wait {
    std::atomic<bool> fired{false};
    std::function<void()> resume;
    Executor* executor = nullptr;
};

namespace {

void fire(const std::shared_ptr<Cancellation::Wait>& wait) {
    // The exchange returns the old flag, so whichever of the timer and cancel() comes second
    // returns here, and resume runs at most once.
    if (wait->fired.exchange(true)) return;
    // Let go of what the wait holds: it may hold the run that holds the wait.
    auto resume = std::move(wait->resume);
    wait->resume = nullptr;
    resume();
}

} // namespace

// Sets the flag and takes the registered waits under the lock, then fires each live one through
// its executor outside the lock. A wait whose timer already ran has been released, so its weak
// pointer has expired and it is skipped.
void Cancellation::cancel() {
    std::vector<std::weak_ptr<Wait>> waits;
    {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        waits.swap(waits_);
    }
    for (auto& weak : waits)
        if (auto wait = weak.lock()) wait->executor->post([wait] { fire(wait); });
}

// The cancelled check and the registration share the lock. A wait therefore either lands in waits_
// before cancel() swaps them out, or sees cancelled_ and is fired at once by a post. Expired
// entries are pruned on each registration.
void Cancellation::wait(Executor& executor, double seconds, std::function<void()> resume) {
    auto pending = std::make_shared<Wait>();
    pending->resume = std::move(resume);
    pending->executor = &executor;
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            std::erase_if(waits_, [](const auto& w) { return w.expired(); });
            waits_.push_back(pending);
            executor.postAfter(seconds, [pending] { fire(pending); });
            return;
        }
    }
    executor.post([pending] { fire(pending); });
}

// Each setting that is present and non-empty replaces its default; an empty text keeps the
// default.
Hosts Hosts::fromSettings(const platform::Defaults& settings) {
    Hosts hosts;
    for (auto [key, field] : {std::pair{"updateLookupAddress", &hosts.lookup},
                              std::pair{"updateStorefrontAddress", &hosts.storefront},
                              std::pair{"testFlightLinkHost", &hosts.testFlightLinks},
                              std::pair{"companionPage", &hosts.companionPage},
                              std::pair{"updateHost", &hosts.updateHost}})
        if (auto value = settings.text(key); value && !value->empty()) *field = *value;
    return hosts;
}

// A store receipt together with a bundle id makes an App Store or TestFlight candidate, the
// sandbox receipt deciding which. Otherwise, an SUFeedURL with the https scheme makes a sparkle
// candidate. Missing bundle info still allows the receipt route, only without a build.
std::optional<Candidate> candidate(const Uninstall::App& app) {
    auto info = Bundles::readInfo(app.path);
    Candidate result;
    result.app = app;
    if (info) result.build = Bundles::text(*info, "CFBundleVersion");
    std::error_code error;
    // This overload of exists does not throw; a file system error counts as no receipt.
    bool receipt = std::filesystem::exists(app.path + "/Contents/_MASReceipt/receipt", error);
    if (receipt && app.bundleID) {
        result.source =
            TestFlight::hasSandboxReceipt(app.path) ? Source::testFlight : Source::appStore;
        return result;
    }
    if (info) {
        if (auto feed = Bundles::text(*info, "SUFeedURL")) {
            auto address = platform::WebURL::parseAddress(*feed);
            // A feed with any other scheme, such as http, or an address that does not parse gives
            // no candidate.
            if (address && address->scheme == "https") {
                result.source = Source::sparkle;
                result.feed = *feed;
                return result;
            }
        }
    }
    return std::nullopt;
}

std::vector<Candidate> candidates(const std::vector<Uninstall::App>& apps) {
    std::vector<Candidate> list;
    for (const auto& app : apps)
        if (auto c = candidate(app)) list.push_back(std::move(*c));
    return list;
}

namespace {

/// One download's attempts.
struct Attempts : std::enable_shared_from_this<Attempts> {
    std::string url;
    std::shared_ptr<const CheckRun> run;
    std::function<void(std::optional<std::string>)> done;
    // number counts the attempts made so far, and nextWait is the pause before the next one. With
    // attempts 3 and firstRetryWait 3, the fetches are spaced 3 s, then 6 s, and a third failure
    // ends with nothing.
    int number = 1;
    double nextWait = firstRetryWait;

    void go() {
        if (run->cancellation->cancelled()) return done(std::nullopt);
        std::optional<std::string> body;
        // A fetch that throws is treated like one that returned nothing, so it is retried.
        try {
            body = run->fetch(url);
        } catch (const std::exception&) {
        }
        if (body) return done(std::move(body));
        if (number >= attempts || run->cancellation->cancelled()) return done(std::nullopt);
        ++number;
        double wait = nextWait;
        nextWait *= 2;
        // The callback holds a shared pointer to this object, which keeps it alive between
        // attempts.
        run->cancellation->wait(*run->executor, wait, [self = shared_from_this()] { self->go(); });
    }
};

/// The state of one run, shared by its candidates' checks.
struct CheckState {
    // After check() starts the first checks, next (the first unstarted index), finished and
    // outcomes change only under this mutex.
    std::mutex mutex;
    std::vector<Candidate> candidates;
    std::size_t appCount = 0;
    std::size_t next = 0;
    std::size_t finished = 0;
    std::vector<Outcome> outcomes; // in the order of finishing
    std::optional<CompanionVersion> companion;
    std::shared_ptr<const CheckRun> run;
    const Clock* clock = nullptr;
    std::function<void(Report)> done;
};

// Runs once: after the last outcome, or at once when there are no candidates. checked starts as
// the candidate count, and each unchecked outcome moves one name from checked to the testFlight
// list, so 5 candidates with 2 unchecked give checked 3. notChecked counts the programs without a
// source. The companion feed, when given, adds one to checked and is fetched once, without
// retries, and not at all when the run is cancelled.
void assemble(const std::shared_ptr<CheckState>& state) {
    const CheckRun& run = *state->run;
    Report report;
    report.date = state->clock->now();
    report.checked = static_cast<std::int64_t>(state->candidates.size());
    report.notChecked = static_cast<std::int64_t>(state->appCount - state->candidates.size());
    // The testFlight list is always present in reports made here, even when empty.
    report.testFlight.emplace();
    for (const auto& outcome : state->outcomes) {
        switch (outcome.kind) {
        case Outcome::Kind::update:
            report.updates.push_back(*outcome.update);
            break;
        case Outcome::Kind::failed:
            report.failed.push_back(outcome.name);
            break;
        case Outcome::Kind::tooNew:
            report.tooNew.push_back(outcome.name);
            break;
        case Outcome::Kind::unchecked:
            report.testFlight->push_back(outcome.name);
            --report.checked;
            break;
        case Outcome::Kind::none:
            break;
        }
    }
    if (const auto& companion = state->companion) {
        const auto& product = SelfUpdate::Product::companion();
        ++report.checked;
        std::optional<std::string> body;
        if (!run.cancellation->cancelled()) {
            try {
                body = run.fetch(product.feed);
            } catch (const std::exception&) {
            }
        }
        auto release = body ? SelfUpdate::parseFeed(*body, run.hosts.updateHost) : std::nullopt;
        if (!release) {
            report.failed.push_back(product.name);
        } else if (release->isNewer(companion->version, companion->build)) {
            report.updates.push_back(Update{product.name, companion->path, companion->version,
                                            release->version, Source::ulmar,
                                            run.hosts.companionPage, *release});
        }
    }
    sortReport(report);
    state->done(std::move(report));
}

// Declared ahead because start and finish call each other through the done callbacks.
void finish(const std::shared_ptr<CheckState>& state, Outcome outcome);

// Each check runs as its own posted task; its done callback may come later, from another thread,
// for example after retries.
void start(const std::shared_ptr<CheckState>& state, std::size_t index) {
    state->run->executor->post([state, index] {
        checkCandidate(state->candidates[index], state->run,
                       [state](Outcome outcome) { finish(state, std::move(outcome)); });
    });
}

void finish(const std::shared_ptr<CheckState>& state, Outcome outcome) {
    std::optional<std::size_t> following;
    bool all = false;
    {
        std::lock_guard lock(state->mutex);
        state->outcomes.push_back(std::move(outcome));
        ++state->finished;
        // Each finished check starts at most one new check, so the number in flight never exceeds
        // concurrentChecks.
        if (state->next < state->candidates.size()) following = state->next++;
        // finished is incremented under the lock, so exactly one caller sees it equal the
        // candidate count and assembles the report.
        all = state->finished == state->candidates.size();
    }
    // Both calls happen after the lock is released, so the next check and the report's done never
    // run while the mutex is held.
    if (following) start(state, *following);
    if (all) assemble(state);
}

} // namespace

void fetchWithRetries(const std::string& url, const std::shared_ptr<const CheckRun>& run,
                      std::function<void(std::optional<std::string>)> done) {
    auto attempts = std::make_shared<Attempts>();
    attempts->url = url;
    attempts->run = run;
    attempts->done = std::move(done);
    attempts->go();
}

void checkCandidate(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
                    std::function<void(Outcome)> done) {
    switch (candidate.source) {
    case Source::appStore:
        return checkStore(candidate, run, std::move(done));
    case Source::testFlight:
        // The TestFlight check returns its outcome directly, so done is called on the current
        // thread.
        return done(checkTestFlight(candidate, *run));
    case Source::sparkle:
    case Source::ulmar:
        // A sparkle or ulmar candidate without a feed ends with no outcome to report.
        if (candidate.feed) return checkFeed(candidate, run, std::move(done));
        return done(Outcome::nothing());
    }
}

void check(const std::vector<Uninstall::App>& apps,
           const std::optional<CompanionVersion>& companion, CheckRun run, const Clock& clock,
           std::function<void(Report)> done) {
    auto state = std::make_shared<CheckState>();
    state->candidates = candidates(apps);
    state->appCount = apps.size();
    state->companion = companion;
    state->run = std::make_shared<const CheckRun>(std::move(run));
    state->clock = &clock;
    state->done = std::move(done);
    // With 10 candidates, 4 start now and next becomes 4; with 2, both start and next is 2; with
    // none, only the report is posted.
    std::size_t first = std::min<std::size_t>(concurrentChecks, state->candidates.size());
    state->next = first;
    if (first == 0) {
        state->run->executor->post([state] { assemble(state); });
        return;
    }
    for (std::size_t i = 0; i < first; ++i)
        start(state, i);
}

Report checkAndWait(const std::vector<Uninstall::App>& apps,
                    const std::optional<CompanionVersion>& companion, const std::string& country,
                    SystemVersion system, std::optional<TestFlight::Client> client, Fetch fetch,
                    Hosts hosts) {
    CheckRun run;
    run.country = country;
    run.system = system;
    run.client = std::move(client);
    run.fetch = std::move(fetch);
    run.executor = &backgroundExecutor();
    run.hosts = std::move(hosts);
    auto promise = std::make_shared<std::promise<Report>>();
    auto future = promise->get_future();
    check(apps, companion, std::move(run), Clock::system(),
          [promise](Report report) { promise->set_value(std::move(report)); });
    // Blocks the calling thread until the report's done runs on the background pool.
    return future.get();
}

void sortReport(Report& report) {
    // The stable sort keeps updates with equal names in their finishing order; the name lists
    // below use plain string order.
    std::stable_sort(report.updates.begin(), report.updates.end(),
                     [](const Update& a, const Update& b) {
                         return text::compareLocalizedCaseInsensitive(a.name, b.name) < 0;
                     });
    std::sort(report.failed.begin(), report.failed.end());
    std::sort(report.tooNew.begin(), report.tooNew.end());
    if (report.testFlight) std::sort(report.testFlight->begin(), report.testFlight->end());
}

} // namespace ulmar::AppUpdates

ULMAR_CODING_INSTANCE(ulmar::AppUpdates::Update)
ULMAR_CODING_INSTANCE(ulmar::AppUpdates::Report)
