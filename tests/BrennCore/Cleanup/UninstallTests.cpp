/*
 * Tests for the uninstall code: listing program bundles under given folders, finding one program
 * by path, identifier or name, finding its leftovers in the home's XDG folders, removing it with
 * chosen leftovers, and saving and retrying failed removals. Each test builds a throwaway home
 * with test::CleanupHome, fills it with fake bundles through bundle(), and passes that home plus a
 * store folder under it to the Uninstall functions. The tests then check the returned lists and
 * the action log read back through BrennStore. FakeRemover replaces real removal, so a test can
 * record the paths handed to it or make chosen paths throw a RemovalError.
 */
#include "BrennCore/Cleanup/Uninstall.h"

#include "BrennCore/Store/ActionLog.h"
#include "CleanupHome.h"
#include "Support/Subprocess.h"

#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ulmar;

namespace uninstall_tests {

namespace fs = std::filesystem;

// Creates a fake bundle at relative under home and returns its full path. With an empty info map
// only the folder is made and no Info.plist is written, which gives a bundle without an
// identifier. Otherwise each pair becomes a key/string entry in Contents/Info.plist. Keys and
// values are pasted in unescaped.
std::string bundle(const test::CleanupHome& home, const std::string& relative,
                   const std::map<std::string, std::string>& info = {}) {
    std::string plist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    for (const auto& [key, value] : info)
        plist += "<key>" + key + "</key><string>" + value + "</string>";
    plist += "</dict></plist>";
    if (info.empty()) {
        fs::create_directories(home / relative);
        return home / relative;
    }
    home.write(relative + "/Contents/Info.plist", plist);
    return home / relative;
}

// Keeps only the names, in listing order, so a whole listing can be compared with one EXPECT_EQ.
std::vector<std::string> names(const std::vector<Uninstall::App>& apps) {
    std::vector<std::string> list;
    for (const auto& app : apps)
        list.push_back(app.name);
    return list;
}

// Keeps only the paths, in result order, for the same one-line comparison of leftovers.
std::vector<std::string> paths(const std::vector<Uninstall::Leftover>& leftovers) {
    std::vector<std::string> list;
    for (const auto& leftover : leftovers)
        list.push_back(leftover.path);
    return list;
}

/// A remover that records and throws the given error for paths containing `failing`.
struct FakeRemover {
    // Every path the remover accepted, in call order. Tests expect it to stay empty when a run
    // must refuse before removing anything.
    std::vector<std::string> removed;
    // Substring that makes the remover throw. When it is empty, no path fails.
    std::string failing;
    // errno value put into the thrown RemovalError. Uninstall::failureKind turns it into a
    // Failure::Kind, so EACCES on a cache path becomes Kind::permission in the retry test.
    int code = EACCES;
    // Value the remover returns for each removed path. When it is true, the removal test expects
    // every removed path in result.deleted as well as in result.trashed.
    bool permanently = false;
    // The lambda captures this, so the FakeRemover must outlive every run that uses the returned
    // Remover. The failure check comes before recording, so a failing path is neither recorded nor
    // removed from disk.
    Uninstall::Remover get() {
        return [this](const std::string& path) {
            if (!failing.empty() && path.find(failing) != std::string::npos)
                throw Uninstall::RemovalError("POSIX", code, "Permission denied");
            removed.push_back(path);
            fs::remove_all(path);
            return permanently;
        };
    }
};

} // namespace uninstall_tests

using namespace uninstall_tests;

