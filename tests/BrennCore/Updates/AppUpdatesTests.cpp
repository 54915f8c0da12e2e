/*
 * Tests the update check for installed programs. candidate() reads each bundle's receipt and
 * Info.plist to pick a source and, for the feed source, a feed address. check() downloads feeds on
 * a manual executor, runs at most four at once, retries after 3 and then 6 seconds, gives up after
 * three attempts, honours cancellation, checks the companion once from its own feed, and hands a
 * sorted Report to a callback. Time on the executor and time on the clock move separately: the
 * executor releases waits, and the clock dates the report. Report JSON coding and settings-derived
 * hosts and program folders are also covered.
 */
#include "BrennCore/Updates/AppUpdates.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Store/BrennStore.h"
#include "Support/TempFolder.h"
#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

namespace ulmar::AppUpdates {
namespace {

/// Lets every wait of the run come due, one second at a time.
void runOut(ManualExecutor& executor) {
    // 60 one-second steps are more than the 3 + 6 s of retry waits, so every attempt runs.
    for (int second = 0; second < 60; ++second)
        executor.advance(1);
}

using platform::PlistDict;
using test::writeBundle;

// The name is the bundle's stem, so "/x/Foo.app" becomes "Foo".
Uninstall::App appAt(const std::filesystem::path& bundle, std::optional<std::string> bundleID,
                     std::optional<std::string> version) {
    Uninstall::App app;
    app.path = bundle.string();
    app.name = bundle.stem().string();
    app.bundleID = std::move(bundleID);
    app.version = std::move(version);
    return app;
}

TEST(AppUpdatesCandidates, SourceOfEachProgram) {
    test::TempFolder folder;
    struct Case {
        const char* name;
        PlistDict info;
        std::optional<std::string> receipt;
        bool hasBundleID;
        std::optional<Source> source;
    };
    const std::string https = "https://example.com/appcast.xml";
    // A receipt decides first. A receipt containing the sandbox marker means testFlight, and any
    // other receipt means appStore, even when a feed exists. Without a bundle ID the receipt is
    // ignored and the feed decides. A feed counts only if it is a text value with a lowercase
    // https scheme that parses as a URL.
    const std::vector<Case> cases{
        {"Store", {{"CFBundleVersion", "12"}}, "receipt", true, Source::appStore},
        {"Beta", {}, "..ProductionSandbox..", true, Source::testFlight},
        {"Both", {{"SUFeedURL", https}}, "receipt", true, Source::appStore},
        {"NoID", {{"SUFeedURL", https}}, "receipt", false, Source::sparkle},
        {"NoIDPlain", {{"SUFeedURL", "http://example.com/a.xml"}}, "receipt", false, std::nullopt},
        {"Feed", {{"SUFeedURL", https}}, std::nullopt, true, Source::sparkle},
        {"Upper", {{"SUFeedURL", "HTTPS://example.com/a.xml"}}, std::nullopt, true, std::nullopt},
        {"NotText", {{"SUFeedURL", platform::PlistArray{https}}}, std::nullopt, true, std::nullopt},
        {"NotAURL", {{"SUFeedURL", "https:// bad"}}, std::nullopt, true, std::nullopt},
        {"Nothing", {}, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) {
        auto bundle = writeBundle(folder.path(), c.name, c.info, c.receipt);
        auto app = appAt(bundle,
                         c.hasBundleID ? std::optional("com.example." + std::string(c.name))
                                       : std::nullopt,
                         "1.0");
        auto result = candidate(app);
        EXPECT_EQ(result ? std::optional(result->source) : std::nullopt, c.source) << c.name;
        // A feed is set exactly when the source is sparkle.
        if (result && result->source == Source::sparkle) {
            EXPECT_TRUE(result->feed) << c.name;
        }
        if (result && result->source != Source::sparkle) {
            EXPECT_FALSE(result->feed) << c.name;
        }
    }
    // The build comes from CFBundleVersion when it is text.
    auto store = candidate(appAt(folder / "Store.app", "com.example.Store", "1.0"));
    EXPECT_EQ(store->build, "12");
    // A build that is not text is absent; a program without an Info.plist has no feed.
    auto numeric = writeBundle(folder.path(), "Numeric", {{"CFBundleVersion", 12}}, "r");
    EXPECT_EQ(candidate(appAt(numeric, "com.example.N", "1"))->build, std::nullopt);
    // No bundle was written for Missing.app, so there is no candidate.
    EXPECT_FALSE(candidate(appAt(folder / "Missing.app", "x", "1")));
}

/// A run over appcast programs on a manual executor and clock.
struct AppUpdatesRun : ::testing::Test {
    test::TempFolder folder;
    ManualExecutor executor;
    ManualClock clock{Date{1'800'000'000}};
    test::FakeFetch fake;
    // Set by the completion callback. It stays empty while any check is still open.
    std::optional<Report> report;

    Uninstall::App feedApp(const std::string& name, const std::string& version = "1.0") {
        auto bundle = writeBundle(folder.path(), name, {{"SUFeedURL", feedOf(name)}});
        return appAt(bundle, "com.example." + name, version);
    }
    static std::string feedOf(const std::string& name) {
        return "https://feeds.example.com/" + name + ".xml";
    }
    CheckRun makeRun() {
        CheckRun run;
        run.country = "DE";
        run.system = {14, 6, 1};
        run.fetch = fake.fetch();
        run.executor = &executor;
        return run;
    }
    void start(const std::vector<Uninstall::App>& apps,
               std::optional<CompanionVersion> companion = std::nullopt, CheckRun run = {}) {
        // A default-constructed run has no executor, which marks it to be replaced by the
        // fixture's run.
        if (!run.executor) run = makeRun();
        check(apps, companion, std::move(run), clock, [this](Report r) { report = std::move(r); });
    }
};

TEST_F(AppUpdatesRun, AtMostFourChecksAtOnceAndTheNextStartsWhenOneEnds) {
    std::vector<Uninstall::App> apps;
    for (int i = 0; i < 6; ++i) {
        std::string name = "App" + std::to_string(i);
        apps.push_back(feedApp(name));
        // The first download of each fails, so every started check stays open over its wait.
        fake.answer(feedOf(name), {std::nullopt, test::sparkleFeed("2", "2.0")});
    }
    start(apps);
    // With no time passing, only the first four downloads start, and each fails and waits 3 s.
    executor.runUntilIdle();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fake.callsTo(feedOf("App" + std::to_string(i))), i < 4 ? 1u : 0u) << i;
    EXPECT_FALSE(report);

    // At 3 s the four retries succeed and free their slots. App4 and App5 start, fail, and wait
    // until 6 s.
    executor.advance(3);
    // The four retries succeeded; the last two started in their place and now wait.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(fake.callsTo(feedOf("App" + std::to_string(i))), i < 4 ? 2u : 1u) << i;
    EXPECT_FALSE(report);

    executor.advance(3);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->updates.size(), 6u);
    EXPECT_EQ(report->checked, 6);
    EXPECT_EQ(report->notChecked, 0);
}

// Attempts happen at 0 s, 3 s and 9 s, that is 3 s and then 6 s apart. The clock is moved by 9
// separately, because the report takes its date from the clock and not from the executor.
TEST_F(AppUpdatesRun, RetriesAfterThreeThenSixSeconds) {
    auto app = feedApp("Slow");
    fake.answer(feedOf("Slow"), {std::nullopt, std::nullopt, test::sparkleFeed("5", "5.0")});
    start({app});
    executor.runUntilIdle();
    EXPECT_EQ(fake.callsTo(feedOf("Slow")), 1u);
    executor.advance(2.99);
    EXPECT_EQ(fake.callsTo(feedOf("Slow")), 1u);
    executor.advance(0.01);
    EXPECT_EQ(fake.callsTo(feedOf("Slow")), 2u);
    executor.advance(5.99);
    EXPECT_EQ(fake.callsTo(feedOf("Slow")), 2u);
    clock.advance(9);
    executor.advance(0.01);
    EXPECT_EQ(fake.callsTo(feedOf("Slow")), 3u);
    ASSERT_TRUE(report);
    ASSERT_EQ(report->updates.size(), 1u);
    EXPECT_EQ(report->updates[0].available, "5.0");
    EXPECT_EQ(report->date, Date{1'800'000'009});
}

// The fake has no answers, so every attempt fails. A failed program still counts as checked, and
// no timers are left.
TEST_F(AppUpdatesRun, ThreeFailedAttemptsFailTheProgram) {
    auto app = feedApp("Down");
    start({app});
    runOut(executor);
    EXPECT_EQ(fake.callsTo(feedOf("Down")), 3u);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->failed, std::vector<std::string>{"Down"});
    EXPECT_EQ(report->checked, 1);
    EXPECT_EQ(executor.pending(), 0u);
}

// The cancellation handle is copied before the run is moved into check().
TEST_F(AppUpdatesRun, CancellingEndsWaitsAtOnceAndFailsWhatIsLeft) {
    std::vector<Uninstall::App> apps;
    for (int i = 0; i < 5; ++i)
        apps.push_back(feedApp("App" + std::to_string(i)));
    CheckRun run = makeRun();
    auto cancellation = run.cancellation;
    start(apps, CompanionVersion{"1.0", "1", "/opt/Ulmar Vesko.app"}, std::move(run));
    executor.runUntilIdle();
    EXPECT_EQ(fake.calls().size(), 4u);
    // Cancelling ends the pending waits at once. Programs still open, the unstarted App4 and the
    // companion are all reported as failed.
    cancellation->cancel();
    executor.runUntilIdle(); // no time passes
    ASSERT_TRUE(report);
    EXPECT_EQ(fake.calls().size(), 4u); // nothing more was downloaded, not even the companion's
    EXPECT_EQ(report->failed,
              (std::vector<std::string>{"App0", "App1", "App2", "App3", "App4", "Ulmar Vesko"}));
}

// Updates are sorted ignoring case. Same's feed offers its installed version, so it gives no
// update and no failure. Plain has no source, so it is not a candidate and is not counted.
TEST_F(AppUpdatesRun, ReportCountsAndSortsTheOutcomes) {
    std::vector<Uninstall::App> apps{feedApp("Gamma"), feedApp("alpha"), feedApp("Beta"),
                                     feedApp("Zed"),   feedApp("apple"), feedApp("Same")};
    apps.push_back(appAt(writeBundle(folder.path(), "Plain", {}), "com.example.Plain", "1"));
    apps.push_back(appAt(writeBundle(folder.path(), "Tester", {}, "ProductionSandbox"),
                         "com.example.Tester", "1"));
    for (const char* name : {"Gamma", "alpha", "Beta"})
        fake.answer(feedOf(name), {test::sparkleFeed("9", "9.0")});
    fake.answer(feedOf("Same"), {test::sparkleFeed("1", "1.0")});
    start(apps);
    runOut(executor);
    ASSERT_TRUE(report);
    std::vector<std::string> names;
    for (const auto& update : report->updates)
        names.push_back(update.name);
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    EXPECT_EQ(report->failed, (std::vector<std::string>{"Zed", "apple"}));
    EXPECT_EQ(report->testFlight, std::vector<std::string>{"Tester"});
    EXPECT_EQ(report->checked, 6); // seven candidates less the unchecked TestFlight install
    EXPECT_EQ(report->notChecked, 1);
    EXPECT_TRUE(report->tooNew.empty());
}

// With no programs, the report arrives without any time passing.
TEST_F(AppUpdatesRun, EmptyListWithAndWithoutTheCompanion) {
    start({});
    executor.runUntilIdle();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->checked, 0);
    EXPECT_EQ(report->notChecked, 0);
    EXPECT_EQ(report->testFlight, std::vector<std::string>{});

    report.reset();
    const auto& feed = SelfUpdate::Product::companion().feed;
    // The companion gets a single attempt with no retries, so one failed download fails it at
    // once.
    fake.answer(feed, {std::nullopt});
    start({}, CompanionVersion{"1.0", "1", "/x"});
    executor.runUntilIdle();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->checked, 1);
    EXPECT_EQ(report->failed, std::vector<std::string>{"Ulmar Vesko"});
    EXPECT_EQ(fake.callsTo(feed), 1u); // one attempt, no retries
    EXPECT_EQ(executor.pending(), 0u);
}

// The companion feed is JSON. If the versions are equal, a higher build still counts as an update.
// Missing fields or text that is not JSON fail the check. The sha256 is stored in lowercase.
TEST_F(AppUpdatesRun, CompanionUpdateFromItsOwnFeed) {
    const auto& feed = SelfUpdate::Product::companion().feed;
    std::string sha(64, 'A');
    auto body = [&](const std::string& version, const std::string& build) {
        return "{\"version\":\"" + version + "\",\"build\":\"" + build +
               "\",\"url\":\"https://updates.qorda.com/apps/brenn/U.dmg\",\"sha256\":\"" + sha +
               "\"}";
    };
    struct Case {
        std::string body;
        bool update;
        bool failed;
    };
    const std::vector<Case> cases{
        {body("1.0", "8"), true, false}, // the build alone is newer
        {body("1.1", "7"), true, false},      {body("1.0", "7"), false, false},
        {"{\"version\":\"9\"}", false, true}, {"not json", false, true},
    };
    for (const auto& c : cases) {
        report.reset();
        fake.answer(feed, {c.body});
        start({}, CompanionVersion{"1.0", "7", "/opt/Ulmar Vesko.app"});
        executor.runUntilIdle();
        ASSERT_TRUE(report) << c.body;
        EXPECT_EQ(report->failed.size(), c.failed ? 1u : 0u) << c.body;
        ASSERT_EQ(report->updates.size(), c.update ? 1u : 0u) << c.body;
        if (!c.update) continue;
        const auto& update = report->updates[0];
        EXPECT_EQ(update.name, "Ulmar Vesko");
        EXPECT_EQ(update.path, "/opt/Ulmar Vesko.app");
        EXPECT_EQ(update.installed, "1.0");
        EXPECT_EQ(update.source, Source::ulmar);
        EXPECT_EQ(update.link, Hosts{}.companionPage);
        ASSERT_TRUE(update.release);
        EXPECT_EQ(update.release->sha256, std::string(64, 'a'));
    }
}

// Keys are written in alphabetical order and empty optionals are left out. An unknown source name
// or missing fields make decoding fail.
TEST(AppUpdatesCoding, ReportAndUpdateAsJSON) {
    Report report;
    report.date = Date{1'800'000'000};
    report.updates = {Update{"A", "/a", "1", "2", Source::testFlight, std::nullopt, std::nullopt}};
    report.checked = 3;
    auto text = BrennStore::coder.encode(report);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "{\"checked\":3,\"date\":\"2027-01-15T08:00:00Z\",\"failed\":[],"
                     "\"notChecked\":0,\"tooNew\":[],\"updates\":[{\"available\":\"2\","
                     "\"installed\":\"1\",\"name\":\"A\",\"path\":\"\\/a\","
                     "\"source\":\"testFlight\"}]}");
    EXPECT_EQ(BrennStore::coder.decode<Report>(*text), report);
    EXPECT_FALSE(BrennStore::coder.decode<Report>(
        "{\"checked\":3,\"date\":\"2027-01-15T08:00:00Z\",\"failed\":[],\"notChecked\":0,"
        "\"tooNew\":[],\"updates\":[{\"available\":\"2\",\"installed\":\"1\",\"name\":\"A\","
        "\"path\":\"/a\",\"source\":\"other\"}]}"));
    EXPECT_FALSE(BrennStore::coder.decode<Report>("{\"checked\":3}"));
}

} // namespace
} // namespace ulmar::AppUpdates

