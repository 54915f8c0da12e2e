#pragma once

// The values that the core's records and services start with, one namespace per owning type.
// The owning types take their starting values from here; fields not named here start empty,
// zero, false or absent.

#include "BrennCore/Store/Date.h"

#include <cstdint>
#include <limits>

namespace ulmar::CoreDefaults {

/// Stands for "never" in times kept as seconds.
inline constexpr double never = -std::numeric_limits<double>::infinity();
/// The distant past: the earliest date, as the other platform counts it (seconds since 2001).
inline constexpr Date distantPast{-63114076800 + Date::referenceOffset};

namespace GuestPacer {
namespace Limits {
inline constexpr double shortTouch = 15;
inline constexpr double quietToResume = 60;
inline constexpr double ownerGrace = 120;
inline constexpr std::int64_t maxOwnerPauses = 3;
inline constexpr double coolAtLeast = 180;
inline constexpr double longestCool = 600;
inline constexpr double heatShare = 0.5;
inline constexpr double heatWindow = 1800;
inline constexpr std::uint64_t pausedBytes = 4ull << 30; // 4 GiB
} // namespace Limits
inline constexpr const char* mode = "running";
inline constexpr double pausedDone = 0;
} // namespace GuestPacer

namespace NetGuardConfig {
inline constexpr bool enabled = false;
inline constexpr bool paused = false;
inline constexpr bool autoReturn = true;
inline constexpr double interval = 5;
inline constexpr double suspectInterval = 2;
inline constexpr double meteredInterval = 30;
inline constexpr double meteredStandbyInterval = 300;
inline constexpr std::int64_t failuresToLeave = 3;
inline constexpr std::int64_t successesToReturn = 6;
inline constexpr double returnHold = 60;
inline constexpr double penalty = 300;
inline constexpr double grace = 20;
inline constexpr bool notifySwitch = true;
inline constexpr bool notifyBack = true;
inline constexpr bool notifyDown = true;
inline constexpr std::int64_t monthlyWarningMB = 0;
} // namespace NetGuardConfig

namespace NetGuardRank {
/// Looked up at run time; the platform here has no such function, so the rank setter is absent.
inline constexpr const char* setRankSymbol = "SCNetworkInterfaceSetPrimaryRank";
inline constexpr const char* setRankFramework =
    "/System/Library/Frameworks/SystemConfiguration.framework/SystemConfiguration";
} // namespace NetGuardRank

namespace NetGuardRunner {
inline constexpr const char* queue = "netguard";
inline constexpr const char* probes = "netguard-probes";
inline constexpr double servicesRead = never;
inline constexpr double rankedAt = never;
inline constexpr double changedAt = never;
inline constexpr double refusedAt = 0;
} // namespace NetGuardRunner

namespace UPSMeterPoller {
inline constexpr const char* queue = "brenn.ups.meter";
inline constexpr double asked = never;
} // namespace UPSMeterPoller

namespace PowerRecorder {
inline constexpr int lockFile = -1; ///< no lock file open
} // namespace PowerRecorder

namespace PowerHistory {
inline constexpr Date seenSaved = distantPast;
inline constexpr Date lastSave = distantPast;
inline constexpr Date lastCompaction = distantPast;
} // namespace PowerHistory

namespace PowerRule {
inline constexpr double lowest = 100;
} // namespace PowerRule

namespace RevurNoticesInputs {
inline constexpr double lowDiskGB = 15;
inline constexpr const char* language = "en";
} // namespace RevurNoticesInputs

namespace QueueGuardSettings {
inline constexpr std::int64_t stopSilentMinutes = 30;
inline constexpr std::int64_t slotCeiling = 2;
} // namespace QueueGuardSettings

} // namespace ulmar::CoreDefaults
