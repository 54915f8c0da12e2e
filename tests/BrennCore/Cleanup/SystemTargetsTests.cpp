/*
 * Tests for the system-wide cleanup targets: version parsing, choosing old simulator runtimes,
 * reading fake xcrun and brew tools, temporary files, logs, partial downloads, device support
 * folders, tool version folders and older app copies. Tests that run outside tools install shell
 * scripts into Cleanup::Tools::current(), which CleanupHome restores when it goes out of scope.
 * Ages are set by moving modification times back from Date::now(), so each threshold is probed on
 * both sides.
 */
#include "BrennCore/Cleanup/Cleanup.h"

#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Store/Clock.h"
#include "CleanupHome.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace ulmar;

namespace system_targets_tests {

namespace fs = std::filesystem;
// Seconds in a day.
constexpr double day = 86400;

// When runtimeID is empty, the runtime field becomes the iOS runtime prefix plus the id, which is
// the value the inUse sets match against. The last-used time is set only when a day count is
// given.
Cleanup::RuntimeInfo runtime(const std::string& id, const std::string& version,
                             std::optional<double> usedDaysAgo = std::nullopt,
                             bool deletable = true, const std::string& runtimeID = "") {
    Cleanup::RuntimeInfo info;
    info.id = id;
    info.runtime = runtimeID.empty() ? "com.apple.CoreSimulator.SimRuntime.iOS-" + id : runtimeID;
    info.platform = "iphonesimulator";
    info.version = version;
    info.bytes = 1000;
    if (usedDaysAgo) info.used = Date::now() - *usedDaysAgo * day;
    info.deletable = deletable;
    return info;
}

std::vector<std::string> ids(const std::vector<Cleanup::Runtime>& runtimes) {
    std::vector<std::string> list;
    for (const auto& r : runtimes)
        list.push_back(r.id);
    return list;
}

// Creates home/tmp with mode 0700 and returns its path.
std::string home0700(const test::CleanupHome& home) {
    auto folder = home / "tmp";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    return folder;
}

} // namespace system_targets_tests

using namespace system_targets_tests;

