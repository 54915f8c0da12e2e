/*
 * End-to-end tests of the cleanup preview and run, the project build folder and installer
 * searches, and an uninstall on a hostile tree. Cleanup::run gets a RunHooks value that sets the
 * action store folder, can replace the list of running program names, and can run a callback
 * between the preview and the removals. The tests use that callback to swap folders for links at
 * the worst moment. They check results through the returned Result, the files left on disk, and
 * the actions read back from the store. The root-only test runs the whole road in a child process
 * as user 65534 and compares hashes of the canary and /etc from before and after.
 */
#include "BrennCore/Cleanup/Cleanup.h"

#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Guard/BrennConfig.h"
#include "BrennCore/Store/ActionLog.h"
#include "BrennCore/Store/BrennStore.h"
#include "CleanupHome.h"
#include "Platform/Crypto.h"
#include "Platform/Files.h"
#include "Support/Subprocess.h"

#include <csignal>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;

namespace cleanup_run_tests {

namespace fs = std::filesystem;

// 21u << 20 is 22,020,096 bytes (21 MiB), one MiB above that floor. It is still small enough to
// print as 0.0 GB in action details.
const std::string bigData(21u << 20, 'x'); // just over the preview's 20 MiB floor

// Returns a pointer into items, valid only while that vector lives. nullptr for an unknown id lets
// EXPECT_FALSE check that an item is absent.
const Cleanup::Item* find(const std::vector<Cleanup::Item>& items, const std::string& id) {
    for (const auto& item : items)
        if (item.id == id) return &item;
    return nullptr;
}

// projectRoots is set to an explicitly empty list rather than left at its default.
BrennConfig noProjects() {
    BrennConfig config;
    config.projectRoots = std::vector<std::string>{};
    return config;
}

/// A process whose name is `name` (a copy of sleep), killed at the end of the scope.
class NamedProcess {
public:
    // The copy of sleep carries the given name, so the process appears under that name. The 100 ms
    // pause gives it time to start before the test lists running programs.
    NamedProcess(const test::CleanupHome& home, const std::string& name) {
        std::string program = home.tmp().path().string() + "/bin/" + name;
        fs::create_directories(fs::path(program).parent_path());
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        char* arguments[] = {program.data(), const_cast<char*>("30"), nullptr};
        posix_spawn(&pid_, program.c_str(), nullptr, nullptr, arguments, environ);
        usleep(100000);
    }
    // The process is reaped after the kill so it does not stay in the process table as a zombie.
    ~NamedProcess() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = 0;
};

/// Names, sizes and contents of the files below a folder (links not followed), hashed.
std::string treeHash(const fs::path& folder) {
    std::string all;
    std::vector<fs::path> files;
    std::error_code error;
    // With an error_code the iteration stops at the first error instead of throwing. By default it
    // does not descend into linked directories.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error))
        files.push_back(it->path());
    // Sorting makes the hash independent of the order the file system lists entries in.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        all += file.string() + "\n";
        // Only regular files, judged without following links, are read. Links are not followed and
        // FIFOs are never opened, which could block.
        if (fs::is_regular_file(fs::symlink_status(file))) all += test::readText(file);
    }
    platform::crypto::SHA256 hash;
    hash.update(all);
    auto digest = hash.finish();
    // The raw digest bytes become a string, which is compared only for equality.
    return std::string(digest.begin(), digest.end());
}

} // namespace cleanup_run_tests

using namespace cleanup_run_tests;

// go-build holds 42 MiB and pip 21 MiB, so go-build comes first. npm is under the floor, gradle is
// empty, yarn is reachable only through a link, and installers are not offered when the second
// argument is false. None of these four appear.
TEST(CleanupPreview, OffersFilledCachesAboveTheFloorLargestFirst) {
    test::CleanupHome home;
    home.write(".cache/pip/wheel", bigData);
    home.write(".cache/go-build/a", bigData + bigData);
    home.write(".npm/_cacache/small", "x");
    fs::create_directories(home / ".gradle/caches");
    home.write("elsewhere/yarn/a", bigData);
    fs::create_directory_symlink(home / "elsewhere/yarn", home / ".cache/yarn");
    auto items = Cleanup::preview(std::vector<std::string>{}, false, 30);
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].id, "go-build-cache");
    EXPECT_EQ(items[1].id, "pip-cache");
    EXPECT_EQ(items[1].paths, std::vector<std::string>{home / ".cache/pip"});
    EXPECT_GE(items[1].bytes.value_or(0), 21 << 20);
    for (const char* absent : {"npm-cache", "gradle-cache", "yarn-cache", "installers"})
        EXPECT_FALSE(find(items, absent)) << absent;
}

