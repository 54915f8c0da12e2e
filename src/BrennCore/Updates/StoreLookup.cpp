/*
 * Checks one installed program for a newer release in the App Store and in TestFlight. checkStore
 * fetches the lookup service for the bundle id and reads its first result. When that result's kind
 * is anything other than "software", it decides from the lookup answer alone. When the kind is
 * "software", it fetches the store page by trackId and takes the version and minimum macOS from
 * the JSON embedded in the page. decide compares the store version with the installed one and the
 * minimum OS with the running system. checkTestFlight asks the TestFlight client synchronously and
 * compares version first, then build number.
 */
#include "BrennCore/Updates/StoreLookup.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Text.h"
#include "Platform/WebURL.h"

#include <nlohmann/json.hpp>

namespace ulmar::AppUpdates {

namespace {

using Json = nlohmann::json;

// Outside answers: bounded in nesting and in size, so a hostile one costs little memory. A
// lookup answer for one app is a few KiB; a store page's data well under its cap.
constexpr std::size_t answerDepth = 64;
// 1u << 20 is 1,048,576 bytes; readLookup refuses a longer body before parsing it.
constexpr std::size_t lookupCap = 1u << 20;
// Bounds only the text between the data script's opening tag and its "</script>", not the whole
// page.
constexpr std::size_t pageDataCap = 3u << 20;

// Decodes one scalar at `at` rather than one byte, so a multi-byte character is judged whole by
// text::isDecimalDigit. On success `next` gets the offset just past it. Passing the same variable
// as `at` and `next` is fine because `i` is a copy.
bool digitAt(std::string_view text, std::size_t at, std::size_t* next = nullptr) {
    if (at >= text.size()) return false;
    std::size_t i = at;
    char32_t scalar = text::nextScalar(text, i);
    if (!text::isDecimalDigit(scalar)) return false;
    if (next) *next = i;
    return true;
}

/// The match of `\d+(\.\d+)*` that starts at `at` (which holds a digit).
std::string_view versionAt(std::string_view text, std::size_t at) {
    // Grows `end` over digits, then over each dot that has a digit right after it. "1.2.3-beta"
    // gives "1.2.3", and "1.x" gives "1" because a trailing dot is never taken.
    std::size_t end = at;
    while (digitAt(text, end, &end)) {
    }
    while (end < text.size() && text[end] == '.' && digitAt(text, end + 1)) {
        end += 1;
        while (digitAt(text, end, &end)) {
        }
    }
    return text.substr(at, end - at);
}

/// The first match of `\d+(\.\d+)*` in the text.
std::optional<std::string> firstVersion(std::string_view text) {
    // Advances a whole scalar at a time, so a match never starts inside a multi-byte sequence. For
    // example, "Version 2.4 (b)" gives "2.4".
    for (std::size_t at = 0; at < text.size();) {
        if (digitAt(text, at)) return std::string(versionAt(text, at));
        text::nextScalar(text, at);
    }
    return std::nullopt;
}

/// The first match of `(?<=macOS )\d+(\.\d+)*` in the text.
std::optional<std::string> versionAfterMacOS(std::string_view text) {
    constexpr std::string_view marker = "macOS ";
    // Each search restarts one byte past the last marker, so every occurrence is tried in turn.
    // "macOS Sonoma, requires macOS 13.0" skips the first marker, which is followed by 'S', and
    // yields "13.0". No word boundary is checked before the marker.
    for (auto at = text.find(marker); at != text.npos; at = text.find(marker, at + 1)) {
        std::size_t start = at + marker.size();
        if (digitAt(text, start)) return std::string(versionAt(text, start));
    }
    return std::nullopt;
}

// Walks depth first in container order. Iterating an object yields its values, so keys are never
// searched. Recursion stops beyond depth 512.
void collectMacOSTexts(const Json& value, std::vector<std::string>& out, int depth) {
    if (depth > 512) return;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (text.find("macOS") != std::string::npos) out.push_back(text);
    } else if (value.is_object() || value.is_array()) {
        for (const auto& element : value)
            collectMacOSTexts(element, out, depth + 1);
    }
}

std::string lowerCountry(const std::string& country) {
    return text::lowercased(country);
}

// Returns nothing when the installed program has no version or the store's is not newer. A minimum
// OS newer than the running system gives tooNewFor: minimum "14.0" on system "13.6.0" does, but
// "14.0" against "14.0.0" does not, because missing positions count as 0.
Outcome decide(const Candidate& candidate, const std::string& storeVersion,
               const std::optional<std::string>& minimumOS, const std::optional<std::string>& link,
               const CheckRun& run) {
    const auto& app = candidate.app;
    if (!app.version || !isNewer(storeVersion, *app.version)) return Outcome::nothing();
    if (minimumOS && isNewer(*minimumOS, systemText(run.system)))
        return Outcome::tooNewFor(candidate);
    return Outcome::found(Update{app.name, app.path, *app.version, storeVersion, Source::appStore,
                                 link, std::nullopt});
}

} // namespace