// A comma-grouped number gives nothing, and so does a lone number without a dot. A leading "v" is
// skipped, and only the first version in a text is read. "17.0.3.1.9" keeps four parts. Parts
// compare as numbers, so 17.10 is newer than 17.9, an extra part makes a version newer, and equal
// versions are not newer.
TEST(CleanupVersions, ReadsTheFirstVersionOfAText) {
    struct Case {
        const char* text;
        std::optional<std::vector<std::int64_t>> numbers;
    };
    const Case cases[] = {{"1,234.5", std::nullopt},
                          {"v2.1", std::vector<std::int64_t>{2, 1}},
                          {"Xcode 15.2 (15C500b)", std::vector<std::int64_t>{15, 2}},
                          {"17.0.3.1.9", std::vector<std::int64_t>{17, 0, 3, 1}},
                          {"no version 7", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(Cleanup::versionNumbers(c.text), c.numbers) << c.text;
    EXPECT_TRUE(Cleanup::isNewerVersion({17, 10}, {17, 9}));
    EXPECT_TRUE(Cleanup::isNewerVersion({17, 0, 1}, {17, 0}));
    EXPECT_FALSE(Cleanup::isNewerVersion({17, 0}, {17, 0}));
}

// Per group, the newest runtime stays, and so does one used within the last 30 days (29 stays, 31
// goes). Runtimes that are not deletable or are in use stay too. The result is ordered by label
// version. A runtime ID with a device suffix forms its own group, so 17.2 becomes the newest of
// the iOS group and only 17.0 goes.
TEST(CleanupRuntimes, ChoosesOldRuntimesPerGroup) {
    Date now = Date::now();
    struct Case {
        const char* name;
        std::vector<Cleanup::RuntimeInfo> runtimes;
        std::set<std::string> inUse;
        std::vector<std::string> chosen;
    };
    std::string suffix = "com.apple.CoreSimulator.SimRuntime.iOS-17-5-iPhone17-5";
    const Case cases[] = {
        {"single", {runtime("a", "17.0")}, {}, {}},
        {"never used",
         {runtime("a", "17.0"), runtime("b", "17.2"), runtime("c", "17.5")},
         {},
         {"a", "b"}},
        {"recently used stays",
         {runtime("a", "17.0", 2), runtime("b", "17.2"), runtime("c", "17.5")},
         {},
         {"b"}},
        {"29 days stays, 31 goes",
         {runtime("a", "17.0", 29), runtime("b", "17.2", 31), runtime("c", "17.5", 1),
          runtime("d", "17.1", 31)},
         {},
         {"d", "b"}}, // by label: 17.1 before 17.2
        {"17.10 is newest", {runtime("a", "17.10"), runtime("b", "17.9")}, {}, {"b"}},
        {"not deletable or in use",
         {runtime("a", "17.0", std::nullopt, false), runtime("b", "17.2"), runtime("c", "17.5")},
         {"com.apple.CoreSimulator.SimRuntime.iOS-b"},
         {}},
        {"device family apart",
         {runtime("a", "17.0"), runtime("b", "17.5", std::nullopt, true, suffix),
          runtime("c", "17.2")},
         {},
         {"a"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(Cleanup::selectOldRuntimes(c.runtimes, c.inUse, now)), c.chosen) << c.name;
    auto labelled =
        Cleanup::selectOldRuntimes({runtime("x1", "2.0"), runtime("x2", "2.1")}, {}, now);
    // With the xrsimulator platform the label reads "visionOS <version> · <id>". The older of the
    // two, RID, is chosen.
    labelled = Cleanup::selectOldRuntimes({[] {
                                               auto r = runtime("RID", "2.0");
                                               r.platform = "xrsimulator";
                                               return r;
                                           }(),
                                           [] {
                                               auto r = runtime("N", "2.1");
                                               r.platform = "xrsimulator";
                                               return r;
                                           }()},
                                          {}, now);
    ASSERT_EQ(labelled.size(), 1u);
    EXPECT_EQ(labelled[0].label, "visionOS 2.0 \u00B7 RID");
}

// The fake xcrun appends each argument line to the calls log and answers the two list commands
// with JSON. A's sizeBytes becomes its byte count, and B stays because it is newest.
// deleteRuntimes accepts either a label or a plain id and sends the id to "simctl runtime delete".
// An empty result means no errors.
TEST(CleanupRuntimes, ReadsTheFakeSimulatorToolAndBoundsItsAnswer) {
    test::CleanupHome home;
    auto log = home.tmp() / "calls";
    auto& tools = Cleanup::Tools::current();
    tools.xcrun = home.script("xcrun", "echo \"$*\" >> " + log.string() + R"(
case "$*" in
"simctl runtime list -j") cat <<'JSON'
{"A": {"version": "17.0", "identifier": "A", "runtimeIdentifier": "r17.0", "platformIdentifier": "com.apple.platform.iphonesimulator", "sizeBytes": 5000000000, "deletable": true},
 "B": {"version": "17.5", "identifier": "B", "runtimeIdentifier": "r17.5", "platformIdentifier": "com.apple.platform.iphonesimulator", "deletable": true}}
JSON
;;
"simctl list devices -j") echo '{"devices": {"r17.5": [{"name": "x"}]}}' ;;
*) exit 0 ;;
esac)");
    auto runtimes = Cleanup::oldRuntimes(Date::now());
    ASSERT_EQ(runtimes.size(), 1u);
    EXPECT_EQ(runtimes[0].label, "iOS 17.0 \u00B7 A");
    EXPECT_EQ(runtimes[0].bytes, 5000000000);
    EXPECT_TRUE(Cleanup::deleteRuntimes({runtimes[0].label, "plain-id"}).empty());
    std::string calls = test::readText(log);
    EXPECT_NE(calls.find("simctl runtime delete A\n"), std::string::npos);
    EXPECT_NE(calls.find("simctl runtime delete plain-id\n"), std::string::npos);

    // An answer nested 10,000 deep is refused, not built.
    tools.xcrun = home.script("deep", "i=0; while [ $i -lt 10000 ]; do printf '['; i=$((i+1)); "
                                      "done; i=0; while [ $i -lt 10000 ]; do printf ']'; "
                                      "i=$((i+1)); done");
    // An answer nested that deep gives no runtimes, and peak memory growth stays bounded.
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    EXPECT_TRUE(Cleanup::oldRuntimes(Date::now()).empty());
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}

// With tools that do not exist, nothing is offered. A valid-looking asset path with a trailing
// slash is rejected, and a path outside the asset root is refused with a reason line. The terminal
// command puts each path in single quotes after "--".
TEST(CleanupRuntimes, WithoutTheToolsNothingIsOfferedAndRemovalsSayWhy) {
    test::CleanupHome home;
    EXPECT_TRUE(Cleanup::oldRuntimes(Date::now()).empty());
    EXPECT_TRUE(Cleanup::unavailableSimulatorFolders().empty());
    EXPECT_TRUE(Cleanup::simulatorImageItems({}, Date::now(), Cleanup::assetRoot).empty());
    std::string valid = std::string(Cleanup::assetRoot) +
                        "/com_apple_MobileAsset_iOSSimulatorRuntime/" + std::string(40, 'a') +
                        ".asset";
    EXPECT_FALSE(Cleanup::isDownloadedImagePath(valid + "/", Cleanup::assetRoot));
    auto lines = Cleanup::removeDownloadedImages({"/tmp/x"});
    EXPECT_EQ(lines,
              std::vector<std::string>{"/tmp/x: refused (not a downloaded simulator image)"});
    EXPECT_EQ(Cleanup::terminalRemoveCommand({"/a", "/b"}), "sudo rm -rf -- '/a' '/b'");
}

// Each "Would remove:" line gives a path, with any trailing " (…)" note dropped. The size after
// "approximately" uses decimal units, so 3.4GB is 3,400,000,000. A missing size gives 0, a size
// too large for int64 is capped at its maximum, and output with no removal lines gives nothing.
TEST(CleanupBrew, ReadsTheDryRun) {
    auto parsed = Cleanup::parseBrewDryRun(
        "Would remove: /opt/homebrew/Cellar/a/1.0 (12 files, 3.1MB)\n"
        "Would remove: /Users/x/Library/Caches/Homebrew/b.tar.gz\n"
        "other line\n"
        "==> This operation would free approximately 3.4GB of disk space.\n");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->first,
              (std::vector<std::string>{"/opt/homebrew/Cellar/a/1.0",
                                        "/Users/x/Library/Caches/Homebrew/b.tar.gz"}));
    EXPECT_EQ(parsed->second, 3400000000);
    EXPECT_EQ(Cleanup::parseBrewDryRun("Would remove: /x\nfree approximately 512B")->second, 512);
    EXPECT_EQ(Cleanup::parseBrewDryRun("Would remove: /x\n")->second, 0);
    EXPECT_EQ(Cleanup::parseBrewDryRun("Would remove: /x\napproximately 99999999999TB\n")->second,
              std::numeric_limits<std::int64_t>::max());
    EXPECT_FALSE(Cleanup::parseBrewDryRun("==> nothing to do\n"));
}

