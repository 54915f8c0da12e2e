#pragma once

// Watched TestFlight uploads (testflight-watch.json), shared by the family's programs.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include "BrennCore/DevWatch/TestFlight.h"

#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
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

/// The newest upload of an app as App Store Connect reports it.
struct Upload {
    std::optional<std::string> version; ///< marketing version of its pre-release version
    std::string build;
    std::string processing; ///< "PROCESSING", "VALID", "FAILED", "INVALID", ...
    std::optional<Date> uploaded;
    bool operator==(const Upload&) const = default;
};

/// An upload counts for a watch when made no earlier than this before the watch's start.
inline constexpr double uploadLead = 2700;
/// An answered watch is asked again after this.
inline constexpr double recheckAfter = 120;

/// The first build of a builds answer with its pre-release version; nothing on another shape.
std::optional<Upload> parseUpload(const nlohmann::json& answer);

/// The watch after one answer (`checked` set; state and versions taken from an upload that
/// belongs to it; an ended watch never changes again).
TestFlightWatch apply(const std::optional<Upload>& upload, TestFlightWatch watch, Date now);

/// The app's most recent upload; throws the client's request errors.
std::optional<Upload> latestUpload(const std::string& bundleID, const TestFlight::Client& client);

using ClientMaker = std::function<std::optional<TestFlight::Client>()>;

/// Brings every due watch (open, never answered or answered 120 s ago or more) up to date, one
/// request after the other; writes the file only when a watch changed, keeping watches added
/// meanwhile. No client is made while nothing is due. Throws nothing; blocks while it asks.
std::vector<TestFlightWatch> check(Date now, const ClientMaker& makeClient,
                                   const std::filesystem::path& file = fileURL());

} // namespace TestFlightWatches

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::TestFlightWatch)
