/*
 * Exercises the App Store side of the update check. It reads the lookup service's JSON answer and
 * the store page's embedded server data, refuses over-deep or oversized input, and builds both
 * addresses. It also runs the asynchronous checkStore path and the synchronous TestFlight check.
 * The StoreCheck fixture puts a scripted FakeFetch and a ManualExecutor into a shared CheckRun,
 * starts checkStore, and then lets a minute of waits come due before it reads the captured
 * Outcome. Listings of kind "software" lead to a second download, the store page for the listing's
 * trackId, whose version and minimum system decide the outcome.
 */
#include "BrennCore/Updates/StoreLookup.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace ulmar::AppUpdates {
namespace {

/// Lets every wait of the run come due, one second at a time.
void runOut(ManualExecutor& executor) {
    // Stepping one second at a time, rather than in one jump, lets a wait scheduled by an earlier
    // callback fall due in a later step, up to sixty seconds after the start.
    for (int second = 0; second < 60; ++second)
        executor.advance(1);
}

using Json = nlohmann::json;

// The earlier plain script tag in the head must be passed over by the reader, and the default data
// tag puts type before id; tests pass their own tag to vary the attributes or hide the data.
std::string page(const Json& data, const std::string& tag = "<script type=\"application/json\" "
                                                            "id=\"serialized-server-data\">") {
    return "<html><head><script src=\"a.js\"></script></head><body>" + tag + data.dump() +
           "</script></body></html>";
}

// Puts the subtitle at data[0].data.shelfMapping.mostRecentVersion.items[0].primarySubtitle and
// the information object beside mostRecentVersion, which is where readStorePage looks for the
// version and the minimum system.
Json pageData(const std::string& subtitle, Json information) {
    return {{"data",
             {{{"data",
                {{"shelfMapping",
                  {{"mostRecentVersion", {{"items", {{{"primarySubtitle", subtitle}}}}}},
                   {"information", information}}}}}}}}};
}

TEST(StoreLookup, ReadsTheLookupAnswer) {
    // Only the first result is read, so the second entry with version "9" has no effect; a numeric
    // trackId and the kind "software" fill the last two fields.
    auto answer = readLookup(R"({"resultCount":2,"results":[{"version":"2.1","kind":"software",
        "trackId":123,"trackViewUrl":"https://apps.example.com/x","minimumOsVersion":"13.0"},
        {"version":"9"}]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (LookupAnswer{"2.1", "https://apps.example.com/x", "13.0", 123, true}));

    // Here trackId is a string and is not taken, and the kind "mac-software" gives false in the
    // last field.
    answer = readLookup(R"({"results":[{"version":"2.1","trackId":"123","kind":"mac-software"}]})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, (LookupAnswer{"2.1", std::nullopt, std::nullopt, std::nullopt, false}));

    // Each of these is refused: no results, a non-string version, any non-object entry even after
    // a good first one, a top-level array, empty or truncated text, and results given as an
    // object.
    for (const char* bad :
         {R"({"results":[]})", R"({"results":[{"version":2}]})",
          R"({"results":[{"version":"1"}, 3]})", R"([])", "", "{", R"({"results":{}})"})
        EXPECT_FALSE(readLookup(bad)) << bad;
}

TEST(StoreLookup, ReadsTheStorePage) {
    Json information = {{"items",
                         {{{"title", "Compatibility"},
                           {"items", {"Requires macOS 12.0 or later", "Runs on macOS 14.1"}}}}}};
    // "Version 2.4.1" is cut down to "2.4.1"; of the two compatibility texts, 12.0 is the one
    // taken as the minimum.
    auto read = readStorePage(page(pageData("Version 2.4.1", information)));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (StorePage{"2.4.1", "12.0"}));

    // Only "macOS " followed by a digit counts; texts without it give no minimum.
    read = readStorePage(page(pageData("Version 3", {{"a", "macOS Sonoma"}, {"b", "MACOS 11"}})));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (StorePage{"3", std::nullopt}));

    // The tag's attributes may stand in any order; an earlier script without the id is passed.
    read = readStorePage(page(pageData("v1.2.", Json::object()),
                              "<script id=\"serialized-server-data\" nonce=\"x\">"));
    // Leading non-digits and the trailing dot are dropped, so "v1.2." reads as "1.2".
    ASSERT_TRUE(read);
    EXPECT_EQ(read->version, "1.2");

    // Besides the noted cases, the page is refused when shelfMapping is not an object, when a data
    // or items entry is not an object, when raw bytes come before the tag, and when the tag holds
    // no JSON.
    const std::vector<std::string> bad{
        page(pageData("Version", information)),                      // no digits
        page(pageData("1.0", information), "<script id=\"other\">"), // no data tag
        "<script id=\"serialized-server-data\">{\"data\":[]}",       // no end tag
        page({{"data", {{{"data", {{"shelfMapping", 3}}}}}}}),
        page({{"data", Json::array({1})}}),
        page({{"data",
               {{{"data", {{"shelfMapping", {{"mostRecentVersion", {{"items", {1}}}}}}}}}}}}),
        std::string("\xff\xfe<script id=\"serialized-server-data\">{}</script>"),
        "<script id=\"serialized-server-data\">not json</script>",
    };
    for (const auto& text : bad)
        EXPECT_FALSE(readStorePage(text)) << text;
}

