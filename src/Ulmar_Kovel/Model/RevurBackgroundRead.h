#pragma once

// The model's heavy read: one background pass per refresh over the AI sessions, the job queue,
// script progress, the developer items, the shelf and the notice facts of the shown blocks. A
// plain function of a plan and its sources, so tests count what it opens.

#include "BrennCore/DevWatch/GitHubChecks.h"
#include "BrennCore/DevWatch/ListeningPorts.h"
#include "BrennCore/DevWatch/MacsBeacon.h"
#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/DevWatch/SimLedger.h"
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "BrennCore/NetGuard/NetGuardStatus.h"
#include "BrennCore/Notices/RevurNotices.h"
#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Shelf/Shelf.h"
#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/Clock.h"
#include "RemoteCore/Progress/LiveProgress.h"
#include "SessionCore/Herdr/HerdrTerminal.h"
#include "Ulmar_Kovel/Model/CompanionLookup.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ulmar {

class LiveSessions;

namespace RevurBackgroundRead {

/// The heavy read's results that have no other home.
struct Extra {
    std::vector<RevurActivity> activities;
    std::vector<TestFlightWatch> watches;
    std::vector<SimLedger::Device> simulators; ///< by name
    std::vector<ListeningPort> ports;
    GitHubChecks::Reading checks;
    std::vector<MacsBeacon::Mac> macs;
    bool operator==(const Extra&) const = default;
};

/// What the refresh cycle hands over, captured when the read starts.
struct Plan {
    bool readSessions = false;
    LiveSessions* reader = nullptr; ///< the model's transcript reader; outlives every read
    bool readQueue = false;
    bool updatesDue = false;
    std::vector<CompanionLookup::Update> updates; ///< used unchanged when no check runs
    std::set<RevurNotice::Group> groups;
    bool readPorts = false;
    bool readChecks = false;
    GitHubChecks::Reading checks; ///< the model's current reading
    bool readShelf = false;
    bool readScreenshots = false;
    std::string language = "en";
};

/// Every outside read of the heavy read, each replaceable.
struct Sources {
    std::function<Date()> now;
    std::function<std::vector<HerdrTerminal>()> terminals; ///< the terminal host, 2 s at most
    std::function<std::vector<QueueTicket>(Date)> tickets;
    std::function<std::vector<CompanionLookup::Update>()> checkUpdates;
    std::function<std::vector<RevurActivity>(Date)> activities;
    std::function<std::vector<TestFlightWatch>(Date)> watches;
    std::function<std::optional<SimLedger>(Date)> simulators;
    std::function<std::optional<std::vector<ListeningPort>>()> ports; ///< 2 s at most
    std::function<GitHubChecks::Reading(Date)> checks;
    std::function<std::optional<MacsBeacon::State>(Date)> macs;
    std::function<std::vector<ShelfItem>()> shelf; ///< the stored list, unarranged
    std::function<bool(const std::string&)> exists;
    std::function<std::vector<std::string>(Date)> screenshots;
    // The notice facts.
    std::function<std::optional<SimHealth>()> simHealth;
    std::function<std::vector<QueueRecord>(Date)> history;
    std::function<std::optional<BrennSnapshot>()> status; ///< trusted for 20 s
    std::function<std::optional<OverloadGuard>()> guardState;
    std::function<std::vector<QuitSuggestion>()> suggestions;
    std::function<std::optional<std::int64_t>()> lowDiskGB; ///< the companion's suite defaults
    std::function<std::optional<NetGuardStatus>(Date)> netGuard;
    std::function<std::vector<VPNDrop>()> drops;
    std::function<std::vector<std::string>()> tunnelsUp;
    std::function<std::vector<ScreenBeacon::Stream>()> screens;
    std::function<std::vector<BrennStore::Action>()> journal; ///< newest first
    // The developer block's simulator shutdown.
    std::function<bool(const std::string& udid)> shutDownSimulator;
    std::function<void(const BrennStore::Action&)> appendAction;

    /// The system's readers over the data folder; each captured reference outlives the reads.
    static Sources system(const std::filesystem::path& dataFolder, const Clock& clock,
                          const CompanionLookup& companion);
};

/// What one heavy read hands back to the main thread.
struct Result {
    std::vector<LiveProgress::Item> sessions;
    std::vector<QueueTicket> queue; ///< as shown: forced ones running, cancelled ones gone
    std::vector<CompanionLookup::Update> updates;
    Extra extra;
    std::vector<ShelfItem> shelf; ///< arranged
    std::vector<std::string> screenshots;
    std::vector<RevurNotice> notices;
};

/// The action log's window the network notices read.
inline constexpr std::size_t journalBytes = 32768;
/// How long the status snapshot is trusted for notices.
inline constexpr double statusMaxAge = 20;
inline constexpr std::size_t screenshotLimit = 4;

/// Reads what the plan asks for and nothing else.
Result read(const Plan& plan, const Sources& sources);

/// The ranked notices of the shown groups, from a record filled only with the facts of those
/// groups; with no group shown nothing is read.
std::vector<RevurNotice> buildNotices(const std::set<RevurNotice::Group>& groups,
                                      const std::vector<QueueTicket>& tickets,
                                      const std::vector<CompanionLookup::Update>& updates,
                                      const std::string& language, const Extra& extra,
                                      const Sources& sources, Date now);

} // namespace RevurBackgroundRead

} // namespace ulmar