// Expected listing: Alpha, Bare, Mylication and the .Hidden bundle one level down in Tools. Left
// out are .Hidden directly in Applications, C.app two folders down, the com.apple.Safari bundle,
// both symlinked entries, the plain file File.app and the missing folder. The name drops every
// ".app", so "My.application.app" becomes "Mylication". "~/Applications" is read relative to the
// given home.
TEST(UninstallList, FindsBundlesOneOrTwoLevelsDownWithTheirRules) {
    test::CleanupHome home;
    bundle(home, "Applications/Alpha.app",
           {{"CFBundleIdentifier", "com.example.alpha"}, {"CFBundleShortVersionString", "2.1"}});
    bundle(home, "Applications/.Hidden.app", {{"CFBundleIdentifier", "h1"}});
    bundle(home, "Applications/Tools/.Hidden.app", {{"CFBundleIdentifier", "h2"}});
    bundle(home, "Applications/A/B/C.app", {{"CFBundleIdentifier", "deep"}});
    bundle(home, "Applications/Bare.app");
    bundle(home, "Applications/Web.app", {{"CFBundleIdentifier", "com.apple.Safari"}});
    bundle(home, "Applications/My.application.app", {{"CFBundleIdentifier", "my"}});
    bundle(home, "elsewhere/Linked.app", {{"CFBundleIdentifier", "linked"}});
    bundle(home, "elsewhere/group/InGroup.app", {{"CFBundleIdentifier", "grouped"}});
    fs::create_directory_symlink(home / "elsewhere/Linked.app", home / "Applications/Linked.app");
    fs::create_directory_symlink(home / "elsewhere/group", home / "Applications/group");
    home.write("Applications/File.app", "not a folder");
    auto apps = Uninstall::listApps(false, home.home(), {"~/Applications", home / "missing"});
    // ".Hidden" sorts before "Alpha" because '.' comes before 'A' in scalar order.
    EXPECT_EQ(names(apps), (std::vector<std::string>{".Hidden", "Alpha", "Bare", "Mylication"}));
    EXPECT_EQ(apps[0].path, home / "Applications/Tools/.Hidden.app");
    EXPECT_EQ(apps[1].bundleID, "com.example.alpha");
    EXPECT_EQ(apps[1].version, "2.1");
    // Bare.app was made without an Info.plist, so it has no identifier.
    EXPECT_FALSE(apps[2].bundleID);
    EXPECT_FALSE(apps[1].running);
}

// Names compare by scalar value after canonical normalisation, so uppercase sorts before
// lowercase. If raw bytes were compared, the decomposed "E\xCC\x81bc" (first byte 0x45) would come
// before "Big"'s neighbours and before the composed "\xC3\x89aa". After normalisation both start
// with É, and "aa" then sorts before "bc".
TEST(UninstallList, SortsBySizeThenByCanonicalNameCaseSensitively) {
    test::CleanupHome home;
    bundle(home, "Applications/alpha.app");
    bundle(home, "Applications/Zed.app");
    bundle(home, "Applications/E\xCC\x81"
                 "bc.app"); // decomposed É
    bundle(home, "Applications/\xC3\x89"
                 "aa.app"); // composed É
    home.write("Applications/Big.app/Contents/blob", std::string(1 << 20, 'x'));
    auto plain = Uninstall::listApps(false, home.home(), {"~/Applications"});
    EXPECT_EQ(names(plain), (std::vector<std::string>{"Big", "Zed", "alpha",
                                                      "\xC3\x89"
                                                      "aa",
                                                      "E\xCC\x81"
                                                      "bc"}));
    // With true as the first argument sizes are filled in, and Big.app holds a 1 MiB blob (1048576
    // bytes), so it must come first.
    auto sized = Uninstall::listApps(true, home.home(), {"~/Applications"}, 30);
    ASSERT_EQ(sized.front().name, "Big");
    EXPECT_GE(sized.front().bytes.value_or(0), 1 << 20);
}

// The identifier match ignores case and surrounding whitespace, a bare bundle file name matches
// too, and a full path picks one exact copy. An identifier or name shared by two copies finds
// nothing.
TEST(UninstallList, FindsOneProgramByPathIdentifierOrName) {
    std::vector<Uninstall::App> apps{
        {"Xcode", "/opt/Xcode.app", "com.apple.dt.Xcode", {}, {}, {}, false},
        {"Notes", "/opt/Notes.app", "com.x.notes", {}, {}, {}, false},
        {"Notes", "/opt/b/Notes.app", "com.x.notes", {}, {}, {}, false}};
    EXPECT_EQ(Uninstall::findApp(" \tCOM.APPLE.DT.XCODE ", apps)->path, "/opt/Xcode.app");
    EXPECT_EQ(Uninstall::findApp("Xcode.app", apps)->name, "Xcode");
    EXPECT_EQ(Uninstall::findApp("/opt/b/Notes.app", apps)->path, "/opt/b/Notes.app");
    EXPECT_FALSE(Uninstall::findApp("com.x.notes", apps)) << "two copies and equal names";
    EXPECT_FALSE(Uninstall::findApp("nothing", apps));
}