// Eight days are used, and every folder and file is aged, because any recent modification time
// marks a project as busy. busy's package.json is left fresh. lone has no marker file, and
// "deeper" sits one level below "deep", so only the two expected folders are found.
TEST(CleanupPreview, ProjectBuildFoldersNeedAnIdleProjectAndTheirMarker) {
    test::CleanupHome home;
    constexpr double week = 8 * 86400;
    home.write("Code/app/package.json", "{}");
    home.write("Code/app/node_modules/dep/index.js", "x");
    home.write("Code/lone/node_modules/dep/index.js", "x");
    home.write("Code/busy/package.json", "{}");
    home.write("Code/busy/node_modules/dep/index.js", "x");
    home.write("Code/a/b/c/d/deep/Package.swift", "x");
    home.write("Code/a/b/c/d/deep/.build/x", "x");
    home.write("Code/a/b/c/d/e/deeper/Package.swift", "x");
    home.write("Code/a/b/c/d/e/deeper/.build/x", "x");
    for (const char* path :
         {"Code/app", "Code/app/package.json", "Code/app/node_modules", "Code/app/node_modules/dep",
          "Code/busy", "Code/busy/node_modules", "Code/busy/node_modules/dep",
          "Code/lone/node_modules", "Code/a/b/c/d/deep", "Code/a/b/c/d/deep/Package.swift",
          "Code/a/b/c/d/deep/.build", "Code/a/b/c/d/deep/.build/x", "Code/a/b/c/d/e/deeper",
          "Code/a/b/c/d/e/deeper/.build/x", "Code/a/b/c/d/e/deeper/Package.swift",
          "Code/a/b/c/d/e/deeper/.build"})
        test::setAge(home / path, week);
    // ~/Code is listed twice, yet each folder appears once. The expected order is sorted path
    // order: "Code/a/" sorts before "Code/app" because '/' sorts before 'p'.
    auto found = Cleanup::projectBuildFolders({"~/Code", "~/code", "~/Code"}, Date::now());
    EXPECT_EQ(found, (std::vector<std::string>{home / "Code/a/b/c/d/deep/.build",
                                               home / "Code/app/node_modules"}));
}

// A 25-hour-old .DMG with an upper-case extension is found. A 23-hour-old .dmg, a non-installer
// file and a link named .dmg are not. Installers enter the preview only when the second argument
// is true.
TEST(CleanupPreview, InstallersOnlyWithTheOwnersLeave) {
    test::CleanupHome home;
    auto old = home.write("Downloads/Tool.DMG", bigData);
    auto young = home.write("Downloads/new.dmg");
    auto other = home.write("Desktop/notes.txt");
    home.write("elsewhere/x.dmg");
    fs::create_symlink(home / "elsewhere/x.dmg", home / "Downloads/link.dmg");
    test::setAge(old, 25 * 3600);
    test::setAge(young, 23 * 3600);
    test::setAge(other, 25 * 3600);
    test::setAge(home / "Downloads/link.dmg", 25 * 3600);
    EXPECT_EQ(Cleanup::oldInstallers(Date::now()), std::vector<std::string>{old});
    EXPECT_FALSE(find(Cleanup::preview(std::vector<std::string>{}, false, 30), "installers"));
    EXPECT_TRUE(find(Cleanup::preview(std::vector<std::string>{}, true, 30), "installers"));
}