namespace ulmar::AppUpdates {
namespace {

// A valid lookup address overrides the default, while an empty host or a non-text page falls back
// to the defaults. Only absolute text entries in programFolders are kept. folderHolding ignores a
// trailing slash and returns "/" for a bundle at the root.
TEST(AppUpdatesSettings, HostsAndProgramFoldersComeFromTheSettings) {
    test::TempFolder folder;
    platform::Defaults settings("com.example.Settings", folder.path());
    EXPECT_EQ(Hosts::fromSettings(settings).lookup, Hosts{}.lookup);
    EXPECT_EQ(Bundles::programFolders(settings), Bundles::defaultProgramFolders());
    settings.set("updateLookupAddress", "http://127.0.0.1:8080");
    settings.set("updateHost", "");
    settings.set("companionPage", 3);
    settings.set("programFolders", platform::PlistArray{"/srv/apps", "relative", 7});
    auto hosts = Hosts::fromSettings(settings);
    EXPECT_EQ(hosts.lookup, "http://127.0.0.1:8080");
    EXPECT_EQ(hosts.updateHost, Hosts{}.updateHost);
    EXPECT_EQ(hosts.companionPage, Hosts{}.companionPage);
    EXPECT_EQ(Bundles::programFolders(settings), std::vector<std::filesystem::path>{"/srv/apps"});
    EXPECT_EQ(Bundles::folderHolding("/a/b.app/"), "/a");
    EXPECT_EQ(Bundles::folderHolding("/b.app"), "/");
}

} // namespace
} // namespace ulmar::AppUpdates