// Expected leftovers, sorted by path: exact-identifier folders, identifier plus a suffix, the
// identifier .plist in .config, and folders named after the bundle file name (Foo) or CFBundleName
// (FooBar). Not expected: a differently-cased plist, "com.example.application" without a dot
// boundary, the agent's own plist, the .cache/Foo symlink and the Library/Containers folder. For
// Go no leftovers are expected, even though .local/share/Go exists.
TEST(UninstallLeftovers, MatchByIdentifierAndNameInTheXdgFolders) {
    test::CleanupHome home;
    auto app = bundle(home, "Applications/Foo.app",
                      {{"CFBundleIdentifier", "com.example.app"}, {"CFBundleName", "FooBar"}});
    bundle(home, "Applications/Agent.app", {{"CFBundleIdentifier", "com.example.app.agent"}});
    bundle(home, "Applications/Go.app", {{"CFBundleIdentifier", "org.go"}});
    home.write(".config/com.example.app.plist");
    home.write(".config/com.example.application.plist");
    home.write(".config/Com.Example.App.plist");
    home.write(".config/com.example.app.agent.plist");
    home.write(".cache/com.example.app/blob", std::string(8192, 'x'));
    home.write(".cache/com.example.app.cache/x");
    home.write(".local/share/Foo/data");
    home.write(".local/state/FooBar/log");
    home.write(".local/share/Go/data");
    home.write("outside/Foo/data");
    fs::create_directories(home / "Library/Containers/com.example.app");
    fs::create_directory_symlink(home / "outside/Foo", home / ".cache/Foo");
    auto apps = Uninstall::listApps(false, home.home(), {"~/Applications"});
    auto foo = *Uninstall::findApp("com.example.app", apps);
    auto found = Uninstall::findLeftovers(foo, apps, true, home.home(), 30);
    EXPECT_EQ(paths(found),
              (std::vector<std::string>{home / ".cache/com.example.app",
                                        home / ".cache/com.example.app.cache",
                                        home / ".config/com.example.app.plist",
                                        home / ".local/share/Foo", home / ".local/state/FooBar"}));
    // The match in .config is labelled with the folder name "Preferences".
    EXPECT_EQ(found[2].folder, "Preferences");
    // byName is false for the match on the bundle file name Foo and true for the match on
    // CFBundleName FooBar.
    EXPECT_FALSE(found[3].byName);
    EXPECT_TRUE(found[4].byName);
    EXPECT_GE(found[0].bytes.value_or(0), 8192);
    auto agent = *Uninstall::findApp("com.example.app.agent", apps);
    // The agent's identifier extends Foo's, but only its own plist is expected. The
    // com.example.app folders stay attributed to Foo.
    EXPECT_EQ(paths(Uninstall::findLeftovers(agent, apps, false, home.home(), 30)),
              std::vector<std::string>{home / ".config/com.example.app.agent.plist"});
    auto go = *Uninstall::findApp("Go", apps);
    EXPECT_TRUE(Uninstall::findLeftovers(go, apps, false, home.home(), 30).empty());
    EXPECT_EQ(app, foo.path);
}

// Both the path with a trailing slash and the Companion bundle are rejected with the same message.
// Nothing reaches the remover and no action log file is written.
TEST(UninstallRemoval, RefusesWhatIsNotAnInstalledProgram) {
    test::CleanupHome home;
    auto foo = bundle(home, "Applications/Foo.app", {{"CFBundleIdentifier", "com.foo"}});
    bundle(home, "Applications/Companion.app", {{"CFBundleIdentifier", "com.qorda.UlmarBrenn"}});
    FakeRemover remover;
    for (const std::string& path : {foo + "/", home / "Applications/Companion.app"}) {
        auto result = Uninstall::run(path, {}, "owner", "", false, home.home(), {"~/Applications"},
                                     true, remover.get(), home / "store");
        EXPECT_EQ(result.errors,
                  std::vector<std::string>{path + ": not an installed app Ulmar Vesko offers"});
        EXPECT_TRUE(result.failures.empty());
    }
    EXPECT_TRUE(remover.removed.empty());
    EXPECT_FALSE(fs::exists(home / "store/actions.jsonl"));
}