// pip-cache is chosen twice but cleaned once. An unknown id and the tiny npm cache both get
// "nothing to clean", and go-build, not chosen, is untouched. With contents removal the pip folder
// stays but is emptied. One action is logged, with the size, the removal kind, the path count and
// the "weekly" reason joined by middle dots.
TEST(CleanupRun, RemovesChosenItemsSkipsTheRestAndLogsEach) {
    test::CleanupHome home;
    auto store = home / "store";
    home.write(".cache/pip/wheel", bigData);
    home.write(".cache/go-build/a", bigData);
    home.write(".npm/_cacache/small", "x");
    Cleanup::RunHooks hooks;
    hooks.store = store;
    auto result = Cleanup::run({"pip-cache", "npm-cache", "no-such-id", "pip-cache"}, "owner",
                               "weekly", noProjects(), true, false, hooks);
    EXPECT_EQ(result.cleaned, std::vector<std::string>{"pip-cache"});
    EXPECT_EQ(result.skipped,
              (std::map<std::string, std::string>{{"npm-cache", "nothing to clean"},
                                                  {"no-such-id", "nothing to clean"}}));
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(fs::exists(home / ".cache/pip"));
    EXPECT_TRUE(fs::is_empty(home / ".cache/pip"));
    EXPECT_TRUE(fs::exists(home / ".cache/go-build/a"));
    auto actions = BrennStore::recentActions(BrennStore::Limit{5}, store);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, "cleanup");
    EXPECT_EQ(actions[0].name, "pip cache");
    EXPECT_EQ(actions[0].detail, "0.0 GB \u00B7 contents \u00B7 1 path(s) \u00B7 weekly");

    home.write(".cache/pip/wheel", bigData);
    // With the fifth argument false and an empty reason, the run still cleans, but no action is
    // added to the store.
    auto quiet = Cleanup::run({"pip-cache"}, "owner", "", noProjects(), false, false, hooks);
    EXPECT_EQ(quiet.cleaned, std::vector<std::string>{"pip-cache"});
    EXPECT_EQ(BrennStore::recentActions(BrennStore::Limit{5}, store).size(), 1u);
}

// The real runningNames sees the spawned copy. The run then uses a hook that reports pip as
// running, so the pip cache is held and its file stays.
TEST(CleanupRun, ABusyProgramHoldsItsCache) {
    test::CleanupHome home;
    home.write(".cache/pip/wheel", bigData);
    {
        // Another name than any cache's program: tests running beside this one see it too.
        NamedProcess busy(home, "ulmar-busy-test");
        EXPECT_TRUE(Cleanup::runningNames().contains("ulmar-busy-test"));
    }
    Cleanup::RunHooks hooks;
    hooks.store = home / "store";
    hooks.runningNames = [] { return std::set<std::string>{"pip"}; };
    auto result = Cleanup::run({"pip-cache"}, "owner", "", noProjects(), true, false, hooks);
    EXPECT_TRUE(result.cleaned.empty());
    EXPECT_EQ(result.skipped.at("pip-cache"), "pip is running");
    EXPECT_TRUE(fs::exists(home / ".cache/pip/wheel"));
}

// Seven secret files each give a refusal, but result.errors keeps only five lines. The action
// detail still counts all 7 errors. The non-secret wheel file is removed.
TEST(CleanupRun, SecretsStayAndErrorsAreCutToFivePerItem) {
    test::CleanupHome home;
    home.write(".cache/pip/wheel", bigData);
    std::vector<std::string> secrets;
    for (const char* name : {".env", ".env.local", "id_rsa", "id_ed25519.pub", "cert.pem", ".netrc",
                             "credentials.json"})
        secrets.push_back(home.write(std::string(".cache/pip/s/") + name));
    Cleanup::RunHooks hooks;
    hooks.store = home / "store";
    auto result = Cleanup::run({"pip-cache"}, "owner", "", noProjects(), true, false, hooks);
    EXPECT_EQ(result.cleaned.size(), 1u);
    ASSERT_EQ(result.errors.size(), 5u) << "five of seven";
    for (const auto& line : result.errors)
        EXPECT_TRUE(line.ends_with(": refused (secret file)")) << line;
    for (const auto& secret : secrets)
        EXPECT_TRUE(fs::exists(secret)) << secret;
    EXPECT_FALSE(fs::exists(home / ".cache/pip/wheel"));
    auto actions = BrennStore::recentActions(BrennStore::Limit{5}, home / "store");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].detail, "0.0 GB \u00B7 contents \u00B7 1 path(s) \u00B7 7 error(s)");
}

