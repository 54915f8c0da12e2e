/*
 * Checks the App Store Connect client: how the ES256 token is built, how a client is made from a
 * saved key reference plus a key file, and how requests behave against a local HTTP server. It
 * also checks the choice of the first installable build from a JSON:API response, and the sandbox
 * receipt and beta link helpers. segmentText and split take a token apart so its segments can be
 * compared as text.
 */
#include "BrennCore/DevWatch/TestFlight.h"

#include "BrennCore/Store/JsonCoding.h"
#include "BrennCore/Updates/URLError.h"
#include "Platform/Crypto.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempFolder.h"
#include "Support/TestKeys.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ulmar::TestFlight {
namespace {

using Json = nlohmann::json;
using test::LocalHttpServer;

// Turns a base64url segment back into text: it maps - and _ back to the standard alphabet and
// restores padding. A failed decode yields "<bad>", so the comparison fails visibly instead of
// throwing.
std::string segmentText(const std::string& segment) {
    std::string b64 = segment;
    for (char& c : b64) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // For example, length 10 gets (4 − 2) % 4 = 2 '=' and length 8 gets none.
    b64.append((4 - b64.size() % 4) % 4, '='); // the token leaves its padding out
    return platform::crypto::base64Decode(b64).value_or("<bad>");
}

// Splits on every dot and keeps empty parts, so "a..b" gives three parts and a token with no dot
// gives one.
std::vector<std::string> split(const std::string& token) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = token.find('.', start)) != std::string::npos; start = dot + 1)
        parts.push_back(token.substr(start, dot - start));
    parts.push_back(token.substr(start));
    return parts;
}