// Both readers cap nesting depth and text size: two levels of arrays pass, while a hundred levels
// or a very long string make the whole answer unreadable.
TEST(StoreLookup, DeepOrLargeAnswersAreRefused) {
    const std::string lookup = R"({"results":[{"version":"2.1","x":)";
    const std::string deep = std::string(100, '[') + std::string(100, ']');
    ASSERT_TRUE(readLookup(lookup + "[[1]]}]}"));
    EXPECT_FALSE(readLookup(lookup + deep + "}]}"));
    // 1u << 20 gives a string of 1,048,576 characters, which the lookup refuses.
    EXPECT_FALSE(readLookup(lookup + "\"" + std::string(1u << 20, 'a') + "\"}]}"));

    auto information = [](const std::string& raw) {
        return "{\"x\":" + raw + ",\"items\":[\"Requires macOS 12.0\"]}";
    };
    auto storePage = [&](const std::string& raw) {
        auto text = page(pageData("Version 2", Json::object()));
        // dump() writes no spaces, so the empty information object appears as exactly these 16
        // characters, which the next line replaces with raw, unparsed text.
        auto at = text.find("\"information\":{}");
        return text.replace(at, 16, "\"information\":" + information(raw));
    };
    ASSERT_EQ(readStorePage(storePage("[[1]]")), (StorePage{"2", "12.0"}));
    EXPECT_FALSE(readStorePage(storePage(deep)));
    // 3u << 20 gives a string of 3,145,728 characters inside the page data.
    EXPECT_FALSE(readStorePage(storePage("\"" + std::string(3u << 20, 'a') + "\"")));
}

TEST(StoreLookup, CollectsMacOSTextsDepthFirst) {
    // nlohmann::json keeps object keys sorted, so "a" is walked before "c". The number 3 and "mac
    // OS" are skipped, and the nested object's text falls between the two array strings.
    Json value = {{"a", {"x macOS 1", {{"b", "macOS 2"}}, 3, "mac OS"}}, {"c", "macOS 3"}};
    EXPECT_EQ(macOSTexts(value), (std::vector<std::string>{"x macOS 1", "macOS 2", "macOS 3"}));
    EXPECT_TRUE(macOSTexts(Json(5)).empty());
}

TEST(StoreLookup, Addresses) {
    Hosts hosts;
    // The country goes into the lookup query as given, while the store page path at the next check
    // lowercases it.
    EXPECT_EQ(lookupURL(hosts, "com.example.App", "DE"),
              "https://itunes.apple.com/lookup?bundleId=com.example.App&country=DE"
              "&entity=macSoftware");
    // Outside text cannot add query items or path pieces.
    EXPECT_EQ(lookupURL(hosts, "a&entity=x", "d e"),
              "https://itunes.apple.com/lookup?bundleId=a%26entity%3Dx&country=d%20e"
              "&entity=macSoftware");
    EXPECT_EQ(storePageURL(hosts, "DE", 42), "https://apps.apple.com/de/app/id42?platform=mac");
    // A storefront base that cannot be read as an address makes storePageURL return nothing
    // instead of a malformed link.
    hosts.storefront = "not a base";
    EXPECT_FALSE(storePageURL(hosts, "DE", 42));
}

/// One store check on a manual executor, with downloads from a script.
struct StoreCheck : ::testing::Test {
    ManualExecutor executor;
    test::FakeFetch fake;
    Candidate candidate;
    // Held as a shared pointer because checkStore takes the run that way while its downloads and
    // waits go on after the call returns.
    std::shared_ptr<CheckRun> run = std::make_shared<CheckRun>();

