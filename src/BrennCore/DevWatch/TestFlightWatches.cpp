/*
 * Keeps a JSON list of watched TestFlight uploads and brings it up to date from App Store Connect
 * answers. `load` reads the file and drops expired watches; `remove` and `check` both read through
 * it, change the list and write it back whole. `check` picks the due watches and calls
 * `latestUpload` for each, which finds the app ID and then makes one builds request read by
 * `parseUpload`. It folds each answer into its watch with `apply`, then copies the answers onto a
 * fresh `load` of the file before writing. Watches are matched by `bundleID` everywhere.
 */
#include "BrennCore/DevWatch/TestFlightWatches.h"
#include "BrennCore/Store/JsonCoding.h"

#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace ulmar::TestFlightWatches {

namespace fs = std::filesystem;

fs::path fileURL(const fs::path& store) {
    return store / "testflight-watch.json";
}

std::vector<TestFlightWatch> load(Date now, const fs::path& file) {
    auto watches = BrennStore::readJSON<std::vector<TestFlightWatch>>(file).value_or(
        std::vector<TestFlightWatch>{});
    std::erase_if(watches, [&](const TestFlightWatch& watch) {
        // Written as the drop test for `erase_if`. An ended watch stays while fewer than
        // `keepEndedFor` seconds have passed since it ended; an open one stays while `until` is
        // strictly after `now`. Example: ended at 1000, now 1900, so 900 is not below 900 and the
        // watch is dropped.
        return watch.ended ? !(now - *watch.ended < keepEndedFor) : !(watch.until > now);
    });
    return watches;
}

void remove(const std::string& bundleID, Date now, const fs::path& file) {
    auto watches = load(now, file);
    // Drops every entry with the bundle ID, duplicates included. The write happens even when
    // nothing matched, so entries `load` already dropped as expired leave the file too.
    std::erase_if(watches, [&](const TestFlightWatch& w) { return w.bundleID == bundleID; });
    BrennStore::writeJSON(watches, file);
}

namespace {

using Json = nlohmann::json;

// Returns a pointer into `object`, or nullptr when it is not an object or lacks the key. This lets
// the parsing below chain lookups without the exceptions of `at`.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json* value) {
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

// Asks for a single build, newest `uploadedDate` first, with its pre-release version included.
// `parseUpload` can then read the marketing version from the `included` array of the same answer.
std::optional<Upload> askNewest(const std::string& appID, const TestFlight::Client& client) {
    return parseUpload(TestFlight::getJSON(
        "/v1/builds?filter[app]=" + appID +
            "&sort=-uploadedDate&limit=1&include=preReleaseVersion"
            "&fields[builds]=version,processingState,uploadedDate,preReleaseVersion"
            "&fields[preReleaseVersions]=version",
        client));
}

} // namespace

std::optional<Upload> parseUpload(const Json& answer) {
    const Json* data = member(answer, "data");
    // An empty `data` array, as for an app with no builds, gives nothing, the same as a wrong
    // shape.
    if (!data || !data->is_array() || data->empty()) return std::nullopt;
    const Json& build = data->front();
    const Json* attributes = member(build, "attributes");
    auto number = attributes ? text(member(*attributes, "version")) : std::nullopt;
    auto processing = attributes ? text(member(*attributes, "processingState")) : std::nullopt;
    if (!number || !processing) return std::nullopt;
    // `build` takes the build's own `version` attribute. The marketing `version` and `uploaded`
    // start empty and are filled below when found.
    Upload upload{std::nullopt, *number, *processing, std::nullopt};

    const Json* relationships = member(build, "relationships");
    const Json* pre = relationships ? member(*relationships, "preReleaseVersion") : nullptr;
    const Json* preData = pre ? member(*pre, "data") : nullptr;
    auto preID = preData ? text(member(*preData, "id")) : std::nullopt;
    const Json* included = member(answer, "included");
    // The included record must match both the ID and the `preReleaseVersions` type. If none
    // matches, or the match has no version text, `version` stays empty while the upload is still
    // returned.
    if (preID && included && included->is_array())
        for (const auto& record : *included) {
            if (text(member(record, "id")) != preID ||
                text(member(record, "type")) != std::optional<std::string>("preReleaseVersions"))
                continue;
            const Json* preAttributes = member(record, "attributes");
            upload.version = preAttributes ? text(member(*preAttributes, "version")) : std::nullopt;
            break;
        }
    // `attributes` is non-null here because `number` was read from it. The fractional ISO 8601
    // form is tried first, then the plain one; text neither accepts leaves `uploaded` empty, and
    // `apply` then ignores the upload.
    if (auto date = text(member(*attributes, "uploadedDate"))) {
        upload.uploaded = parseIso8601WithFraction(*date);
        if (!upload.uploaded) upload.uploaded = parseIso8601(*date);
    }
    return upload;
}