// Only the first result is read, and every result must be an object. A missing version, an empty
// results array or a non-object document all give nothing.
std::optional<LookupAnswer> readLookup(std::string_view bytes) {
    if (bytes.size() > lookupCap) return std::nullopt;
    auto document = json::parse(bytes, answerDepth);
    if (!document || !document->is_object()) return std::nullopt;
    auto results = document->find("results");
    if (results == document->end() || !results->is_array() || results->empty()) return std::nullopt;
    if (!std::all_of(results->begin(), results->end(), [](const Json& r) { return r.is_object(); }))
        return std::nullopt;
    const Json& first = results->front();
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = first.find(key);
        if (found == first.end() || !found->is_string()) return std::nullopt;
        return found->get<std::string>();
    };
    auto version = text("version");
    if (!version) return std::nullopt;
    LookupAnswer answer;
    answer.version = *version;
    answer.trackViewUrl = text("trackViewUrl");
    answer.minimumOsVersion = text("minimumOsVersion");
    // A trackId that is a float or a string leaves trackId empty.
    if (auto id = first.find("trackId"); id != first.end()) {
        if (id->is_number_unsigned() && id->get<std::uint64_t>() <= INT64_MAX)
            answer.trackId = static_cast<std::int64_t>(id->get<std::uint64_t>());
        else if (id->is_number_integer())
            answer.trackId = id->get<std::int64_t>();
    }
    // An empty optional compares unequal to "software", so an answer without "kind" is not
    // software.
    answer.isSoftware = text("kind") == "software";
    return answer;
}

// The returned pointer points into `object` and stays valid only while it lives unchanged.
const Json* shelfMapping(const Json& object) {
    if (!object.is_object()) return nullptr;
    auto data = object.find("data");
    if (data == object.end() || !data->is_object()) return nullptr;
    auto mapping = data->find("shelfMapping");
    if (mapping == data->end() || !mapping->is_object()) return nullptr;
    return &*mapping;
}

std::vector<std::string> macOSTexts(const Json& value) {
    std::vector<std::string> texts;
    collectMacOSTexts(value, texts, 0);
    return texts;
}

// The whole page must decode as scalars before any search, so later offsets never land in invalid
// UTF-8. The data is read along
// data[0].data.shelfMapping.mostRecentVersion.items[0].primarySubtitle.
std::optional<StorePage> readStorePage(std::string_view bytes) {
    std::size_t check = 0;
    while (check < bytes.size())
        if (!text::decodeScalar(bytes, check)) return std::nullopt;
    // The first `<script[^>]*id="serialized-server-data"[^>]*>`.
    constexpr std::string_view open = "<script", id = "id=\"serialized-server-data\"";
    std::optional<std::size_t> dataStart;
    // The tag text runs from "<script" to the next '>'. `<script type="application/json"
    // id="serialized-server-data">` matches. A script tag without the id is skipped and the search
    // resumes one byte later.
    for (auto at = bytes.find(open); at != bytes.npos; at = bytes.find(open, at + 1)) {
        auto close = bytes.find('>', at + open.size());
        // No '>' after this "<script" means no later tag can close either.
        if (close == bytes.npos) break;
        auto tag = bytes.substr(at + open.size(), close - at - open.size());
        if (tag.find(id) != tag.npos) {
            dataStart = close + 1;
            break;
        }
    }
    if (!dataStart) return std::nullopt;
    auto dataEnd = bytes.find("</script>", *dataStart);
    if (dataEnd == bytes.npos) return std::nullopt;
    // The cap is checked before parsing, so an oversized script is never handed to the parser.
    if (dataEnd - *dataStart > pageDataCap) return std::nullopt;
    auto document = json::parse(bytes.substr(*dataStart, dataEnd - *dataStart), answerDepth);
    if (!document || !document->is_object()) return std::nullopt;
    auto data = document->find("data");
    if (data == document->end() || !data->is_array() || data->empty()) return std::nullopt;
    const Json& first = data->front();
    if (!first.is_object()) return std::nullopt;
    const Json* mapping = shelfMapping(first);
    if (!mapping) return std::nullopt;
    auto recent = mapping->find("mostRecentVersion");
    if (recent == mapping->end() || !recent->is_object()) return std::nullopt;
    auto items = recent->find("items");
    if (items == recent->end() || !items->is_array() || items->empty()) return std::nullopt;
    if (!std::all_of(items->begin(), items->end(), [](const Json& i) { return i.is_object(); }))
        return std::nullopt;
    // Only the first item's subtitle is read; items after it must still be objects (see the check
    // above).
    auto subtitle = items->front().find("primarySubtitle");
    if (subtitle == items->front().end() || !subtitle->is_string()) return std::nullopt;
    auto version = firstVersion(subtitle->get_ref<const std::string&>());
    if (!version) return std::nullopt;
    StorePage page{*version, std::nullopt};
    if (auto information = mapping->find("information"); information != mapping->end()) {
        for (const auto& text : macOSTexts(*information)) {
            // The assignment keeps the first text that yields a version. When none does, minimumOS
            // ends as nothing.
            if ((page.minimumOS = versionAfterMacOS(text))) break;
        }
    }
    return page;
}