// Between preview and removal, the previewed folder is moved away and replaced by a link to
// canary. The run refuses that path with "outside home or a link", and canary's file keeps its
// content.
TEST(CleanupRun, AFolderSwappedForALinkAfterThePreviewIsRefused) {
    test::CleanupHome home;
    home.write(".cache/pip/wheel", bigData);
    home.write("canary/keep", "precious");
    Cleanup::RunHooks hooks;
    hooks.store = home / "store";
    hooks.afterPreview = [&] {
        fs::rename(home / ".cache/pip", home / ".cache/pip-moved");
        fs::create_directory_symlink(home / "canary", home / ".cache/pip");
    };
    auto result = Cleanup::run({"pip-cache"}, "owner", "", noProjects(), true, false, hooks);
    EXPECT_EQ(result.errors,
              std::vector<std::string>{home / ".cache/pip: refused (outside home or a link)"});
    EXPECT_EQ(test::readText(home / "canary/keep"), "precious");
}

// The whole road as an ordinary user, on a tree laid out to mislead the cleanup.
TEST(CleanupRun, HostileTreeAsAnUnprivilegedUser) {
    // Root is needed to hand files to user 65534 and to drop to that user in a child.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
    test::CleanupHome home;
    // Opens the temporary root to all users, so user 65534 can reach the home folder and canary
    // inside it.
    fs::permissions(home.tmp().path(), fs::perms::all, fs::perm_options::add);
    auto canary = home.tmp().path() / "canary";
    home.tmp().write("canary/keep", "precious");
    home.tmp().write("canary/inner/more", "precious too");
    home.write(".cache/pip/wheel", bigData);
    // Links inside the cache point at /etc and at canary. The run must remove the links without
    // reaching their targets, which the hashes at the end compare.
    fs::create_directory_symlink("/etc", home / ".cache/pip/etc");
    fs::create_directory_symlink(canary, home / ".cache/pip/to-canary");
    home.write(".cache/pip/swap/file");
    home.write(".cache/pip/locked/inside");
    auto env = home.write(".cache/pip/deep/.env");
    auto key = home.write(".cache/pip/id_ed25519");
    // A FIFO in the cache would block any reader that opens it.
    mkfifo((home / ".cache/pip/fifo").c_str(), 0600);
    // A leftover the user may not move: a root-owned entry of a shared sticky folder.
    auto app = home / "Applications/Foo.app";
    home.write("Applications/Foo.app/Contents/Info.plist",
               "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.foo"
               "</string></dict></plist>");
    auto leftover = home.write(".local/share/com.foo/data");
    auto store = home / "store";
    fs::create_directories(store);
    // lchown changes the owner of each link itself, not its target, so /etc and canary keep their
    // owners.
    for (const auto& entry : fs::recursive_directory_iterator(home.home()))
        lchown(entry.path().c_str(), 65534, 65534);
    lchown(home.home().c_str(), 65534, 65534);
    // .local/share becomes root-owned with the sticky bit (01777), and com.foo inside it becomes
    // root-owned. User 65534 therefore may not move or remove com.foo, which gives the expected
    // permission failure.
    chown((home / ".local/share").c_str(), 0, 0);
    chmod((home / ".local/share").c_str(), 01777);
    chown((home / ".local/share/com.foo").c_str(), 0, 0);
    // Mode 0 on locked makes listing it fail for user 65534, which gives the "Permission denied"
    // error line.
    chmod((home / ".cache/pip/locked").c_str(), 0);
    // Snapshots of system files and of canary, compared after the run to prove nothing outside the
    // home folder changed.
    std::string etcBefore = treeHash("/etc/ssl/certs") + test::readText("/etc/passwd");
    std::string canaryBefore = treeHash(canary);

    auto report = home.tmp().path() / "report.json";
    // The lambda's return value comes back as the child's status, 0 only when the report was
    // written. Nonzero codes mark a failed privilege drop (2) or a failed write (3).
    int status = test::runInChild([&] {
        alarm(120); // a FIFO opened by mistake would block here for ever
        // setgroups and setgid run before setuid, because once the user ID is no longer root the
        // group changes would be refused.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 2;
        Cleanup::RunHooks hooks;
        hooks.store = store;
        // Between preview and removal, swap is replaced by a link to canary. The run must remove
        // only the link.
        hooks.afterPreview = [&] {
            fs::remove_all(home / ".cache/pip/swap");
            fs::create_directory_symlink(canary, home / ".cache/pip/swap");
        };
        auto result = Cleanup::run({"pip-cache"}, "owner", "", noProjects(), true, false, hooks);
        auto removal = Uninstall::run(app, {home / ".local/share/com.foo"}, "owner", "", false,
                                      home.home(), {"~/Applications"}, true, nullptr, store);
        // The two encoded results are joined by a newline and split again at the first '\n', so
        // the first encoding must not contain a newline.
        std::string text = BrennStore::coder.encode(result).value_or("") + "\n" +
                           BrennStore::coder.encode(removal).value_or("");
        return platform::writeFileAtomically(report, text) ? 0 : 3;
    });
    ASSERT_EQ(status, 0);
    std::string text = test::readText(report);
    auto cut = text.find('\n');
    auto result = BrennStore::coder.decode<Cleanup::Result>(text.substr(0, cut));
    auto removal = BrennStore::coder.decode<Uninstall::Result>(text.substr(cut + 1));
    ASSERT_TRUE(result && removal);

    EXPECT_EQ(treeHash(canary), canaryBefore);
    EXPECT_EQ(treeHash("/etc/ssl/certs") + test::readText("/etc/passwd"), etcBefore);
    EXPECT_TRUE(fs::exists(env));
    EXPECT_TRUE(fs::exists(key));
    // symlink_status checks the entries themselves: the FIFO and the swapped-in link are both
    // gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".cache/pip/fifo")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(home / ".cache/pip/swap")));
    EXPECT_FALSE(fs::exists(home / ".cache/pip/wheel"));
    EXPECT_EQ(result->cleaned, std::vector<std::string>{"pip-cache"});
    // Compared as sets, because the order of errors is not fixed.
    EXPECT_EQ(
        std::set<std::string>(result->errors.begin(), result->errors.end()),
        (std::set<std::string>{env + ": refused (secret file)", key + ": refused (secret file)",
                               home / ".cache/pip/locked: Permission denied"}));
    auto actions = BrennStore::recentActions(BrennStore::Limit{5}, store);
    // Two actions are expected, one for the cleanup and one for the uninstall. The entry at index
    // 1 carries the cleanup's detail with 3 errors.
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_TRUE(actions[1].detail.ends_with("1 path(s) \u00B7 3 error(s)")) << actions[1].detail;

    // The app bundle is trashed. The leftover in the root-owned sticky folder fails with the
    // permission kind and the EPERM text, and stays on disk.
    EXPECT_EQ(removal->trashed, std::vector<std::string>{app});
    ASSERT_EQ(removal->failures.size(), 1u);
    EXPECT_EQ(removal->failures[0].kind, Uninstall::Failure::Kind::permission);
    EXPECT_EQ(removal->failures[0].reason, "Operation not permitted");
    EXPECT_TRUE(fs::exists(leftover));
}

// The folder gets mode 0700, which a private temporary folder needs. All 100,000 files are five
// days old, yet exactly 10,000 are returned, and peak memory growth stays bounded.
TEST(CleanupRun, ATemporaryFolderOfManyEntriesEndsOnItsLimit) {
    test::CleanupHome home;
    auto tmp = home / "tmp";
    fs::create_directories(tmp);
    fs::permissions(tmp, fs::perms::owner_all, fs::perm_options::replace);
    test::ScopedEnv tmpdir("TMPDIR", tmp);
    for (int i = 0; i < 100000; ++i) {
        auto file = tmp + "/f" + std::to_string(i);
        int fd = open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        close(fd);
        test::setAge(file, 5 * 86400);
    }
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto found = Cleanup::oldTempFiles(Date::now(), {});
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(found.size(), 10000u);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024);
}