TEST(TestFlightToken, SignedES256WithTheClaimsOfThePart) {
    auto pem = test::privateKeyPEM();
    // The fractional second is dropped: iat is 1800000000 and exp is 600 s later.
    auto token = makeToken("KEY123", "issuer-uuid", pem, Date{1'800'000'000.75});
    EXPECT_EQ(token.find('='), std::string::npos);
    auto parts = split(token);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(segmentText(parts[0]), R"({"alg":"ES256","kid":"KEY123","typ":"JWT"})");
    EXPECT_EQ(
        segmentText(parts[1]),
        R"({"aud":"appstoreconnect-v1","exp":1800000600,"iat":1800000000,"iss":"issuer-uuid"})");
    auto signature = segmentText(parts[2]);
    // The signature is the raw 64-byte pair of P-256 values, not a DER structure.
    EXPECT_EQ(signature.size(), 64u);
    EXPECT_TRUE(test::verifiesES256(pem, parts[0] + "." + parts[1], signature));
    // Only P-256 keys are accepted, so a P-384 key throws.
    EXPECT_THROW(makeToken("K", "I", test::privateKeyPEM("P-384"), Date{}), std::runtime_error);
    // Base64url: no "+" or "/" in any segment, whatever the bytes.
    EXPECT_EQ(encodeSegment(Json{{"k", "\xfb\xff\xbf"}}).find_first_of("+/="), std::string::npos);
}

TEST(TestFlightClient, MadeFromTheKeyReferenceAndTheKeyFile) {
    test::TempFolder data, home;
    Places places{data.path(), home.path()};
    // With no saved key reference there is no client.
    EXPECT_FALSE(makeClient(defaultRequest, Date{0}, places));
    // Clearing the key when none was ever saved throws.
    EXPECT_THROW(saveKey(std::nullopt, places), std::system_error);

    saveKey(Key{"ABC", "ISS"}, places);
    EXPECT_EQ(readKey(places), (Key{"ABC", "ISS"}));
    // The reference is stored as JSON with sorted keys, and the key file itself is not stored
    // here.
    EXPECT_EQ(test::readText(data / "testflight.json"), R"({"issuerID":"ISS","keyID":"ABC"})");
    EXPECT_FALSE(makeClient(defaultRequest, Date{0}, places)); // no key file yet

    EXPECT_EQ(keyFilePath("ABC", home.path()),
              home.path().string() + "/.appstoreconnect/private_keys/AuthKey_ABC.p8");
    home.write(".appstoreconnect/private_keys/AuthKey_ABC.p8", "not a key");
    // A key file that does not parse as a private key gives no client rather than an exception.
    EXPECT_FALSE(makeClient(defaultRequest, Date{0}, places));
    home.write(".appstoreconnect/private_keys/AuthKey_ABC.p8", test::privateKeyPEM());
    auto client = makeClient(defaultRequest, Date{1000}, places);
    ASSERT_TRUE(client);
    // The token is issued at the instant passed to makeClient.
    EXPECT_EQ(Json::parse(segmentText(split(client->token)[1]))["iat"], 1000);

    // A key identifier that would lead out of the key folder names no key.
    home.write(".appstoreconnect/AuthKey_x.p8", test::privateKeyPEM());
    // This directory makes the traversal path resolve on disk to the key written above, so only
    // the key-ID check can stop it.
    std::filesystem::create_directories(home / ".appstoreconnect/private_keys/AuthKey_..");
    saveKey(Key{"../../../AuthKey_x", "ISS"}, places);
    EXPECT_FALSE(makeClient(defaultRequest, Date{0}, places));

    // Once a key has been saved, clearing it works and readKey returns nothing.
    saveKey(std::nullopt, places);
    EXPECT_FALSE(readKey(places));
}

/// Requests against the local server through the default request function.
struct TestFlightConnect : ::testing::Test {
    // The server replies with this status and body. Tests change them before each request.
    int status = 200;
    std::string body = "{}";
    LocalHttpServer server{[this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{status, {}, body};
    }};
    // The client's base URL is the server root, so request paths go to it unchanged.
    Client client{"TOKEN", defaultRequest, server.url("")};
};

TEST_F(TestFlightConnect, GetJSONSendsTheBearerAndEncodesOnlyBrackets) {
    body = R"({"data":[]})";
    // Only [ and ] are percent-encoded. An existing "%2" and the commas pass through untouched,
    // and no User-Agent is sent.
    EXPECT_EQ(getJSON("/v1/builds?filter[app]=1%2&x=a,b", client), Json::parse(body));
    auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1/builds?filter%5Bapp%5D=1%2&x=a,b");
    EXPECT_EQ(request.header("Authorization"), "Bearer TOKEN");
    EXPECT_EQ(request.header("User-Agent"), "");
}

TEST_F(TestFlightConnect, FailuresOfARequest) {
    // Every status other than 200 is reported as userAuthenticationRequired, 204 included.
    for (int refused : {401, 403, 404, 500, 204}) {
        status = refused;
        try {
            getJSON("/v1/apps", client);
            ADD_FAILURE() << refused;
        } catch (const URLError& error) {
            EXPECT_EQ(error.code, URLError::Code::userAuthenticationRequired) << refused;
        }
    }
    status = 200;
    // Valid JSON that is not an object is a parse failure of the response. Malformed JSON throws a
    // plain runtime_error, and an unusable base URL throws URLError.
    body = "[1]";
    try {
        getJSON("/v1/apps", client);
        ADD_FAILURE();
    } catch (const URLError& error) {
        EXPECT_EQ(error.code, URLError::Code::cannotParseResponse);
    }
    body = "{";
    EXPECT_THROW(getJSON("/v1/apps", client), std::runtime_error);
    Client broken{"T", defaultRequest, "no base"};
    EXPECT_THROW(getJSON("/v1/apps", broken), URLError);
}

TEST_F(TestFlightConnect, FindsTheAppAndItsNewestTesterBuild) {
    // The first record whose bundleId matches exactly wins, so "2" is returned, not "3".
    body = R"({"data":[{"id":"1","attributes":{"bundleId":"com.example.Other"}},
                       {"id":"2","attributes":{"bundleId":"com.example.App"}},
                       {"id":"3","attributes":{"bundleId":"com.example.App"}}]})";
    EXPECT_EQ(findAppID("com.example.App", client), "2");
    EXPECT_EQ(server.requests().back().target,
              "/v1/apps?filter%5BbundleId%5D=com.example.App&fields%5Bapps%5D=bundleId");
    EXPECT_FALSE(findAppID("com.example.None", client));
    // A "data" that is an object rather than an array finds nothing.
    body = R"({"data":{"id":"2"}})";
    EXPECT_FALSE(findAppID("com.example.App", client));

    // This request function answers the app lookup and checks the exact build query: valid,
    // unexpired macOS builds of app 9, newest first, at most ten, with their pre-release versions
    // and beta details included.
    Client scripted{"T",
                    [](const platform::HttpRequest& request) -> std::string {
                        if (request.url.find("/v1/apps?") != std::string::npos)
                            return R"({"data":[{"id":"9","attributes":{"bundleId":"b"}}]})";
                        EXPECT_EQ(
                            request.url,
                            "https://api/v1/builds?filter%5Bapp%5D=9"
                            "&filter%5BprocessingState%5D=VALID&filter%5Bexpired%5D=false"
                            "&filter%5BpreReleaseVersion.platform%5D=MAC_OS&sort=-uploadedDate"
                            "&limit=10&include=preReleaseVersion,buildBetaDetail"
                            "&fields%5Bbuilds%5D=version,preReleaseVersion,buildBetaDetail"
                            "&fields%5BpreReleaseVersions%5D=version"
                            "&fields%5BbuildBetaDetails%5D=internalBuildState,"
                            "externalBuildState");
                        return R"({"data":[]})";
                    },
                    "https://api"};
    // An empty build list gives no build.
    EXPECT_FALSE(latestBuild("b", scripted));
}