// Candidates are tried in order and a missing one is skipped, so the first existing script wins.
// HOMEBREW_NO_ENV_HINTS reaches it as 1. With an empty list, the lines returned for homebrew-old
// say "brew not found".
TEST(CleanupBrew, UsesTheFirstBrewFoundAndItsEnvironment) {
    test::CleanupHome home;
    auto first = home.script("brew1", "echo \"Would remove: /first-$HOMEBREW_NO_ENV_HINTS\"");
    auto second = home.script("brew2", "echo 'Would remove: /second'");
    Cleanup::Tools::current().brew = {home.tmp().path().string() + "/none", first, second};
    EXPECT_EQ(Cleanup::brewPath(), first);
    auto preview = Cleanup::brewCleanupPreview();
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->first, std::vector<std::string>{"/first-1"});
    Cleanup::Item item;
    item.id = "homebrew-old";
    EXPECT_EQ(Cleanup::removeSystemItem(item)->count, 0u);
    Cleanup::Tools::current().brew = {};
    EXPECT_EQ(Cleanup::removeSystemItem(item)->first, std::vector<std::string>{"brew not found"});
}

// Only old entries directly in the folder are found, sorted. Entries named com.apple.*, hidden
// entries, TemporaryItems, young files, links, and folders holding a program in use are skipped.
// grandchild stays because of a young file two levels down, while deep goes although its young
// file sits three levels down. Removal refuses the link and anything outside the folder. A folder
// others may read, the shared /tmp, or an unset TMPDIR all count as not private.
TEST(CleanupTemporaryFiles, OnlyTheUsersOwnOldEntries) {
    test::CleanupHome home;
    Date now = Date::now();
    auto tmp = home0700(home);
    test::ScopedEnv tmpdir("TMPDIR", tmp);
    for (const char* name : {"old.txt", "com.apple.x", ".hidden", "TemporaryItems", "young.txt"})
        home.write(std::string("tmp/") + name);
    home.write("tmp/quiet/a/b");
    home.write("tmp/grandchild/a/b");
    home.write("tmp/deep/a/b/c");
    home.write("tmp/running/bin/tool");
    for (const char* name : {"old.txt", "com.apple.x", ".hidden", "TemporaryItems", "quiet",
                             "quiet/a", "quiet/a/b", "grandchild", "grandchild/a", "deep", "deep/a",
                             "deep/a/b", "running", "running/bin", "running/bin/tool"})
        test::setAge(tmp + "/" + name, 30 * day);
    test::setAge(tmp + "/grandchild/a/b", day);
    test::setAge(tmp + "/deep/a/b/c", day);
    fs::create_symlink("/etc", tmp + "/link");
    test::setAge(tmp + "/link", 30 * day);
    auto found = Cleanup::oldTempFiles(now, {tmp + "/running/bin/tool"});
    EXPECT_EQ(found, (std::vector<std::string>{tmp + "/deep", tmp + "/old.txt", tmp + "/quiet"}));

    Cleanup::Item item;
    item.id = "temp-files";
    item.paths = {tmp + "/old.txt", tmp + "/link", home / "outside.txt", tmp + "/quiet"};
    home.write("outside.txt");
    auto lines = Cleanup::removeSystemItem(item);
    ASSERT_TRUE(lines);
    EXPECT_EQ(lines->first, (std::vector<std::string>{
                                tmp + "/link: refused (not in the temporary folder)",
                                home / "outside.txt: refused (not in the temporary folder)"}));
    EXPECT_FALSE(fs::exists(tmp + "/old.txt"));
    EXPECT_FALSE(fs::exists(tmp + "/quiet"));
    EXPECT_TRUE(fs::exists("/etc/passwd"));

    fs::permissions(tmp, fs::perms::group_read | fs::perms::group_exec, fs::perm_options::add);
    EXPECT_FALSE(Cleanup::privateTemporaryFolder()) << "a folder others may read is not private";
    test::ScopedEnv shared("TMPDIR", "/tmp");
    EXPECT_FALSE(Cleanup::privateTemporaryFolder());
    test::ScopedEnv none("TMPDIR", std::nullopt);
    EXPECT_TRUE(Cleanup::oldTempFiles(now, {}).empty());
}

