#pragma once

// Everything the family watches, gathered into one value, and the builder that turns it into
// ranked notices.

#include "BrennCore/DevWatch/GitHubChecks.h"
#include "BrennCore/DevWatch/MacsBeacon.h"
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "BrennCore/Disks/DiskVerdict.h"
#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Guard/OverloadGuard.h"
#include "BrennCore/Metrics/BrennSnapshot.h"
#include "BrennCore/NetGuard/NetGuardStatus.h"
#include "BrennCore/NetGuard/VPNDetect.h"
#include "BrennCore/Notices/RevurActivities.h"
#include "BrennCore/Notices/RevurNotice.h"
#include "BrennCore/Peers/ScreenBeacon.h"
#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/RequestFolders.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::RevurNotices {

/// A queue job that ended badly gives a notice for this long after its end.
inline constexpr double failedJobWindow = 900;
/// A VPN drop gives a notice for this long after the drop.
inline constexpr double vpnDropWindow = 600;
/// The last remote Claude Code action gives a notice for this long after it.
inline constexpr double remoteClaudeWindow = 120;

/// An available update of an installed program.
struct Update {
    std::string name;
    std::string version;
    bool operator==(const Update&) const = default;
};

/// Everything the builder looks at. The caller fills only the fields of the blocks that are on.
struct Inputs {
    std::vector<QueueTicket> tickets;
    bool simulatorsDown = false;
    std::vector<QueueRecord> history;
    std::optional<LoadLevel> level;
    std::vector<std::string> reasons;
    std::vector<OverloadGuard::Paused> paused;
    bool slowing = false;
    std::vector<QuitSuggestion> suggestions;
    std::optional<std::int64_t> freeBytes;
    std::int64_t lowDiskGB = 15;
    std::optional<PowerReading> ups;
    std::optional<SensorReport::Battery> battery;
    std::vector<DeviceBattery> devices;
    std::vector<DiskVerdict> disks;
    std::optional<double> cpuMaxCelsius;
    std::optional<std::string> thermalState;
    std::vector<Update> updates;
    std::optional<NetGuardStatus> netGuard;
    std::vector<std::string> tunnelsUp;
    std::vector<VPNDrop> drops;
    std::vector<ScreenBeacon::Stream> screens;
    /// The action log's tail as it reads it: newest first.
    std::vector<BrennStore::Action> journal;
    std::vector<RevurActivity> activities;
    std::vector<TestFlightWatch> watches;
    std::vector<PullRequestCheck> checks;
    std::vector<MacsBeacon::Mac> macs;
    std::string language = "en"; ///< "ru", "he", or anything else for English
    bool operator==(const Inputs&) const = default;

    /// Sets the snapshot's fields (level, reasons in `language`, free bytes, UPS, battery,
    /// devices, disks, temperature, thermal state) and nothing else; no snapshot changes nothing.
    void fill(const std::optional<BrennSnapshot>& snapshot, std::string_view language);
};

/// The notices of the inputs at `now`, most serious first; equal levels in build order.
std::vector<RevurNotice> build(const Inputs& inputs, Date now);

} // namespace ulmar::RevurNotices

namespace ulmar::VPNDrops {

/// vpn-drops.json's form: an array of drops, dates as seconds since 2001.
inline constexpr json::Coder coder{json::DateForm::seconds2001, {}};

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());
/// The recorded drops in file order; none when the file is missing, unreadable or does not
/// decode as a whole.
std::vector<VPNDrop> read(const std::filesystem::path& file = fileURL());

} // namespace ulmar::VPNDrops
