/*
 * Tests the self-update path. parseFeed reads a JSON release (version, build, an https URL on one
 * host, a 64-hex SHA-256), and check offers it only when its build is newer. findInstalled and
 * readModuleRequests read installed bundles. download fetches the disk image, checks its digest,
 * mounts it, copies the bundle out and verifies identifier, version, signature and assessment,
 * returning a path in the product's cache folder. swapAndRelaunch runs a detached script that
 * swaps bundles and reopens the app. Fixtures replace hdiutil, ditto, spctl and open with logging
 * shell scripts and the signature check with a fake, so each call and failure text can be checked.
 */
#include "BrennCore/Updates/SelfUpdate.h"

#include "BrennCore/Cleanup/Bundles.h"
#include "BrennCore/Updates/URLError.h"
#include "Platform/Fakes/FakeCodeSigning.h"
#include "Support/LocalHttpServer.h"
#include "Support/TempFolder.h"
#include "UpdateTestSupport.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

namespace ulmar::SelfUpdate {
namespace {

using test::LocalHttpServer;
using test::writeBundle;

// 64 hex characters, the digest length parseFeed accepts.
const std::string sha(64, 'a');

// Wraps member text in braces to make a JSON object.
std::string feedText(const std::string& members) {
    return "{" + members + "}";
}

TEST(SelfUpdateFeed, ParsesAsThePartSays) {
    const std::string url = "\"url\":\"https://updates.qorda.com/apps/kovel/U.dmg\"";
    const std::string rest = ",\"sha256\":\"" + sha + "\"";
    struct Case {
        std::string text;
        std::optional<std::string> build; // nothing: no release
    };
    // A string build is kept, and an integer build such as 42 becomes "42". A fractional, boolean
    // or missing build reads as "0". The release is refused when version is not a string, when the
    // URL has another scheme, case or host, or when the digest has 63 characters, a non-hex
    // character or is absent. A top level that is not an object is refused too.
    const std::vector<Case> cases{
        {feedText("\"version\":\"1.4\",\"build\":\"8\"," + url + rest), "8"},
        {feedText("\"version\":\"1.4\",\"build\":42," + url + rest), "42"},
        {feedText("\"version\":\"1.4\",\"build\":4.5," + url + rest), "0"},
        {feedText("\"version\":\"1.4\"," + url + rest), "0"},
        {feedText("\"version\":\"1.4\",\"build\":true," + url + rest + ",\"x\":1"), "0"},
        {feedText("\"version\":1.4," + url + rest), std::nullopt},
        {feedText("\"version\":\"1\",\"url\":\"http://updates.qorda.com/U.dmg\"" + rest),
         std::nullopt},
        {feedText("\"version\":\"1\",\"url\":\"HTTPS://updates.qorda.com/U.dmg\"" + rest),
         std::nullopt},
        {feedText("\"version\":\"1\",\"url\":\"https://Updates.qorda.com/U.dmg\"" + rest),
         std::nullopt},
        {feedText("\"version\":\"1\",\"url\":\"https://updates.qorda.com.evil/U.dmg\"" + rest),
         std::nullopt},
        {feedText("\"version\":\"1\"," + url + ",\"sha256\":\"" + sha.substr(1) + "\""),
         std::nullopt},
        {feedText("\"version\":\"1\"," + url + ",\"sha256\":\"" + sha.substr(1) + "g\""),
         std::nullopt},
        {feedText("\"version\":\"1\"," + url), std::nullopt},
        {"[1]", std::nullopt},
        {"{", std::nullopt},
    };
    for (const auto& c : cases) {
        auto release = parseFeed(c.text);
        EXPECT_EQ(release ? std::optional(release->build) : std::nullopt, c.build) << c.text;
    }
    // An upper-case digest is accepted and stored in lower case.
    auto upper = parseFeed(
        feedText("\"version\":\"1\"," + url + ",\"sha256\":\"" + std::string(64, 'F') + "\""));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->sha256, std::string(64, 'f'));
    EXPECT_EQ(upper->url, "https://updates.qorda.com/apps/kovel/U.dmg");
}

TEST(SelfUpdateFeed, DeepOrLargeFeedsAreRefused) {
    const std::string members = "\"version\":\"1\",\"url\":\"https://updates.qorda.com/U.dmg\","
                                "\"sha256\":\"" +
                                sha + "\",\"x\":";
    // An extra member nested two arrays deep is fine. 100 levels of nesting, or a 1 MiB string,
    // makes the whole feed refused.
    ASSERT_TRUE(parseFeed(feedText(members + "[[1]]")));
    EXPECT_FALSE(parseFeed(feedText(members + std::string(100, '[') + std::string(100, ']'))));
    EXPECT_FALSE(parseFeed(feedText(members + "\"" + std::string(1u << 20, 'a') + "\"")));
}

TEST(SelfUpdateFeed, CheckOffersOnlyNewerAndFailsOnAnUnreadableFeed) {
    auto product = ModuleApp::kovel().product;
    // Builds a valid feed with the given version and build.
    auto feed = [&](const std::string& version, const std::string& build) {
        return feedText("\"version\":\"" + version + "\",\"build\":\"" + build +
                        "\",\"url\":\"https://updates.qorda.com/a.dmg\",\"sha256\":\"" + sha +
                        "\"");
    };
    // Returns a fetch function that also checks it is asked for the product's feed URL.
    auto fetching = [&](std::string body) {
        return [body, &product](const std::string& url) {
            EXPECT_EQ(url, product.feed);
            return body;
        };
    };
    EXPECT_TRUE(check(product, "1.4", "7", fetching(feed("1.4", "8"))));
    // Version 1.3 is still offered because its build 9 is above 8: the build decides, not the
    // version.
    EXPECT_TRUE(check(product, "1.4", "8", fetching(feed("1.3", "9"))));
    EXPECT_FALSE(check(product, "1.4", "8", fetching(feed("1.4", "8"))));
    try {
        // An unusable feed throws URLError cannotParseResponse, while a valid but not newer
        // release only returns nothing.
        check(product, "1.4", "8",
              fetching(feedText("\"version\":\"2\",\"url\":\"http://updates.qorda.com/a\"")));
        ADD_FAILURE();
    } catch (const URLError& error) {
        EXPECT_EQ(error.code, URLError::Code::cannotParseResponse);
    }
    // An error from the fetch function reaches check's caller unchanged.
    EXPECT_THROW(check(product, "1", "1",
                       [](const std::string&) -> std::string {
                           throw URLError(URLError::Code::badServerResponse);
                       }),
                 URLError);
}

TEST(SelfUpdateBundles, FindsInstalledCopiesAndTheCompanionsLevel) {
    test::TempFolder folder;
    auto system = folder / "Applications", user = folder / "home";
    const auto& companion = Product::companion();
    // A copy under the current name with another identifier is passed over; the former name
    // in the first folder is found after the current name in every folder.
    writeBundle(system, "Ulmar Vesko", {{"CFBundleIdentifier", "com.other"}});
    // The UlmarModuleRequests level is the one companionServesModules reads below.
    writeBundle(system, "Ulmar Brenn",
                {{"CFBundleIdentifier", std::string(companionBundleID)},
                 {"CFBundleShortVersionString", "5.0"},
                 {"UlmarModuleRequests", 2}});
    EXPECT_EQ(findInstalled(companion, {system, user}),
              (Installed{(system / "Ulmar Brenn.app").string(), "5.0", "0"}));
    writeBundle(user, "Ulmar Vesko",
                {{"CFBundleIdentifier", std::string(companionBundleID)},
                 {"CFBundleShortVersionString", platform::PlistArray{}},
                 {"CFBundleVersion", "77"},
                 {"UlmarModuleRequests", 1}});
    EXPECT_EQ(findInstalled(companion, {system, user}),
              (Installed{(user / "Ulmar Vesko.app").string(), "0", "77"}));
    EXPECT_FALSE(findInstalled(ModuleApp::kovel().product, {system, user}));
    // With both folders, the user copy under the current name is found first, and its level 1 does
    // not serve. With only the system folder, the former-name copy with level 2 does.
    EXPECT_FALSE(companionServesModules({system, user}));
    EXPECT_TRUE(companionServesModules({system}));

    struct Case {
        platform::PlistValue level;
        bool serves;
    };
    // Integers of 2 or more serve. Strings serve when they read as an integer of 2 or more, and
    // may carry a leading '+'. "2.0" and " 2" are refused, a real 2.9 serves, and a boolean or a
    // dictionary does not.
    for (const auto& c : std::vector<Case>{{2, true},
                                           {"2", true},
                                           {"+3", true},
                                           {"1", false},
                                           {1, false},
                                           {2.9, true},
                                           {"2.0", false},
                                           {" 2", false},
                                           {true, false},
                                           {platform::PlistDict{}, false}}) {
        auto bundle = writeBundle(folder / "levels", "C",
                                  {{"CFBundleIdentifier", std::string(companionBundleID)},
                                   {"UlmarModuleRequests", c.level}});
        auto read = readModuleRequests(bundle);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->first, "");
        EXPECT_EQ(read->second, c.serves);
    }
    // A bundle with another identifier, and a bundle that does not exist, give nothing.
    EXPECT_FALSE(readModuleRequests(system / "Ulmar Vesko.app"));
    EXPECT_FALSE(readModuleRequests(folder / "missing.app"));
}