// A copy of /bin/sleep runs as the bundle's executable. The 100 ms wait gives the process time to
// exist before the run checks for it. The child is killed and reaped right after the run, before
// any expectation, so it never outlives the test.
TEST(UninstallRemoval, ARunningProgramIsLeftAlone) {
    test::CleanupHome home;
    auto app = bundle(home, "Applications/Run.app", {{"CFBundleIdentifier", "com.run"}});
    fs::create_directories(app + "/Contents/MacOS");
    fs::copy_file("/bin/sleep", app + "/Contents/MacOS/run");
    std::string program = app + "/Contents/MacOS/run";
    char* arguments[] = {program.data(), const_cast<char*>("30"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, arguments, environ), 0);
    usleep(100000);
    FakeRemover remover;
    auto result = Uninstall::run(app, {}, "owner", "", false, home.home(), {"~/Applications"}, true,
                                 remover.get(), home / "store");
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    EXPECT_EQ(result.errors, std::vector<std::string>{"Run is running: quit it first"});
    EXPECT_TRUE(remover.removed.empty());
    EXPECT_FALSE(fs::exists(home / "store/actions.jsonl"));
}

// The leftover list adds a missing path, /etc/passwd and a duplicate of prefs. The test expects
// only paths still found as leftovers to be removed, each once. The two others come back as
// Kind::gone failures, each counted as an error. Nothing was large, so the log detail shows 0 MB.
TEST(UninstallRemoval, RemovesTheProgramAndTheChosenLeftoversStillFound) {
    test::CleanupHome home;
    auto app = bundle(home, "Applications/Foo.app", {{"CFBundleIdentifier", "com.foo"}});
    auto cache = home.write(".cache/com.foo/x");
    auto prefs = home.write(".config/com.foo.plist");
    auto gone = home / ".cache/Foo";
    FakeRemover remover;
    remover.permanently = true;
    auto result = Uninstall::run(
        app, {fs::path(cache).parent_path().string(), prefs, gone, "/etc/passwd", prefs}, "owner",
        "asked by the owner", true, home.home(), {"~/Applications"}, true, remover.get(),
        home / "store");
    EXPECT_EQ(result.trashed, (std::vector<std::string>{app, home / ".cache/com.foo", prefs}));
    EXPECT_EQ(result.deleted, result.trashed);
    ASSERT_EQ(result.failures.size(), 2u);
    for (const auto& failure : result.failures) {
        EXPECT_EQ(failure.kind, Uninstall::Failure::Kind::gone);
        EXPECT_EQ(failure.app, "Foo");
    }
    EXPECT_EQ(result.errors.size(), 2u);
    auto actions = BrennStore::recentActions(BrennStore::Limit{5}, home / "store");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].kind, "uninstall");
    EXPECT_EQ(actions[0].name, "Foo");
    EXPECT_EQ(actions[0].detail,
              "0 MB \u00B7 3 deleted, 0 to the Trash \u00B7 2 error(s) \u00B7 asked by the owner");
}

// When the program bundle itself fails to go, the run stops. The chosen prefs stay on disk, no log
// entry is written, and the error reads "<path>: <message>".
TEST(UninstallRemoval, AProgramThatCannotBeRemovedStopsTheRun) {
    test::CleanupHome home;
    auto app = bundle(home, "Applications/Foo.app", {{"CFBundleIdentifier", "com.foo"}});
    auto prefs = home.write(".config/com.foo.plist");
    FakeRemover remover;
    remover.failing = "Foo.app";
    auto result = Uninstall::run(app, {prefs}, "owner", "", false, home.home(), {"~/Applications"},
                                 true, remover.get(), home / "store");
    EXPECT_TRUE(result.trashed.empty());
    EXPECT_EQ(result.errors, std::vector<std::string>{app + ": Permission denied"});
    EXPECT_TRUE(fs::exists(prefs));
    EXPECT_FALSE(fs::exists(home / "store/actions.jsonl"));
}

