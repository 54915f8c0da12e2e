#pragma once

// Watched TestFlight uploads (testflight-watch.json), shared by the family's programs.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

struct TestFlightWatch {
    enum class State { waiting, processing, ready, failed };

    std::string bundleID; ///< identifies the watch
    std::string name;
    Date since;
    Date until;
    State state = State::waiting;
    std::optional<std::string> version;
    std::optional<std::string> build;
    std::optional<Date> checked;
    std::optional<Date> ended;
    ULMAR_RECORD(TestFlightWatch, bundleID, name, since, until, state, version, build, checked,
                 ended)
};
ULMAR_ENUM_TEXT(TestFlightWatch::State, waiting, processing, ready, failed)

namespace TestFlightWatches {

/// How long an ended watch stays listed.
inline constexpr double keepEndedFor = 900;

std::filesystem::path fileURL(const std::filesystem::path& store = BrennStore::folder());

/// The live watches in file order: open ones whose `until` is after `now`, ended ones that
/// ended less than 900 s before `now`. Missing or undecodable files read as none.
std::vector<TestFlightWatch> load(Date now, const std::filesystem::path& file = fileURL());

/// Drops every watch of the bundle and writes the live rest back (also when nothing was
/// dropped, which clears expired watches from the file). Failures are silent.
void remove(const std::string& bundleID, Date now, const std::filesystem::path& file = fileURL());

} // namespace TestFlightWatches

} // namespace ulmar
