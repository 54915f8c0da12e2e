/*
 * Talks to App Store Connect with the user's own API key. A JSON reference in the data folder
 * names the key ID and issuer, and a .p8 file under the home folder holds the private key.
 * makeClient turns both into an ES256-signed JWT, kept in a Client beside the request function.
 * getJSON sends authorised GETs through that function, with a cap on body size and JSON depth.
 * latestBuild chains findAppID and a builds query, then pickBuild resolves the answer's included
 * records to find the newest build in a beta state. Places can redirect both folders.
 */
#include "BrennCore/DevWatch/TestFlight.h"

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/JsonCoding.h"
#include "BrennCore/Updates/URLError.h"
#include "Platform/Crypto.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/WebURL.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <system_error>
#include <unistd.h>

namespace ulmar::TestFlight {

namespace {

using Json = nlohmann::json;
/// App Store Connect answers nest a few levels; outside text may not nest without end.
constexpr std::size_t answerDepth = 64;

// 8 << 20 is 8,388,608 bytes, the most an answer body may hold.
constexpr std::size_t answerCap = 8u << 20;

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // replaced again. For example, "filter[app]" becomes "filter%5Bapp%5D" after both calls.
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::filesystem::path dataFolder(const Places& places) {
    return places.dataFolder.empty() ? BrennStore::folder() : places.dataFolder;
}

std::filesystem::path home(const Places& places) {
    return places.home.empty() ? platform::homeFolder() : places.home;
}

// Standard Base64 with '+' and '/' swapped for '-' and '_' and the padding stripped, so "YQ=="
// becomes "YQ".
std::string base64url(std::string_view bytes) {
    std::string text = platform::crypto::base64Encode(bytes);
    for (char& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// Gives nullptr for a non-object as well as for a missing key, so chained look-ups stop quietly on
// any unexpected shape.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A value of another type counts as missing.
std::optional<std::string> textMember(const Json& object, const char* key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

} // namespace

const std::set<std::string>& betaStates() {
    static const std::set<std::string> states{"IN_BETA_TESTING", "READY_FOR_BETA_TESTING",
                                              "BETA_APPROVED"};
    return states;
}

std::string defaultRequest(const platform::HttpRequest& request) {
    // The cap replaces whatever maxBytes the caller set.
    platform::HttpRequest bounded = request;
    bounded.maxBytes = answerCap;
    auto response = platform::HttpClient::shared().send(bounded);
    if (response.status != 200) throw URLError(URLError::Code::userAuthenticationRequired);
    return std::move(response.body);
}

std::string keyFilePath(const std::string& keyID, const std::filesystem::path& homeFolder) {
    std::filesystem::path base = homeFolder.empty() ? platform::homeFolder() : homeFolder;
    // With key ID "ABC123" and home "/home/u" this gives
    // "/home/u/.appstoreconnect/private_keys/AuthKey_ABC123.p8".
    return base.string() + "/.appstoreconnect/private_keys/AuthKey_" + keyID + ".p8";
}

std::optional<Key> readKey(const Places& places) {
    return BrennStore::readJSON<Key>(dataFolder(places) / "testflight.json");
}

void saveKey(const std::optional<Key>& key, const Places& places) {
    auto file = dataFolder(places) / "testflight.json";
    if (key) {
        BrennStore::writeJSON(*key, file);
        return;
    }
    // The file is unlinked directly, so a missing file also throws.
    if (::unlink(file.c_str()) != 0)
        throw std::system_error(errno, std::generic_category(), file.string());
}

std::optional<Client> makeClient(Request request, Date now, const Places& places) {
    auto key = readKey(places);
    if (!key) return std::nullopt;
    // The key ID names a file: one that could leave the key folder is no key ID.
    if (key->keyID.find('/') != std::string::npos || key->keyID.find('\0') != std::string::npos)
        return std::nullopt;
    // The key file is read with a limit of 64 * 1024; if that read gives nothing, so does the
    // client.
    auto pem = platform::readFile(keyFilePath(key->keyID, home(places)), 64 * 1024);
    if (!pem) return std::nullopt;
    // makeToken throws when signing fails; catching here turns that into nothing.
    try {
        return Client{makeToken(key->keyID, key->issuerID, *pem, now), std::move(request)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string encodeSegment(const Json& object) {
    return base64url(json::write(object, json::WriteOptions{false, false}));
}

std::string makeToken(const std::string& keyID, const std::string& issuerID,
                      const std::string& privateKeyPEM, Date now) {
    // iat is whole seconds truncated toward zero: at 1000.7 seconds, iat is 1000 and exp is 1600.
    auto iat = static_cast<std::int64_t>(std::trunc(now.secondsSince1970));
    Json header = {{"alg", "ES256"}, {"kid", keyID}, {"typ", "JWT"}};
    Json claims = {
        {"iss", issuerID}, {"iat", iat}, {"exp", iat + 600}, {"aud", "appstoreconnect-v1"}};
    std::string input = encodeSegment(header) + "." + encodeSegment(claims);
    // Gives nothing when the PEM is not a P-256 private key. The raw signature bytes are then
    // encoded as the third segment.
    auto signature = platform::crypto::signES256(privateKeyPEM, input);
    if (!signature) throw std::runtime_error("the key is not a P-256 private key");
    return input + "." + base64url(*signature);
}

Json getJSON(const std::string& path, const Client& client) {
    // Only the brackets of query keys such as filter[app] are percent-encoded. Callers must encode
    // values themselves, as findAppID does for the bundle ID.
    std::string escaped = replaceAll(replaceAll(path, "[", "%5B"), "]", "%5D");
    std::string url = client.base + escaped;
    // An address that does not parse fails with badURL before any request is sent.
    if (!platform::WebURL::parseAddress(url)) throw URLError(URLError::Code::badURL);
    platform::HttpRequest request;
    request.url = url;
    request.timeout = 20;
    request.maxBytes = answerCap;
    request.headers = {{"Authorization", "Bearer " + client.token}};
    std::string body = client.request(request);
    // Nesting deeper than answerDepth fails the parse. Text that is not JSON throws runtime_error,
    // and valid JSON that is not an object throws cannotParseResponse.
    auto parsed = json::parse(body, answerDepth);
    if (!parsed) throw std::runtime_error("The data couldn't be read because it isn't valid JSON.");
    if (!parsed->is_object()) throw URLError(URLError::Code::cannotParseResponse);
    return std::move(*parsed);
}

std::optional<std::string> findAppID(const std::string& bundleID, const Client& client) {
    Json answer = getJSON("/v1/apps?filter[bundleId]=" + platform::percentEncoded(bundleID) +
                              "&fields[apps]=bundleId",
                          client);
    const Json* data = member(answer, "data");
    if (!data || !data->is_array()) return std::nullopt;
    // The server filter may still return near matches, so bundleId is compared exactly. The first
    // exact match answers, with nothing if it lacks a string id.
    for (const Json& app : *data) {
        if (!app.is_object()) continue;
        const Json* attributes = member(app, "attributes");
        if (!attributes || textMember(*attributes, "bundleId") != bundleID) continue;
        return textMember(app, "id");
    }
    return std::nullopt;
}

std::optional<Build> latestBuild(const std::string& bundleID, const Client& client) {
    auto appID = findAppID(bundleID, client);
    if (!appID) return std::nullopt;
    // Asks for valid, unexpired macOS builds, newest upload first, at most 10, with their
    // pre-release versions and beta details included.
    Json answer = getJSON(
        "/v1/builds?filter[app]=" + *appID +
            "&filter[processingState]=VALID&filter[expired]=false"
            "&filter[preReleaseVersion.platform]=MAC_OS&sort=-uploadedDate&limit=10"
            "&include=preReleaseVersion,buildBetaDetail&fields[builds]=version,preReleaseVersion,"
            "buildBetaDetail"
            "&fields[preReleaseVersions]=version&fields[buildBetaDetails]=internalBuildState,"
            "externalBuildState",
        client);
    return pickBuild(answer, *appID);
}

std::optional<Json> related(const Json& resource, const std::string& relationship,
                            const std::string& type, const std::map<std::string, Json>& included) {
    const Json* relationships = member(resource, "relationships");
    const Json* link = relationships ? member(*relationships, relationship.c_str()) : nullptr;
    const Json* data = link ? member(*link, "data") : nullptr;
    auto id = data ? textMember(*data, "id") : std::nullopt;
    if (!id) return std::nullopt;
    auto found = included.find(type + "/" + *id);
    if (found == included.end()) return std::nullopt;
    return found->second;
}

std::optional<Build> pickBuild(const Json& answer, const std::string& appID) {
    std::map<std::string, Json> included;
    // Included records are indexed as "type/id" to their attributes. A later record with the same
    // key and no attributes object removes the earlier entry.
    if (const Json* records = member(answer, "included"); records && records->is_array()) {
        for (const Json& record : *records) {
            auto type = textMember(record, "type"), id = textMember(record, "id");
            if (!type || !id) continue;
            std::string key = *type + "/" + *id;
            const Json* attributes = member(record, "attributes");
            if (attributes && attributes->is_object())
                included[key] = *attributes;
            else
                included.erase(key);
        }
    }
    const Json* data = member(answer, "data");
    if (!data || !data->is_array()) return std::nullopt;
    // Builds are taken in answer order. The first one with a build number, a pre-release version,
    // and an internal or external state in betaStates wins; a build whose two states both fall
    // outside that set is skipped.
    for (const Json& build : *data) {
        const Json* attributes = member(build, "attributes");
        auto number = attributes ? textMember(*attributes, "version") : std::nullopt;
        if (!number) continue;
        auto preRelease = related(build, "preReleaseVersion", "preReleaseVersions", included);
        auto version = preRelease ? textMember(*preRelease, "version") : std::nullopt;
        if (!version) continue;
        auto detail = related(build, "buildBetaDetail", "buildBetaDetails", included);
        if (!detail) continue;
        for (const char* key : {"internalBuildState", "externalBuildState"}) {
            auto state = textMember(*detail, key);
            if (state && betaStates().count(*state)) return Build{appID, *version, *number};
        }
    }
    return std::nullopt;
}

bool hasSandboxReceipt(const std::filesystem::path& bundle) {
    // The substring test runs on the raw receipt bytes, so no receipt file means false.
    auto receipt = platform::readFile(bundle.string() + "/Contents/_MASReceipt/receipt");
    return receipt && receipt->find("ProductionSandbox") != std::string::npos;
}

std::string betaLink(const std::optional<std::string>& appID, const std::string& host) {
    if (!appID) return "itms-beta://";
    return "itms-beta://" + host + "/v1/app/" + *appID;
}

} // namespace ulmar::TestFlight

ULMAR_CODING_INSTANCE(ulmar::TestFlight::Key)