// Without a remover, items move into the freedesktop layout: contents under Trash/files and a
// .trashinfo record under Trash/info. The second run passes true in fifth position and expects
// Bar.app deleted, with nothing in the Trash.
TEST(UninstallRemoval, WithoutARemoverProgramsGoToTheFreedesktopTrash) {
    test::CleanupHome home;
    auto app = bundle(home, "Applications/Foo.app", {{"CFBundleIdentifier", "com.foo"}});
    auto cache = home.write(".cache/com.foo/x");
    auto result = Uninstall::run(app, {home / ".cache/com.foo"}, "owner", "", false, home.home(),
                                 {"~/Applications"}, false, nullptr, home / "store");
    EXPECT_EQ(result.trashed.size(), 2u);
    EXPECT_TRUE(result.deleted.empty());
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/Foo.app/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/files/com.foo/x"));
    EXPECT_TRUE(fs::exists(home / ".local/share/Trash/info/com.foo.trashinfo"));

    auto again = bundle(home, "Applications/Bar.app", {{"CFBundleIdentifier", "com.bar"}});
    auto deleted = Uninstall::run(again, {}, "owner", "", true, home.home(), {"~/Applications"},
                                  false, nullptr, home / "store");
    EXPECT_EQ(deleted.deleted, std::vector<std::string>{again});
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/files/Bar.app"));
    EXPECT_FALSE(fs::exists(home / ".local/share/Trash/info/Bar.app.trashinfo"));
}

// EPERM or EACCES under Library/Containers or Library/Group Containers counts as protected_, and
// EPERM elsewhere counts as permission. A non-POSIX domain or EBUSY gives other.
TEST(UninstallRemoval, ClassifiesFailuresAndWritesSizes) {
    Uninstall::RemovalError eperm("POSIX", EPERM, "Operation not permitted");
    Uninstall::RemovalError eacces("POSIX", EACCES, "Permission denied");
    Uninstall::RemovalError bundle("UlmarBrenn", 1, "Permission denied");
    Uninstall::RemovalError busy("POSIX", EBUSY, "Device or resource busy");
    using K = Uninstall::Failure::Kind;
    EXPECT_EQ(Uninstall::failureKind(eperm, "/home/a/Library/Containers/x"), K::protected_);
    EXPECT_EQ(Uninstall::failureKind(eperm, "/home/a/.cache/x"), K::permission);
    EXPECT_EQ(Uninstall::failureKind(eacces, "/home/a/Library/Group Containers/g"), K::protected_);
    EXPECT_EQ(Uninstall::failureKind(bundle, "/opt/Foo.app"), K::other);
    EXPECT_EQ(Uninstall::failureKind(busy, "/home/a/.cache/x"), K::other);
    // Sizes use binary units and drop the fraction: 1073741823 bytes is 1023.99 MiB and shows as
    // "1023 MB", while exactly 1 GiB shows "1.0 GB".
    EXPECT_EQ(Uninstall::sizeText(1073741823), "1023 MB");
    EXPECT_EQ(Uninstall::sizeText(1073741824), "1.0 GB");
}

// Only failures worth retrying are saved. gone and refused ones are dropped, and when nothing is
// left no file is created. Of the second batch only the permission failure whose path still exists
// survives. A damaged JSON file reads back as an empty list.
TEST(UninstallRetry, KeepsOnlyFailuresWorthRetrying) {
    test::CleanupHome home;
    auto store = home / "store";
    auto present = home.write(".cache/com.foo/x");
    using K = Uninstall::Failure::Kind;
    Uninstall::saveLeftoverFailures({{"/a", "r", K::gone, "A"}, {"/b", "r", K::refused, "A"}},
                                    store);
    EXPECT_FALSE(fs::exists(Uninstall::leftoverFailuresFile(store)));
    EXPECT_TRUE(Uninstall::readLeftoverFailures(store).empty());
    Uninstall::saveLeftoverFailures({{present, "denied", K::permission, "Foo"},
                                     {home / ".cache/vanished", "denied", K::other, "Foo"},
                                     {"/c", "r", K::gone, "Foo"}},
                                    store);
    auto kept = Uninstall::readLeftoverFailures(store);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].path, present);
    EXPECT_TRUE(Uninstall::isReadyToRetry(kept[0]));
    home.write("store/uninstall-leftovers.json", "{damaged");
    EXPECT_TRUE(Uninstall::readLeftoverFailures(store).empty());
}