TEST(SelfUpdateBundles, ReadsBinaryInfoPlistsAndListsPrograms) {
    test::TempFolder folder;
    auto apps = folder / "Applications";
    std::filesystem::create_directories(apps / "Binary.app" / "Contents");
    std::filesystem::copy_file(std::string(ULMAR_FIXTURES_DIR) + "/updates/binary-Info.plist",
                               apps / "Binary.app" / "Contents" / "Info.plist");
    writeBundle(apps, "Alpha", {{"CFBundleIdentifier", "com.example.Alpha"}});
    std::filesystem::create_directories(apps / "Empty.app");
    test::TempFolder other;
    std::filesystem::create_directories(other / "Zeta.app");
    std::filesystem::create_directories(apps / "folder");
    std::ofstream(apps / "File.app") << "not a folder";
    // Results come sorted by name across the folders. A binary Info.plist is read, and an .app
    // folder without Info.plist is still listed. A plain folder, a file named .app and a missing
    // folder are skipped.
    auto listed =
        Uninstall::listApps(false, folder.path().string(),
                            {apps.string(), (folder / "missing").string(), other.path().string()});
    std::vector<std::string> names;
    for (const auto& app : listed)
        names.push_back(app.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Binary", "Empty", "Zeta"}));
    EXPECT_EQ(listed[1].bundleID, "com.example.Binary");
    EXPECT_EQ(listed[1].version, "3.1");
    EXPECT_EQ(listed[1].path, (apps / "Binary.app").string());
    EXPECT_FALSE(listed[2].bundleID);
}

TEST(SelfUpdateFiles, CacheFoldersAndHashes) {
    Environment environment;
    environment.cacheRoot = "/c";
    // The companion's cache folder is "update". Other products append a dash and their bundle
    // identifier.
    EXPECT_EQ(cacheFolder(Product::companion(), environment), "/c/update");
    EXPECT_EQ(cacheFolder(ModuleApp::kovel().product, environment),
              "/c/update-com.qorda.UlmarKovel");
    // Current name first, then the former name.
    EXPECT_EQ(bundleNames(Product::companion()),
              (std::vector<std::string>{"Ulmar Vesko.app", "Ulmar Brenn.app"}));
    EXPECT_EQ(bundleNames(ModuleApp::kovel().product), std::vector<std::string>{"Ulmar Kovel.app"});

    test::TempFolder folder;
    EXPECT_EQ(sha256(folder.write("abc", "abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A file a little over 1 MiB still hashes to 64 hex characters.
    EXPECT_EQ(sha256(folder.write("big", std::string((1u << 20) + 3, 'x'))).size(), 64u);
    // Both a missing path and a folder make sha256 throw.
    EXPECT_THROW(sha256(folder / "missing"), std::system_error);
    EXPECT_THROW(sha256(folder.path()), std::system_error);
}

/// A download against the local server with fake tools in a temporary folder.
struct SelfUpdateDownload : ::testing::Test {
    test::TempFolder folder;
    std::string image = "disk image bytes";
    int status = 200;
    // The reply reads status and image through this, so a test changes the server's answer by
    // changing those fields.
    LocalHttpServer server{[this](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{status, {}, image};
    }};
    // Starts with signatures that pass; cases set valid to false.
    platform::FakeCodeSigning signing{true};
    Environment environment;
    Product product = ModuleApp::kovel().product;
    Release release;
    std::vector<Step> steps;

    void SetUp() override {
        environment.cacheRoot = folder / "cache";
        environment.signing = &signing;
        // On attach the mount point is argument 6 of "attach -nobrowse -readonly -noautoopen
        // -mountpoint <mount> <dmg>", and the image content is copied into it. On detach, argument
        // 4 of "detach -quiet -force <mount>" is emptied.
        environment.hdiutil = tool("hdiutil", R"(echo "$*" >> "$TOOL_LOG"
if [ "$1" = attach ]; then
  [ -n "$ATTACH_FAILS" ] && exit 1
  cp -R "$IMAGE_CONTENT"/. "$6"/ || exit 1
fi
if [ "$1" = detach ]; then find "$4" -mindepth 1 -delete; fi
exit 0)");
        // Logs itself and copies its first argument to its second, unless DITTO_FAILS is set.
        environment.ditto = tool("ditto", R"(echo "ditto $*" >> "$TOOL_LOG"
[ -n "$DITTO_FAILS" ] && exit 1
cp -R "$1" "$2")");
        // Exits with SPCTL_STATUS, or 0 when it is unset.
        environment.spctl = tool("spctl", R"(echo "spctl $*" >> "$TOOL_LOG"
exit ${SPCTL_STATUS:-0})");
        setToolEnvironment({});
        contentBundle("Ulmar Kovel", {{"CFBundleIdentifier", "com.qorda.UlmarKovel"},
                                      {"CFBundleShortVersionString", "2.0"}});
        // The digest is taken from the same bytes the server sends, so it matches until a test
        // changes image.
        release = Release{"2.0", "20", server.url("/apps/kovel/Ulmar%20Kovel.dmg"),
                          SelfUpdate::sha256(folder.write("probe", image))};
    }
    std::string tool(const std::string& name, const std::string& body) {
        auto path = folder.write("tools/" + name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path.string();
    }
    // Each call replaces the whole tool environment, so extras from an earlier case do not
    // survive.
    void setToolEnvironment(std::vector<std::pair<std::string, std::string>> extra) {
        environment.toolEnvironment = {{"TOOL_LOG", (folder / "tools.log").string()},
                                       {"IMAGE_CONTENT", (folder / "image").string()}};
        for (auto& [k, v] : extra)
            environment.toolEnvironment.emplace_back(k, v);
    }
    void contentBundle(const std::string& name, const platform::PlistDict& info) {
        std::filesystem::remove_all(folder / "image");
        writeBundle(folder / "image", name, info);
    }
    std::filesystem::path cache() const { return cacheFolder(product, environment); }
    // Returns the Failure's message, or "other: " plus what() for any other exception, or "" when
    // download succeeds.
    std::string failure() {
        try {
            download(
                release, product, [this](Step s) { steps.push_back(s); }, environment);
        } catch (const Failure& failure) {
            return failure.message();
        } catch (const std::exception& error) {
            return std::string("other: ") + error.what();
        }
        return "";
    }
    std::string log() const { return test::readText(folder / "tools.log"); }
};

TEST_F(SelfUpdateDownload, DownloadsVerifiesAndUnpacks) {
    // A leftover entry in the cache must be removed by the download.
    std::filesystem::create_directories(cache() / "stale");
    auto target = download(
        release, product, [this](Step s) { steps.push_back(s); }, environment);
    EXPECT_EQ(target, cache() / "new" / "Ulmar Kovel.app");
    EXPECT_TRUE(Bundles::readInfo(target));
    EXPECT_EQ(steps, (std::vector<Step>{Step::downloading, Step::verifying, Step::ready}));
    EXPECT_FALSE(std::filesystem::exists(cache() / "stale"));
    EXPECT_FALSE(std::filesystem::exists(cache() / "update.dmg"));
    EXPECT_TRUE(std::filesystem::is_empty(cache() / "mount"));
    auto mount = (cache() / "mount").string(), dmg = (cache() / "update.dmg").string();
    // The exact tool calls in order: mount read-only, copy the bundle out, assess it, then force
    // the detach.
    EXPECT_EQ(log(), "attach -nobrowse -readonly -noautoopen -mountpoint " + mount + " " + dmg +
                         "\nditto " + mount + "/Ulmar Kovel.app " + target.string() +
                         "\nspctl --assess --type execute " + target.string() +
                         "\ndetach -quiet -force " + mount + "\n");
    ASSERT_EQ(signing.checks.size(), 1u);
    EXPECT_EQ(signing.checks[0].requirement,
              "identifier \"com.qorda.UlmarKovel\" and anchor apple generic and certificate "
              "leaf[subject.OU] = \"" +
                  environment.teamID + "\"");
    EXPECT_EQ(signing.checks[0].flags, 25u);
    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("User-Agent"), "UlmarBrenn");
    // Nothing but the cache folder was written.
    std::vector<std::string> top;
    for (const auto& entry : std::filesystem::directory_iterator(cache()))
        top.push_back(entry.path().filename().string());
    std::sort(top.begin(), top.end());
    // The downloaded image file is removed afterwards; only the emptied mount point and the new
    // bundle remain.
    EXPECT_EQ(top, (std::vector<std::string>{"mount", "new"}));
}

// The image holds only the former name, yet the bundle is copied out under the current name.
TEST_F(SelfUpdateDownload, CompanionFromAnImageThatHoldsOnlyItsFormerName) {
    product = Product::companion();
    contentBundle("Ulmar Brenn", {{"CFBundleIdentifier", std::string(companionBundleID)},
                                  {"CFBundleShortVersionString", "2.0"}});
    auto target = download(
        release, product, [](Step) {}, environment);
    EXPECT_EQ(target, environment.cacheRoot / "update" / "new" / "Ulmar Vesko.app");
    EXPECT_TRUE(Bundles::readInfo(target));
}

TEST_F(SelfUpdateDownload, EveryFailureText) {
    struct Case {
        const char* what;
        std::function<void(SelfUpdateDownload&)> arrange;
        std::string message;
        // detached says whether hdiutil detach must appear in the log, which is true for each
        // failure after a successful attach.
        bool detached;
    };
    // The real tool paths and the shared signature check fail against these fakes in the same way
    // a failed step does, so they give the same messages.
    const std::vector<Case> cases{
        {"bad url", [](SelfUpdateDownload& f) { f.release.url = "no address"; }, "bad url", false},
        {"status", [](SelfUpdateDownload& f) { f.status = 404; }, "download: HTTP error", false},
        {"304", [](SelfUpdateDownload& f) { f.status = 304; }, "download: HTTP error", false},
        {"digest", [](SelfUpdateDownload& f) { f.image = "other bytes"; },
         "SHA-256 does not match version.json", false},
        {"attach",
         [](SelfUpdateDownload& f) {
             f.setToolEnvironment({{"ATTACH_FAILS", "1"}});
         },
         "the DMG did not open", false},
        {"no hdiutil", [](SelfUpdateDownload& f) { f.environment.hdiutil = "/usr/bin/hdiutil"; },
         "the DMG did not open", false},
        {"no bundle", [](SelfUpdateDownload& f) { f.contentBundle("Other", {}); },
         "no Ulmar Kovel.app in the DMG", true},
        {"ditto fails",
         [](SelfUpdateDownload& f) {
             f.setToolEnvironment({{"DITTO_FAILS", "1"}});
         },
         "no Ulmar Kovel.app in the DMG", true},
        {"no ditto", [](SelfUpdateDownload& f) { f.environment.ditto = "/usr/bin/ditto"; },
         "no Ulmar Kovel.app in the DMG", true},
        {"identifier",
         [](SelfUpdateDownload& f) {
             f.contentBundle("Ulmar Kovel", {{"CFBundleIdentifier", "com.other"},
                                             {"CFBundleShortVersionString", "2.0"}});
         },
         "not Ulmar Kovel", true},
        {"no Info.plist",
         [](SelfUpdateDownload& f) {
             std::filesystem::remove(f.folder / "image/Ulmar Kovel.app/Contents/Info.plist");
         },
         "not Ulmar Kovel", true},
        {"version",
         [](SelfUpdateDownload& f) {
             f.contentBundle("Ulmar Kovel", {{"CFBundleIdentifier", "com.qorda.UlmarKovel"},
                                             {"CFBundleShortVersionString", "1.9"}});
         },
         "version is not 2.0", true},
        {"signature", [](SelfUpdateDownload& f) { f.signing.valid = false; },
         "the signature is not Ulmar Kovel's", true},
        {"no signature check here",
         [](SelfUpdateDownload& f) { f.environment.signing = &platform::CodeSigning::shared(); },
         "the signature is not Ulmar Kovel's", true},
        {"gatekeeper",
         [](SelfUpdateDownload& f) {
             f.setToolEnvironment({{"SPCTL_STATUS", "3"}});
         },
         "not notarized by Apple", true},
        {"no spctl", [](SelfUpdateDownload& f) { f.environment.spctl = "/usr/sbin/spctl"; },
         "not notarized by Apple", true},
    };
    // The fixture is reused for every case: fields are reset before SetUp so the release digest
    // again matches the image, and the log is removed so detach is seen only from this case.
    for (const auto& c : cases) {
        SelfUpdateDownload& f = *this;
        f.status = 200;
        f.signing.valid = true;
        f.image = "disk image bytes";
        f.SetUp();
        std::filesystem::remove(f.folder / "tools.log");
        c.arrange(f);
        EXPECT_EQ(f.failure(), c.message) << c.what;
        EXPECT_EQ(f.log().find("detach") != std::string::npos, c.detached) << c.what;
    }
}

TEST_F(SelfUpdateDownload, ACutTransferIsNeverTheImage) {
    LocalHttpServer cut([](const LocalHttpServer::Request&) {
        // The reply is cut short of its full length. The failure comes from the transport, not as
        // a Failure, and no file or tool call is left behind.
        return LocalHttpServer::Reply{200, {}, "half", 1000};
    });
    release.url = cut.url("/x.dmg");
    EXPECT_EQ(failure().rfind("other: ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(cache() / "update.dmg"));
    EXPECT_FALSE(std::filesystem::exists(cache() / "download"));
    EXPECT_EQ(log(), "");
}

TEST_F(SelfUpdateDownload, FeedNamesNeverBecomePaths) {
    // The URL path and query hold ".." and encoded slashes. The download still succeeds, and every
    // written path stays in the cache, image or tools folders or is the probe.
    release.url = server.url("/../../../../tmp/evil/..%2f..%2fescape.dmg?name=../../x");
    EXPECT_EQ(failure(), "");
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path()))
        written.push_back(std::filesystem::relative(entry.path(), folder.path()).string());
    for (const auto& path : written)
        EXPECT_TRUE(path.rfind("cache", 0) == 0 || path.rfind("image", 0) == 0 ||
                    path.rfind("tools", 0) == 0 || path == "probe")
            << path;
}

/// Waits (bounded) for a file that a detached script writes.
bool appears(const std::filesystem::path& file, int rounds = 500) {
    // 500 rounds of 20 ms allow 10 seconds.
    for (int i = 0; i < rounds; ++i) {
        if (std::filesystem::exists(file)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

/// The scripts run for real under /bin/sh, with a fake `open` first on their PATH.
struct SelfUpdateSwap : ::testing::Test {
    test::TempFolder folder;
    Environment environment;
    Product product = ModuleApp::kovel().product;
    // Pid of a finished process, so the swap script need not wait.
    pid_t gone = 0;

    void SetUp() override {
        environment.cacheRoot = folder / "cache";
        auto open = folder.write("bin/open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$OPENED\"\n");
        std::filesystem::permissions(open, std::filesystem::perms::owner_all);
        environment.toolEnvironment = {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"},
                                       {"OPENED", (folder / "opened").string()}};
        gone = platform::runBounded("/bin/true", {}, 10).pid; // already reaped: not alive
    }
    // Each copy carries a marker file, so the test can tell which bundle ends up where.
    std::filesystem::path bundle(const std::string& where, const std::string& marker) {
        auto path = writeBundle(folder / where, "Ulmar Kovel", {});
        folder.write(where + "/Ulmar Kovel.app/marker", marker);
        return path;
    }
};

TEST_F(SelfUpdateSwap, SwapMovesTheNewBundleInAndOpensIt) {
    auto installed = bundle("apps", "old");
    auto fresh = bundle("cache/update-com.qorda.UlmarKovel/new", "new");
    // The script puts the fresh bundle in place, then removes it from the cache along with any
    // old.app it moved aside.
    swapAndRelaunch(installed, fresh, gone, true, product, environment);
    ASSERT_TRUE(appears(folder / "opened"));
    EXPECT_EQ(test::readText(folder / "opened"), installed.string());
    EXPECT_EQ(test::readText(installed / "marker"), "new");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(std::filesystem::exists(cacheFolder(product, environment) / "old.app"));
}

TEST_F(SelfUpdateSwap, SwapRestoresTheOldBundleWhenTheNewOneCannotMove) {
    auto installed = bundle("apps", "old");
    std::filesystem::create_directories(cacheFolder(product, environment));
    // The fresh path does not exist. The old bundle is put back and still opened, and no old.app
    // is left.
    swapAndRelaunch(installed, folder / "cache/missing/Ulmar Kovel.app", gone, true, product,
                    environment);
    ASSERT_TRUE(appears(folder / "opened"));
    EXPECT_EQ(test::readText(installed / "marker"), "old");
    EXPECT_FALSE(std::filesystem::exists(cacheFolder(product, environment) / "old.app"));
}

TEST_F(SelfUpdateSwap, SwapWithoutRelaunchOpensNothing) {
    auto installed = bundle("apps", "old");
    auto fresh = bundle("cache/update-com.qorda.UlmarKovel/new", "new");
    swapAndRelaunch(installed, fresh, gone, false, product, environment);
    // Nothing is opened, so the test waits up to 10 seconds for the fresh bundle to disappear.
    for (int i = 0; i < 500 && std::filesystem::exists(fresh); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(test::readText(installed / "marker"), "new");
    EXPECT_FALSE(std::filesystem::exists(folder / "opened"));
    // Without relaunch, the last line of the script is true.
    EXPECT_EQ(swapScript(false).substr(swapScript(false).rfind('\n') + 1), "true");
}

TEST_F(SelfUpdateSwap, SwapRefusesAFolderThatIsNotWritable) {
    auto fresh = bundle("cache/new", "new");
    // Tests may run as root, for whom every existing folder is writable: a folder that is gone
    // cannot be written either.
    auto installed = folder / "gone" / "Ulmar Kovel.app";
    try {
        swapAndRelaunch(installed, fresh, gone, true, product, environment);
        ADD_FAILURE();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), (folder / "gone").string() + " is not writable");
    }
    // The refusal happens before any move, so the fresh bundle stays and nothing is opened in the
    // 200 ms checked.
    EXPECT_TRUE(std::filesystem::exists(fresh));
    EXPECT_FALSE(appears(folder / "opened", 10));
}

TEST_F(SelfUpdateSwap, SwapFailsWhenTheShellCannotStart) {
    auto installed = bundle("apps", "old");
    environment.shell = (folder / "no-shell").string();
    // A shell that cannot start throws std::system_error to the caller.
    EXPECT_THROW(swapAndRelaunch(installed, folder / "x", gone, true, product, environment),
                 std::system_error);
}

} // namespace
} // namespace ulmar::SelfUpdate
