#pragma once

// The owner's other Macs as the companion program publishes them (macs-state.json).

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::MacsBeacon {

struct Mac {
    std::string id;
    std::string name;
    bool reachable = false;
    std::optional<std::string> level; ///< normally a load level's text
    std::vector<std::string> reasons; ///< English
    std::optional<std::vector<std::string>> reasonsRu;
    std::optional<std::vector<std::string>> reasonsHe;
    std::int64_t aiTasks = 0;
    std::optional<std::int64_t> queueRunning;
    std::optional<std::int64_t> queueWaiting;
    ULMAR_RECORD(Mac, id, name, reachable, level, reasons, reasonsRu, reasonsHe, aiTasks,
                 queueRunning, queueWaiting)

    /// `level` is "overloaded" or "critical".
    bool isOverloaded() const;
    /// "ru": `reasonsRu`, "he": `reasonsHe`, each else `reasons`; any other code: `reasons`.
    const std::vector<std::string>& reasonsFor(std::string_view language) const;
};

struct State {
    Date at;
    std::vector<Mac> macs;
    ULMAR_RECORD(State, at, macs)
};

/// The age limit of a state.
inline constexpr double maxAge = 120;
inline constexpr double interval = 60;

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());

/// The state while it is current: written less than 120 s before `now` and at most 5 s after
/// it. Missing, undecodable, stale or future files give nothing.
std::optional<State> read(Date now, const std::filesystem::path& file = fileURL());

/// Writes the state whole with the data folder's writer; failures are silent.
void write(const State& state, const std::filesystem::path& file = fileURL());

} // namespace ulmar::MacsBeacon

ULMAR_CODING_EXTERN(ulmar::MacsBeacon::Mac)
ULMAR_CODING_EXTERN(ulmar::MacsBeacon::State)