TestFlightWatch apply(const std::optional<Upload>& upload, TestFlightWatch watch, Date now) {
    watch.checked = now;
    // `checked` is set before this return, so an ended watch still counts as answered for the
    // recheck timing in `check`.
    if (watch.ended) return watch;
    // An earlier upload belongs to an older build. Example: `since` 10000 and `uploadLead` 2700
    // give a cut-off of 7300, so an upload at 7299 is ignored and one at 7300 is taken.
    if (!upload || !upload->uploaded || *upload->uploaded < watch.since - uploadLead) return watch;
    watch.version = upload->version;
    watch.build = upload->build;
    // "VALID" ends the watch as ready, and "FAILED" or "INVALID" end it as failed. Any other state
    // keeps it open as processing, so it is asked again after `recheckAfter`.
    if (upload->processing == "VALID") {
        watch.state = TestFlightWatch::State::ready;
        watch.ended = now;
    } else if (upload->processing == "FAILED" || upload->processing == "INVALID") {
        watch.state = TestFlightWatch::State::failed;
        watch.ended = now;
    } else {
        watch.state = TestFlightWatch::State::processing;
    }
    return watch;
}

std::optional<Upload> latestUpload(const std::string& bundleID, const TestFlight::Client& client) {
    auto appID = TestFlight::findAppID(bundleID, client);
    if (!appID) return std::nullopt;
    return askNewest(*appID, client);
}

std::vector<TestFlightWatch> check(Date now, const ClientMaker& makeClient, const fs::path& file) {
    auto watches = load(now, file);
    auto due = [&](const TestFlightWatch& w) {
        return !w.ended && (!w.checked || now - *w.checked >= recheckAfter);
    };
    // No client is made, and nothing is written, while no watch is due.
    if (std::none_of(watches.begin(), watches.end(), due)) return watches;
    auto client = makeClient();
    // Without a client the loaded list comes back unchanged and the file is not touched.
    if (!client) return watches;
    std::map<std::string, TestFlightWatch> answered;
    for (auto& watch : watches) {
        if (!due(watch)) continue;
        try {
            auto upload = latestUpload(watch.bundleID, *client);
            // With no app ID or no readable upload the watch is left as it was, `checked`
            // included. It is therefore due again at the next call.
            if (!upload) continue;
            watch = apply(upload, watch, now);
            // Keyed by `bundleID`: if the file holds the same bundle twice, the later answer wins,
            // and that answer is written over every entry with the ID.
            answered.insert_or_assign(watch.bundleID, watch);
        } catch (const std::exception&) {
            // Asked again at the next check.
        }
    }
    if (answered.empty()) return watches;
    // The asking took seconds: the answers go onto the file as it is now, so that watches
    // added or removed meanwhile stay added or removed.
    auto stored = load(now, file);
    // Collects the bundle IDs still in the file, so watches removed during the asking can be
    // dropped from the returned list.
    std::set<std::string> present;
    for (auto& watch : stored) {
        present.insert(watch.bundleID);
        if (auto found = answered.find(watch.bundleID); found != answered.end())
            watch = found->second;
    }
    BrennStore::writeJSON(stored, file);
    // The result is the first load with its answers applied, minus bundles no longer on file.
    std::erase_if(watches, [&](const TestFlightWatch& w) { return !present.contains(w.bundleID); });
    return watches;
}

} // namespace ulmar::TestFlightWatches

ULMAR_CODING_INSTANCE(ulmar::TestFlightWatch)
