/*
 * Reads and writes the shared state of the other Macs as one JSON file in the data folder. read
 * drops a state that is stale or dated too far ahead.
 */
#include "BrennCore/DevWatch/MacsBeacon.h"
#include "BrennCore/Store/JsonCoding.h"

namespace ulmar::MacsBeacon {

namespace fs = std::filesystem;

bool Mac::isOverloaded() const {
    return level && (*level == "overloaded" || *level == "critical");
}

const std::vector<std::string>& Mac::reasonsFor(std::string_view language) const {
    // A language whose list is absent falls back to the English reasons.
    if (language == "ru" && reasonsRu) return *reasonsRu;
    if (language == "he" && reasonsHe) return *reasonsHe;
    return reasons;
}

fs::path fileURL(const fs::path& store) {
    return store / "macs-state.json";
}

std::optional<State> read(Date now, const fs::path& file) {
    auto state = BrennStore::readJSON<State>(file);
    // With maxAge 120, a state dated now − 130 or now + 6 is dropped.
    if (!state || !(now - state->at < maxAge) || !(state->at <= now + 5)) return std::nullopt;
    return state;
}

void write(const State& state, const fs::path& file) {
    BrennStore::writeJSON(state, file);
}

} // namespace ulmar::MacsBeacon

ULMAR_CODING_INSTANCE(ulmar::MacsBeacon::Mac)
ULMAR_CODING_INSTANCE(ulmar::MacsBeacon::State)