// Logs older than 30 days are found down to depth 4 below Library/Logs but not at depth 5. Partial
// downloads match their extensions without regard to case, include .download folders, and need
// more than half a day of age. With the third argument false, systemItems holds no
// partial-downloads item.
TEST(CleanupLogsAndDownloads, AgesDepthsAndExtensions) {
    test::CleanupHome home;
    Date now = Date::now();
    auto atDepth4 = home.write("Library/Logs/a/b/c/old.log");
    auto atDepth5 = home.write("Library/Logs/a/b/c/d/old.log");
    auto young = home.write("Library/Logs/young.log");
    test::setAge(atDepth4, 31 * day);
    test::setAge(atDepth5, 31 * day);
    EXPECT_EQ(Cleanup::oldLogs(now), std::vector<std::string>{atDepth4});
    EXPECT_EQ(young.empty(), false);

    auto partial = home.write("Downloads/movie.CRDOWNLOAD");
    auto fresh = home.write("Downloads/new.part");
    auto folder = home / "Downloads/pkg.download";
    fs::create_directories(folder);
    test::setAge(partial, 2 * day);
    test::setAge(fresh, day / 2);
    test::setAge(folder, 2 * day);
    EXPECT_EQ(Cleanup::partialDownloads(now), (std::vector<std::string>{partial, folder}));
    auto items = Cleanup::systemItems({}, {}, false, now);
    for (const auto& item : items)
        EXPECT_NE(item.id, "partial-downloads");
}

