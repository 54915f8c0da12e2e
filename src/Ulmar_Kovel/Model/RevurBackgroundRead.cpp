/*
 * Gathers everything the panel shows in one pass. Sources wraps each outside reading as a
 * function; read follows a Plan to call only those whose groups or flags are on, and buildNotices
 * turns the gathered inputs into notices limited to the enabled groups. One now, taken at the
 * start, dates every reading in the pass.
 */
#include "Ulmar_Kovel/Model/RevurBackgroundRead.h"

#include "BrennCore/NetGuard/VPNDetect.h"
#include "BrennCore/Notices/RevurActivities.h"
#include "BrennCore/Peers/ScreenBeacon.h"
#include "BrennCore/Queue/JobQueue.h"
#include "BrennCore/Store/ModuleApp.h"
#include "BrennCore/Store/RequestFolders.h"
#include "BrennCore/Store/StatusFiles.h"
#include "Platform/Defaults.h"
#include "SessionCore/Herdr/HerdrSource.h"
#include "SessionCore/Transcripts/LiveSessions.h"

#include <algorithm>

namespace ulmar::RevurBackgroundRead {

namespace fs = std::filesystem;
using Group = RevurNotice::Group;

// The lambdas capture clock and companion by reference, so both must outlive the returned Sources;
// file-based readings capture the data folder by value.
Sources Sources::system(const fs::path& data, const Clock& clock,
                        const CompanionLookup& companion) {
    Sources s;
    s.now = [&clock] { return clock.now(); };
    s.terminals = [] { return HerdrSource::snapshot(HerdrSource::defaultPath(), 2); };
    s.tickets = [data](Date now) { return JobQueue::readTickets(now, data); };
    s.checkUpdates = [&companion] { return companion.checkUpdates(); };
    s.activities = [data](Date now) {
        return RevurActivities::load(now, RevurActivities::fileURL(data));
    };
    s.watches = [data](Date now) {
        return TestFlightWatches::check(
            now,
            [data] {
                return TestFlight::makeClient(TestFlight::defaultRequest, Date::now(), {data, {}});
            },
            TestFlightWatches::fileURL(data));
    };
    s.simulators = [data](Date now) { return SimLedger::read(now, SimLedger::fileURL(data)); };
    s.ports = [] { return ListeningPorts::scan(2); };
    s.checks = [](Date now) { return GitHubChecks::read(now, GitHubChecks::findGh()); };
    s.macs = [data](Date now) { return MacsBeacon::read(now, MacsBeacon::fileURL(data)); };
    s.shelf = [data] { return Shelf::load(Shelf::fileURL(data)); };
    s.exists = [](const std::string& path) { return Shelf::exists(path); };
    s.screenshots = [](Date now) {
        return Shelf::recentScreenshots(Shelf::screenshotFolder(), now, screenshotLimit);
    };
    s.simHealth = [data] { return SimHealth::read(SimHealth::fileURL(data)); };
    s.history = [data](Date now) { return JobQueue::readHistory(now, data); };
    s.status = [data, &clock] { return BrennStore::readStatus(statusMaxAge, data, clock); };
    s.guardState = [data] { return OverloadGuard::load(OverloadGuard::fileURL(data)); };
    s.suggestions = [data] { return BrennStore::pendingQuitSuggestions(data); };
    // Read from the companion's defaults domain; may give nothing when the key is absent.
    s.lowDiskGB = [] {
        return platform::Defaults::foreign(std::string(SelfUpdate::companionBundleID))
            .integer("lowDiskGB");
    };
    s.netGuard = [data](Date now) { return NetGuardStatus::read(data, now); };
    s.drops = [data] { return VPNDrops::read(VPNDrops::fileURL(data)); };
    s.tunnelsUp = [] {
        std::vector<std::string> names;
        for (const auto& tunnel : VPNDetect::read().tunnels)
            names.push_back(tunnel.name);
        return names;
    };
    s.screens = [data] { return ScreenBeacon::read(ScreenBeacon::fileURL(data)); };
    s.journal = [data] {
        return BrennStore::recentActions(BrennStore::MaxBytes{journalBytes}, data);
    };
    s.shutDownSimulator = [](const std::string& udid) { return SimLedger::shutDown(udid); };
    s.appendAction = [data](const BrennStore::Action& action) {
        BrennStore::appendAction(action, data);
    };
    return s;
}

std::vector<RevurNotice> buildNotices(const std::set<Group>& groups,
                                      const std::vector<QueueTicket>& tickets,
                                      const std::vector<CompanionLookup::Update>& updates,
                                      const std::string& language, const Extra& extra,
                                      const Sources& sources, Date now) {
    // No enabled group means no notices, and no source is called.
    if (groups.empty()) return {};
    RevurNotices::Inputs in;
    in.language = language;
    // These extra readings are always copied in; the filter at the end drops notices of groups
    // that are off.
    in.activities = extra.activities;
    in.watches = extra.watches;
    in.checks = extra.checks.checks;
    in.macs = extra.macs;

    if (groups.contains(Group::queue)) {
        in.tickets = tickets;
        auto health = sources.simHealth();
        // Simulators count as down only when a health record was read and reports not responding
        // at now.
        in.simulatorsDown = health && health->isNotResponding(now);
        in.history = sources.history(now);
    }
    if (groups.contains(Group::mac)) {
        in.fill(sources.status(), language);
        if (auto guard = sources.guardState()) {
            in.paused = guard->paused;
            in.slowing = guard->slowing;
        }
        in.suggestions = sources.suggestions();
        // A missing, zero or negative threshold leaves lowDiskGB unset.
        if (auto low = sources.lowDiskGB(); low && *low > 0) in.lowDiskGB = *low;
        for (const auto& update : updates)
            in.updates.push_back({update.name, update.version});
    }
    if (groups.contains(Group::network)) {
        in.netGuard = sources.netGuard(now);
        in.drops = sources.drops();
        // Tunnels are read only when drops were recorded, sparing that read otherwise.
        if (!in.drops.empty()) in.tunnelsUp = sources.tunnelsUp();
        in.screens = sources.screens();
        in.journal = sources.journal();
    }
    auto notices = RevurNotices::build(in, now);
    // Removes every notice whose group is not enabled, whatever inputs produced it.
    std::erase_if(notices, [&](const RevurNotice& n) { return !groups.contains(n.group()); });
    return notices;
}

Result read(const Plan& plan, const Sources& sources) {
    Result result;
    // Taken once, so every source in this pass sees the same date.
    const Date now = sources.now();

    if (plan.readSessions && plan.reader)
        result.sessions = plan.reader->progress(sources.terminals());

    std::vector<QueueTicket> tickets;
    if (plan.readQueue) tickets = sources.tickets(now);
    // applyForced runs even on the empty list left when the queue is not read; notices get the raw
    // tickets, not result.queue.
    result.queue = JobQueue::applyForced(tickets, now);

    // When not due, the previous pass's updates are carried over unchanged.
    result.updates = plan.updatesDue ? sources.checkUpdates() : plan.updates;

    Extra& extra = result.extra;
    if (plan.groups.contains(Group::scripts)) extra.activities = sources.activities(now);
    if (plan.groups.contains(Group::dev)) {
        extra.watches = sources.watches(now);
        if (auto ledger = sources.simulators(now)) {
            // Devices move out of the ledger's map and are sorted by name; stable_sort keeps the
            // map's order among equal names.
            for (auto& [udid, device] : ledger->devices)
                extra.simulators.push_back(std::move(device));
            std::stable_sort(extra.simulators.begin(), extra.simulators.end(),
                             [](const auto& a, const auto& b) { return a.name < b.name; });
        }
        // A failed port scan lists no ports rather than keeping old ones.
        if (plan.readPorts) extra.ports = sources.ports().value_or(std::vector<ListeningPort>{});
    }
    if (plan.groups.contains(Group::github)) {
        // Without readChecks the plan's last reading is reused as it stands.
        extra.checks = plan.readChecks ? sources.checks(now) : plan.checks;
        // The last known pull requests stay listed beside a failed reading's error.
        if (extra.checks.error && extra.checks.checks.empty())
            extra.checks.checks = plan.checks.checks;
    }
    if (plan.groups.contains(Group::macs))
        if (auto state = sources.macs(now)) extra.macs = std::move(state->macs);

    // The stored shelf is arranged with the exists source, and only when the plan asks for it.
    if (plan.readShelf) result.shelf = Shelf::arrange(sources.shelf(), sources.exists);
    if (plan.readScreenshots) result.screenshots = sources.screenshots(now);

    result.notices =
        buildNotices(plan.groups, tickets, result.updates, plan.language, extra, sources, now);
    return result;
}

} // namespace ulmar::RevurBackgroundRead