// Builds a build record whose relationships point at a pre-release version and a beta detail by
// id.
Json build(const std::string& number, const std::string& preRelease, const std::string& detail) {
    return {{"attributes", {{"version", number}}},
            {"relationships",
             {{"preReleaseVersion", {{"data", {{"type", "x"}, {"id", preRelease}}}}},
              {"buildBetaDetail", {{"data", {{"id", detail}}}}}}}};
}

// Null attributes are left out, giving a record with only type and id.
Json record(const std::string& type, const std::string& id, Json attributes) {
    Json r = {{"type", type}, {"id", id}};
    if (!attributes.is_null()) r["attributes"] = attributes;
    return r;
}

TEST(TestFlightPick, ChoosesTheFirstBuildTestersCanInstall) {
    // Included records: one pre-release version P1 and three beta details D1–D3 in different
    // states.
    Json included = {
        record("preReleaseVersions", "P1", {{"version", "1.2"}}),
        record("buildBetaDetails", "D1",
               {{"internalBuildState", "PROCESSING"},
                {"externalBuildState", "READY_FOR_BETA_TESTING"}}),
        record("buildBetaDetails", "D2", {{"internalBuildState", "IN_BETA_TESTING"}}),
        record("buildBetaDetails", "D3", {{"internalBuildState", "EXPIRED"}}),
    };
    struct Case {
        const char* what;
        Json data;
        Json extra;
        std::optional<Build> picked;
    };
    const std::vector<Case> cases{
        {"either state suffices",
         {build("45", "P1", "D1"), build("44", "P1", "D2")},
         Json::array(),
         Build{"A", "1.2", "45"}},
        {"a missing pre-release version skips the build",
         {build("45", "P9", "D2"), build("44", "P1", "D2")},
         Json::array(),
         Build{"A", "1.2", "44"}},
        {"no beta detail never qualifies", {build("45", "P1", "D9")}, Json::array(), std::nullopt},
        {"states outside the set", {build("45", "P1", "D3")}, Json::array(), std::nullopt},
        {"a later record without attributes removes the earlier",
         {build("45", "P1", "D2")},
         Json::array({record("buildBetaDetails", "D2", nullptr)}),
         std::nullopt},
        {"a build number that is not text",
         {Json{{"attributes", {{"version", 45}}}}},
         Json::array(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        Json all = included;
        for (const auto& r : c.extra)
            all.push_back(r);
        // pickBuild takes builds in data order and returns the first one whose pre-release version
        // and beta detail both resolve, and whose internal or external state is a qualifying one.
        // A later included record with the same id replaces the earlier one.
        EXPECT_EQ(pickBuild(Json{{"data", c.data}, {"included", all}}, "A"), c.picked) << c.what;
    }
    // A response without "data" gives no build.
    EXPECT_FALSE(pickBuild(Json::object(), "A"));
}

TEST(TestFlightInstalls, ReceiptAndLink) {
    test::TempFolder folder;
    EXPECT_FALSE(hasSandboxReceipt(folder / "A.app"));
    // The word "Production" alone is not enough. The check looks for the longer sandbox marker
    // text inside the receipt bytes.
    folder.write("B.app/Contents/_MASReceipt/receipt", std::string("\x30\x82", 2) + "Production");
    EXPECT_FALSE(hasSandboxReceipt(folder / "B.app"));
    folder.write("C.app/Contents/_MASReceipt/receipt",
                 std::string("\x30\x82\x00", 3) + "xxProductionSandboxyy");
    EXPECT_TRUE(hasSandboxReceipt(folder / "C.app"));
    // Without an app id the link is the bare scheme. With one, the id is appended to a fixed path.
    EXPECT_EQ(betaLink(std::nullopt), "itms-beta://");
    EXPECT_EQ(betaLink("123"), "itms-beta://testflight.apple.com/v1/app/123");
    // betaStates holds three states.
    EXPECT_EQ(betaStates().size(), 3u);
}

} // namespace
} // namespace ulmar::TestFlight