// The two newest major lines (17.x and 16.x) keep all their folders, older lines go, and a folder
// name without a version is ignored.
TEST(CleanupOldVersions, DeviceSymbolsKeepTwoLines) {
    test::CleanupHome home;
    auto folder = home / "Library/Developer/Xcode/iOS DeviceSupport";
    for (const char* name : {"15.7 (19H12)", "16.4", "16.4.1 (20E252)", "17.0", "17.0.3", "Notes"})
        fs::create_directories(folder + "/" + name);
    EXPECT_EQ(Cleanup::oldDeviceSupport(), std::vector<std::string>{folder + "/15.7 (19H12)"});
}

// In each version folder the numerically newest stays (1.0.10 beats 1.0.2). Folders under
// node_modules and the deeper .cache path are not considered. A running program path keeps its
// version folder too.
TEST(CleanupOldVersions, ToolFoldersKeepTheNewestAndWhatRuns) {
    test::CleanupHome home;
    for (const char* name : {"1.0.1", "1.0.2", "1.0.10"})
        fs::create_directories(home / ".local/share/claude/versions/" + name);
    fs::create_directories(home / ".local/share/one/2.0/3.1");
    fs::create_directories(home / ".local/share/one/2.0/3.2");
    fs::create_directories(home / ".local/share/node_modules/x/1.0");
    fs::create_directories(home / ".local/share/node_modules/x/1.1");
    fs::create_directories(home / ".cache/a/b/c/d/1.0");
    fs::create_directories(home / ".cache/a/b/c/d/1.1");
    auto versions = home / ".local/share/claude/versions/";
    EXPECT_EQ(Cleanup::oldToolVersions({}),
              (std::vector<std::string>{home / ".local/share/claude/versions/1.0.1",
                                        home / ".local/share/claude/versions/1.0.2",
                                        home / ".local/share/one/2.0/3.1"}));
    EXPECT_EQ(Cleanup::oldToolVersions({versions + "1.0.2/bin/claude"}),
              (std::vector<std::string>{versions + "1.0.1", home / ".local/share/one/2.0/3.1"}));
}

// Copies sharing a bundle id are compared by version, and a copy in Downloads counts only when the
// first argument is true. A copy with a running program stays, and equal versions both stay.
// Trashing refuses paths that are not known app copies and moves the rest into the home Trash.
TEST(CleanupOldVersions, OlderProgramCopiesGoUnlessInUse) {
    test::CleanupHome home;
    auto write = [&](const std::string& relative, const std::string& version) {
        home.write(relative + "/Contents/Info.plist",
                   "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.x"
                   "</string><key>CFBundleShortVersionString</key><string>" +
                       version + "</string></dict></plist>");
        return home / relative;
    };
    auto newer = write("Applications/X.app", "2.1");
    auto older = write("Applications/Old/X.app", "2.0");
    auto inDownloads = write("Downloads/X.app", "1.0");
    EXPECT_EQ(Cleanup::oldAppVersions(false, {}), std::vector<std::string>{older});
    EXPECT_EQ(Cleanup::oldAppVersions(true, {}), (std::vector<std::string>{older, inDownloads}));
    EXPECT_TRUE(Cleanup::oldAppVersions(false, {older + "/Contents/MacOS/x"}).empty());
    write("Applications/Old/X.app", "2.1");
    EXPECT_TRUE(Cleanup::oldAppVersions(false, {}).empty()) << "equal versions both stay";
    EXPECT_EQ(Cleanup::trashOldAppCopies({"/srv/X.app", home / "notes.txt"}),
              (std::vector<std::string>{"/srv/X.app: refused", home / "notes.txt: refused"}));
    EXPECT_TRUE(Cleanup::trashOldAppCopies({older}).empty());
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/X.app"));
    EXPECT_TRUE(fs::exists(newer));
}
