#pragma once

// Why a waiting ticket cannot start yet, in words for agents, and the Mac's load as a job saw it.

#include "BrennCore/Queue/QueueRecords.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

struct Assessment;
struct BrennSnapshot;
struct SimLedger;

namespace WaitReason {

inline constexpr const char* running = "running";
inline constexpr const char* outsideSimulators = "outsideSimulators";
inline constexpr const char* settling = "settling";
inline constexpr const char* cpu = "cpu";
inline constexpr const char* thermal = "thermal";
inline constexpr const char* memory = "memory";
inline constexpr const char* disk = "disk";
inline constexpr const char* load = "load";
inline constexpr const char* simulatorService = "simulatorService";
inline constexpr const char* simulatorCap = "simulatorCap";

/// The English sentence for a key; the count (0 when absent) matters for the two counted keys.
std::string text(std::string_view key, std::optional<std::int64_t> count = std::nullopt);

/// "memory", "disk", "thermal", "cpu" or "load", from the assessment's reasons.
std::string loadReason(const Assessment& assessment);

} // namespace WaitReason

/// The Mac's load from one monitor snapshot and the simulator ledger (none counts as empty).
JobLoad jobLoad(const BrennSnapshot& snapshot, const SimLedger* ledger);

} // namespace ulmar