// A protected container counts as ready only when its Data folder can be listed. isReadyToRetry
// runs in a child process; when running as root the child drops to uid and gid 65534, because root
// could list a mode-0 folder anyway. It returns 2 if the drop fails.
TEST(UninstallRetry, AProtectedContainerIsReadyOnceItsDataCanBeListed) {
    test::CleanupHome home;
    auto container = home / "Library/Containers/x";
    fs::create_directories(container + "/Data/inner");
    // The temp folder is opened to all so the dropped child can reach the home inside it.
    fs::permissions(home.tmp().path(), fs::perms::all, fs::perm_options::add);
    chmod((container + "/Data").c_str(), 0);
    Uninstall::Failure failure{container, "denied", Uninstall::Failure::Kind::protected_, "X"};
    auto readyAs = [&](bool dropped) {
        return test::runInChild([&] {
            if (dropped && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
            return Uninstall::isReadyToRetry(failure) ? 1 : 0;
        });
    };
    // As root, the folders go to 65534 so the dropped child owns them. Otherwise chown fails on
    // the first folder and the loop stops, since the folders already belong to the running user.
    for (const std::string& folder : {home.home(), home / "Library", home / "Library/Containers",
                                      container, container + "/Data"})
        if (chown(folder.c_str(), 65534, 65534) != 0) break; // not root: this user's own folders
    EXPECT_EQ(readyAs(true), 0);
    chmod((container + "/Data").c_str(), 0700);
    EXPECT_EQ(readyAs(true), 1);
    Uninstall::Failure other{container, "x", Uninstall::Failure::Kind::other, "X"};
    // A failure of Kind::other is ready without any check on the folder.
    EXPECT_TRUE(Uninstall::isReadyToRetry(other));
}

// Retry refuses a path containing "..", a file outside the home, and a bundle too deep to be
// listed. A path that no longer exists is skipped without an error. The one log entry names every
// app in the batch, sorted and joined with ", ".
TEST(UninstallRetry, RetriesListedProgramsAndLeftoversAndRefusesTheRest) {
    test::CleanupHome home;
    auto store = home / "store";
    auto app = bundle(home, "Applications/Foo.app", {{"CFBundleIdentifier", "com.foo"}});
    auto leftover = home.write(".cache/com.bar/x");
    auto outside = home.tmp().write("x", "x").string();
    auto dotted = home / "Applications/../Applications/Foo.app";
    auto unlisted = bundle(home, "Applications/A/B/Deep.app", {{"CFBundleIdentifier", "d"}});
    using K = Uninstall::Failure::Kind;
    FakeRemover remover;
    auto result =
        Uninstall::retry({{dotted, "r", K::other, "Foo"},
                          {app, "r", K::other, "Foo"},
                          {fs::path(leftover).parent_path().string(), "r", K::other, "Bar"},
                          {outside, "r", K::other, "Bar"},
                          {unlisted, "r", K::other, "Deep"},
                          {home / "gone", "r", K::other, "Gone"}},
                         false, home.home(), true, remover.get(), store);
    EXPECT_EQ(result.trashed, (std::vector<std::string>{app, home / ".cache/com.bar"}));
    EXPECT_EQ(result.errors, (std::vector<std::string>{dotted + ": refused", outside + ": refused",
                                                       unlisted + ": refused"}));
    ASSERT_EQ(result.failures.size(), 3u);
    EXPECT_EQ(result.failures[0].reason, "refused (outside home or a link)");
    EXPECT_EQ(result.failures[0].kind, K::refused);
    auto actions = BrennStore::recentActions(BrennStore::Limit{5}, store);
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].name, "Bar, Deep, Foo, Gone");
    EXPECT_EQ(actions[0].actor, "owner");
    EXPECT_EQ(actions[0].detail,
              "0 MB \u00B7 2 item(s) to the Trash \u00B7 retry \u00B7 3 error(s)");

    // The second retry fails on its only item, with EACCES mapped to Kind::permission. Nothing is
    // removed, so no second log entry is written and the count stays at 1.
    auto failing = home.write(".cache/com.baz/x");
    remover.failing = "com.baz";
    auto none = Uninstall::retry({{fs::path(failing).parent_path().string(), "r", K::other, "Baz"}},
                                 false, home.home(), true, remover.get(), store);
    EXPECT_TRUE(none.trashed.empty());
    EXPECT_EQ(none.failures.at(0).kind, K::permission);
    EXPECT_EQ(BrennStore::recentActions(BrennStore::Limit{5}, store).size(), 1u);
}