// A program without a bundle id reaches here as an empty bundleId; the country is sent as given.
std::string lookupURL(const Hosts& hosts, const std::string& bundleID, const std::string& country) {
    return hosts.lookup + "/lookup?bundleId=" + platform::percentEncoded(bundleID) +
           "&country=" + platform::percentEncoded(country) + "&entity=macSoftware";
}

std::optional<std::string> storePageURL(const Hosts& hosts, const std::string& country,
                                        std::int64_t trackId) {
    // Unlike lookupURL, the country is lowercased: country "US" with trackId 42 gives
    // "/us/app/id42?platform=mac" after the storefront host.
    std::string url = hosts.storefront + "/" + platform::percentEncoded(lowerCountry(country)) +
                      "/app/id" + std::to_string(trackId) + "?platform=mac";
    if (!platform::WebURL::parseAddress(url)) return std::nullopt;
    return url;
}

// Runs asynchronously, and each path through the two callbacks ends in one call of done. Capturing
// `run` as a shared pointer keeps the CheckRun alive across both fetches. A failed fetch or
// unreadable page counts as failed, while an unreadable lookup answer counts as nothing.
void checkStore(const Candidate& candidate, const std::shared_ptr<const CheckRun>& run,
                std::function<void(Outcome)> done) {
    std::string url = lookupURL(run->hosts, candidate.app.bundleID.value_or(""), run->country);
    fetchWithRetries(url, run, [candidate, run, done](std::optional<std::string> body) {
        if (!body) return done(Outcome::failedFor(candidate));
        auto answer = readLookup(*body);
        if (!answer) return done(Outcome::nothing());
        if (!answer->isSoftware)
            return done(decide(candidate, answer->version, answer->minimumOsVersion,
                               answer->trackViewUrl, *run));
        if (!answer->trackId) return done(Outcome::failedFor(candidate));
        auto pageURL = storePageURL(run->hosts, run->country, *answer->trackId);
        if (!pageURL) return done(Outcome::failedFor(candidate));
        auto link = answer->trackViewUrl;
        fetchWithRetries(*pageURL, run,
                         [candidate, run, done, link](std::optional<std::string> page) {
                             if (!page) return done(Outcome::failedFor(candidate));
                             auto store = readStorePage(*page);
                             if (!store) return done(Outcome::failedFor(candidate));
                             // A page without a minimum macOS gives nothing rather than an update.
                             if (!store->minimumOS) return done(Outcome::nothing());
                             done(decide(candidate, store->version, store->minimumOS, link, *run));
                         });
    });
}

// Blocks on the TestFlight client. Cancellation is checked once before asking, and any exception
// from latestBuild becomes failedFor.
Outcome checkTestFlight(const Candidate& candidate, const CheckRun& run) {
    const auto& app = candidate.app;
    if (!run.client || !app.bundleID) return Outcome::uncheckedFor(candidate);
    if (run.cancellation->cancelled()) return Outcome::failedFor(candidate);
    std::optional<TestFlight::Build> build;
    try {
        build = TestFlight::latestBuild(*app.bundleID, *run.client);
    } catch (const std::exception&) {
        return Outcome::failedFor(candidate);
    }
    if (!build) return Outcome::uncheckedFor(candidate);
    // A missing version or build number compares as "0".
    std::string version = app.version.value_or("0"), number = candidate.build.value_or("0");
    // The build number counts only when neither version is newer. Installed 2.0 (5) against 2.0
    // (7) is newer, while installed 2.1 (1) against 2.0 (9) is not.
    bool newer = isNewer(build->version, version) ||
                 (!isNewer(version, build->version) && isNewer(build->build, number));
    if (!newer) return Outcome::nothing();
    return Outcome::found(Update{app.name, app.path, version + " (" + number + ")",
                                 build->version + " (" + build->build + ")", Source::testFlight,
                                 TestFlight::betaLink(build->appID, run.hosts.testFlightLinks),
                                 std::nullopt});
}

} // namespace ulmar::AppUpdates
