#pragma once

// The App Store Connect client, with the user's own API key: the key reference and its file,
// the signed bearer token, authorised requests, the app and build look-ups, and two helpers
// about TestFlight installs.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "Platform/Http.h"

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>

namespace ulmar::TestFlight {

/// Which API key to use; "testflight.json" in the data folder.
struct Key {
    std::string keyID;
    std::string issuerID;
    ULMAR_RECORD(Key, keyID, issuerID)
};

/// A build that testers can install.
struct Build {
    std::string appID;
    std::string version; ///< the marketing version of its pre-release version
    std::string build;   ///< the build number
    bool operator==(const Build&) const = default;
};

/// Performs one request and answers the body; throws on failure. Safe from any thread.
using Request = std::function<std::string(const platform::HttpRequest&)>;

/// The API's base address (a setting).
inline constexpr const char* defaultAPIBase = "https://api.appstoreconnect.apple.com";
/// The host of TestFlight links (a setting).
inline constexpr const char* defaultLinkHost = "testflight.apple.com";

/// A signed client for one burst of work; its token is valid 600 seconds from its making.
struct Client {
    std::string token;
    Request request;
    std::string base = defaultAPIBase;
};

/// "IN_BETA_TESTING", "READY_FOR_BETA_TESTING", "BETA_APPROVED".
const std::set<std::string>& betaStates();

/// Sends with the shared HTTP client: the body of a 200 answer; URLError
/// (userAuthenticationRequired) for any other status; transport errors as they come.
std::string defaultRequest(const platform::HttpRequest& request);

/// The key file's path below the home folder.
std::string keyFilePath(const std::string& keyID,
                        const std::filesystem::path& home = std::filesystem::path());

/// Where the client reads its key reference and key file.
struct Places {
    std::filesystem::path dataFolder; ///< empty: the family's data folder
    std::filesystem::path home;       ///< empty: the user's home folder
};

/// A client signed for `now`, or nothing on any failure (nothing is thrown).
std::optional<Client> makeClient(Request request = defaultRequest, Date now = Date::now(),
                                 const Places& places = {});

std::optional<Key> readKey(const Places& places = {});
/// Writes the key reference, or with nothing removes it (throws the file system's error when
/// the removal fails, also when there is no file).
void saveKey(const std::optional<Key>& key, const Places& places = {});

/// A JSON Web Token signed with ES256; throws std::runtime_error for a key that is not P-256.
std::string makeToken(const std::string& keyID, const std::string& issuerID,
                      const std::string& privateKeyPEM, Date now);
/// Compact JSON with sorted keys, as Base64url without "=".
std::string encodeSegment(const nlohmann::json& object);

/// GET of the path below the base address with the client's token; the answer's JSON object.
nlohmann::json getJSON(const std::string& path, const Client& client);
std::optional<std::string> findAppID(const std::string& bundleID, const Client& client);
std::optional<Build> latestBuild(const std::string& bundleID, const Client& client);
std::optional<Build> pickBuild(const nlohmann::json& answer, const std::string& appID);
/// The attributes of the included record that the resource's relationship names.
std::optional<nlohmann::json> related(const nlohmann::json& resource,
                                      const std::string& relationship, const std::string& type,
                                      const std::map<std::string, nlohmann::json>& included);

/// Whether the bundle's store receipt is a TestFlight (sandbox) receipt.
bool hasSandboxReceipt(const std::filesystem::path& bundle);
/// "itms-beta://" + host + "/v1/app/" + the app id; "itms-beta://" without one.
std::string betaLink(const std::optional<std::string>& appID,
                     const std::string& host = defaultLinkHost);

} // namespace ulmar::TestFlight

ULMAR_CODING_EXTERN(ulmar::TestFlight::Key)