    void SetUp() override {
        candidate.app.name = "Editor";
        candidate.app.path = "/opt/Editor.app";
        candidate.app.bundleID = "com.example.Editor";
        candidate.app.version = "2.0";
        run->country = "DE";
        run->system = {14, 6, 1};
        run->fetch = fake.fetch();
        run->executor = &executor;
    }
    std::string lookup() const { return lookupURL(run->hosts, "com.example.Editor", "DE"); }
    // Dereferenced directly because the default hosts always yield a page address, as the
    // Addresses test shows.
    std::string storePage() const { return *storePageURL(run->hosts, "DE", 7); }
    // The callback writes to a local by reference, which stays valid because runOut finishes
    // before the function returns. A check that never calls back fails the EXPECT, and the default
    // Outcome lets the caller go on.
    Outcome outcome() {
        std::optional<Outcome> result;
        checkStore(candidate, run, [&](Outcome o) { result = o; });
        runOut(executor);
        EXPECT_TRUE(result);
        return result.value_or(Outcome{});
    }
};

TEST_F(StoreCheck, MacListingDecides) {
    struct Case {
        std::string answer;
        std::optional<std::string> version;
        Outcome::Kind kind;
    };
    // An unreadable answer gives none rather than failed. The installed system is 14.6.1, so a
    // minimum of 15.0 gives tooNew and 14.0 gives an update, and a missing installed version never
    // gives an update.
    const std::vector<Case> cases{
        {R"({"results":[]})", "2.0", Outcome::Kind::none},
        {R"({"results":[{"version":"2.1","trackViewUrl":"https://s/x"}]})", std::nullopt,
         Outcome::Kind::none},
        {R"({"results":[{"version":"2.0"}]})", "2.0", Outcome::Kind::none},
        {R"({"results":[{"version":"2.1","minimumOsVersion":"15.0"}]})", "2.0",
         Outcome::Kind::tooNew},
        {R"({"results":[{"version":"2.1","minimumOsVersion":"14.0","trackViewUrl":"https://s/x"}]})",
         "2.0", Outcome::Kind::update},
        {"garbage", "2.0", Outcome::Kind::none},
    };
    for (const auto& c : cases) {
        // answer appends to that address's queue and each outcome() consumes one entry, so every
        // case scripts its own lookup reply.
        fake.answer(lookup(), {c.answer});
        candidate.app.version = c.version;
        auto result = outcome();
        EXPECT_EQ(result.kind, c.kind) << c.answer;
        if (result.kind == Outcome::Kind::update) {
            EXPECT_EQ(*result.update, (Update{"Editor", "/opt/Editor.app", "2.0", "2.1",
                                              Source::appStore, "https://s/x", std::nullopt}));
        }
        if (result.kind == Outcome::Kind::tooNew) {
            EXPECT_EQ(result.name, "Editor");
        }
    }
}

// The listing's own version 1.0 is older than the installed 2.0, yet the "newer" case gives an
// update to 2.4.1, so the page's version decides. The link still comes from the listing's
// trackViewUrl.
TEST_F(StoreCheck, SoftwareListingFollowsTheStorePage) {
    const std::string listing =
        R"({"results":[{"version":"1.0","kind":"software","trackId":7,"trackViewUrl":"https://s/7"}]})";
    Json requires14 = {{"x", "Requires macOS 14.0 or later"}};
    Json requires15 = {{"x", "Requires macOS 15.0 or later"}};
    struct Case {
        const char* what;
        std::optional<std::string> storePageBody; // nothing: downloads keep failing
        Outcome::Kind kind;
    };
    // Without a readable minimum, even a newer version 3 gives none. A page without version
    // digits, an unreadable page and an unreachable page all give failed.
    const std::vector<Case> cases{
        {"newer", page(pageData("Version 2.4.1", requires14)), Outcome::Kind::update},
        {"too new", page(pageData("Version 2.4.1", requires15)), Outcome::Kind::tooNew},
        {"not newer", page(pageData("Version 2.0", requires14)), Outcome::Kind::none},
        {"no minimum", page(pageData("Version 3", {{"x", "no"}})), Outcome::Kind::none},
        {"no digits", page(pageData("Version", requires14)), Outcome::Kind::failed},
        {"unreadable", std::string("<html></html>"), Outcome::Kind::failed},
        {"unreachable", std::nullopt, Outcome::Kind::failed},
    };
    for (const auto& c : cases) {
        fake.answer(lookup(), {listing});
        // Leaving the page unscripted makes every download of it throw, which covers the
        // unreachable case.
        if (c.storePageBody) fake.answer(storePage(), {*c.storePageBody});
        auto result = outcome();
        EXPECT_EQ(result.kind, c.kind) << c.what;
        if (result.kind == Outcome::Kind::update) {
            EXPECT_EQ(result.update->available, "2.4.1");
            EXPECT_EQ(result.update->link, "https://s/7");
        }
    }
}

TEST_F(StoreCheck, SoftwareListingWithoutTrackIdFailsWithoutAPageDownload) {
    fake.answer(lookup(), {R"({"results":[{"version":"9","kind":"software"}]})"});
    EXPECT_EQ(outcome().kind, Outcome::Kind::failed);
    // Without a trackId there is no page address, so the only download is the single lookup.
    EXPECT_EQ(fake.calls(), std::vector<std::string>{lookup()});
}

TEST_F(StoreCheck, LookupThatKeepsFailingFails) {
    EXPECT_EQ(outcome().kind, Outcome::Kind::failed);
    // With nothing scripted, each lookup throws; the check tries three times in the simulated
    // minute before it reports failed.
    EXPECT_EQ(fake.callsTo(lookup()), 3u);
}

TEST(TestFlightCheck, Decision) {
    Candidate candidate;
    candidate.app.name = "Beta";
    candidate.app.path = "/opt/Beta.app";
    candidate.app.bundleID = "com.example.Beta";
    candidate.source = Source::testFlight;
    std::optional<TestFlight::Build> latest;
    bool fails = false;
    CheckRun run;
    run.client = TestFlight::Client{
        "token", [&](const platform::HttpRequest& request) -> std::string {
            if (fails) throw URLError(URLError::Code::userAuthenticationRequired);
            if (request.url.find("/v1/apps?") != std::string::npos)
                return latest
                           ? R"({"data":[{"id":"A1","attributes":{"bundleId":"com.example.Beta"}}]})"
                           : R"({"data":[]})";
            return nlohmann::json{{"data",
                                   {{{"attributes", {{"version", latest->build}}},
                                     {"relationships",
                                      {{"preReleaseVersion", {{"data", {{"id", "P"}}}}},
                                       {"buildBetaDetail", {{"data", {{"id", "D"}}}}}}}}}},
                                  {"included",
                                   {{{"type", "preReleaseVersions"},
                                     {"id", "P"},
                                     {"attributes", {{"version", latest->version}}}},
                                    {{"type", "buildBetaDetails"},
                                     {"id", "D"},
                                     {"attributes", {{"internalBuildState", "IN_BETA_TESTING"}}}}}}}
                .dump();
        }};
    struct Case {
        std::optional<std::string> version, build;
        TestFlight::Build latest;
        std::optional<std::string> installed, available; // nothing: no update
    };
    // The version is compared before the build number, so 1.3 (1) beats 1.2 (45) and 1.2 (99)
    // loses to 1.3. A missing build shows as 0, and a missing installed version is shown as "0".
    const std::vector<Case> cases{
        {"1.2", std::nullopt, {"A1", "1.2", "3"}, "1.2 (0)", "1.2 (3)"},
        {"1.3", "1", {"A1", "1.2", "99"}, std::nullopt, std::nullopt},
        {"1.2", "45", {"A1", "1.3", "1"}, "1.2 (45)", "1.3 (1)"},
        {std::nullopt, "4", {"A1", "0", "5"}, "0 (4)", "0 (5)"},
        {"1.2", "3", {"A1", "1.2", "3"}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        candidate.app.version = c.version;
        candidate.build = c.build;
        latest = c.latest;
        auto outcome = checkTestFlight(candidate, run);
        if (!c.installed) {
            EXPECT_EQ(outcome.kind, Outcome::Kind::none);
            continue;
        }
        ASSERT_EQ(outcome.kind, Outcome::Kind::update);
        EXPECT_EQ(*outcome.update,
                  (Update{"Beta", "/opt/Beta.app", *c.installed, *c.available, Source::testFlight,
                          "itms-beta://testflight.apple.com/v1/app/A1", std::nullopt}));
    }
    // No app found for the bundle ID gives unchecked, a thrown request error gives failed, and no
    // client at all gives the exact uncheckedFor outcome.
    latest.reset();
    EXPECT_EQ(checkTestFlight(candidate, run).kind, Outcome::Kind::unchecked);
    fails = true;
    EXPECT_EQ(checkTestFlight(candidate, run).kind, Outcome::Kind::failed);
    run.client.reset();
    EXPECT_EQ(checkTestFlight(candidate, run), Outcome::uncheckedFor(candidate));
    // Without a bundle ID the check gives unchecked; the client here carries no request function.
    run.client = TestFlight::Client{"t", {}};
    candidate.app.bundleID.reset();
    EXPECT_EQ(checkTestFlight(candidate, run).kind, Outcome::Kind::unchecked);
}

} // namespace
} // namespace ulmar::AppUpdates
