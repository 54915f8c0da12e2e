/*
 * Tests the rename from the former bundle name to the current one. target returns the new path
 * only in these cases: the path has the exact former name, its parent is one of the allowed
 * folders and is writable, and nothing exists at the new name, not even a dangling link. relaunch
 * starts a shell script that moves the bundle, repoints a command-line link that pointed into the
 * old bundle, and opens the result. The script tests run under a real /bin/sh with a fake open
 * first on PATH that writes its argument to a file.
 */
#include "BrennCore/Updates/Rename.h"

#include "Support/TempFolder.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace ulmar::Rename {
namespace {

namespace fs = std::filesystem;

TEST(Rename, TargetOnlyForTheFormerNameInAnAllowedWritableFolder) {
    test::TempFolder folder;
    auto apps = folder / "Applications";
    fs::create_directories(apps / "Ulmar Brenn.app");
    fs::create_directories(apps / "ulmar brenn.app");
    fs::create_directories(folder / "other" / "Ulmar Brenn.app");
    // A match with any one of the allowed folders is enough; the others are ignored.
    EXPECT_EQ(target(apps / "Ulmar Brenn.app", {folder / "x", apps}), apps / "Ulmar Vesko.app");
    // Trailing slashes on the bundle and on the allowed folder still give the same target.
    EXPECT_EQ(target((apps / "Ulmar Brenn.app").string() + "/", {apps.string() + "/"}),
              apps / "Ulmar Vesko.app");
    // The name comparison is case-sensitive, even though a bundle with the lower-case spelling
    // exists.
    EXPECT_FALSE(target(apps / "ulmar brenn.app", {apps}));
    EXPECT_FALSE(target(apps / "Ulmar Vesko.app", {apps}));
    EXPECT_FALSE(target(folder / "other" / "Ulmar Brenn.app", {apps}));
    EXPECT_FALSE(target(folder / "gone" / "Ulmar Brenn.app", {folder / "gone"})); // not writable
    // A relative path is refused even when "." is allowed.
    EXPECT_FALSE(target("Ulmar Brenn.app", {"."}));

    fs::create_directories(apps / "Ulmar Vesko.app");
    EXPECT_FALSE(target(apps / "Ulmar Brenn.app", {apps}));
    fs::remove(apps / "Ulmar Vesko.app");
    // A dangling link at the new name blocks the rename just as a real bundle does.
    fs::create_symlink(folder / "nowhere", apps / "Ulmar Vesko.app");
    EXPECT_FALSE(target(apps / "Ulmar Brenn.app", {apps}));
}

/// The rename script runs for real under /bin/sh, with a fake `open` first on its PATH.
struct RenameScript : ::testing::Test {
    test::TempFolder folder;
    SelfUpdate::Environment environment;
    fs::path apps, from, to, link;
    // Pid of a process that has already ended, so the script's wait for the old program finishes
    // at once.
    pid_t gone = 0;

    void SetUp() override {
        // Written aside and renamed: the test reads the file as soon as it exists.
        auto open = folder.write("bin/open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$OPENED.part\" && "
                                             "mv \"$OPENED.part\" \"$OPENED\"\n");
        // The fake open must be executable to be found on PATH.
        fs::permissions(open, fs::perms::owner_all);
        environment.toolEnvironment = {{"PATH", (folder / "bin").string() + ":/usr/bin:/bin"},
                                       {"OPENED", (folder / "opened").string()}};
        apps = folder / "Applications";
        from = apps / "Ulmar Brenn.app";
        to = apps / "Ulmar Vesko.app";
        // The link sits outside the bundle, like a command-line tool's link in a home bin folder.
        link = folder / "home/.local/bin/ulmbrenn";
        folder.write("Applications/Ulmar Brenn.app/Contents/MacOS/ulmbrenn", "tool");
        fs::create_directories(link.parent_path());
        // runBounded runs /bin/true to completion and returns its pid, which is no longer alive.
        gone = platform::runBounded("/bin/true", {}, 10).pid;
    }
    // Polls up to 500 times 20 ms, that is 10 seconds, for the fake open's record, then reads it.
    std::string opened() {
        for (int i = 0; i < 500 && !fs::exists(folder / "opened"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return test::readText(folder / "opened");
    }
};

TEST_F(RenameScript, MovesAndRepointsTheLinkThatPointedIntoTheOldBundle) {
    fs::create_symlink(from / "Contents/MacOS/ulmbrenn", link);
    relaunch(from, to, gone, link, true, environment);
    EXPECT_EQ(opened(), to.string());
    EXPECT_FALSE(fs::exists(from));
    EXPECT_EQ(test::readText(to / "Contents/MacOS/ulmbrenn"), "tool");
    EXPECT_EQ(fs::read_symlink(link), to / "Contents/MacOS/ulmbrenn");
}

TEST_F(RenameScript, LeavesALinkToAnotherCopyAlone) {
    // A link to a copy outside the old bundle stays as it was.
    fs::create_symlink("/usr/local/bin/ulmbrenn", link);
    relaunch(from, to, gone, link, true, environment);
    EXPECT_EQ(opened(), to.string());
    EXPECT_EQ(fs::read_symlink(link), "/usr/local/bin/ulmbrenn");
}

TEST_F(RenameScript, ATargetThatAppearedMeanwhileStopsTheMove) {
    // The new name already exists when the script runs. It reopens the old path and leaves both
    // bundles as they were.
    folder.write("Applications/Ulmar Vesko.app/marker", "other copy");
    relaunch(from, to, gone, link, true, environment);
    EXPECT_EQ(opened(), from.string());
    EXPECT_TRUE(fs::exists(from));
    EXPECT_EQ(test::readText(to / "marker"), "other copy");
}

TEST_F(RenameScript, WithoutRelaunchRenamesButOpensNothing) {
    fs::create_symlink(from / "Contents/MacOS/ulmbrenn", link);
    relaunch(from, to, gone, link, false, environment);
    // Nothing is opened here, so the test polls the link itself, for up to 10 seconds, to know
    // that the script has finished.
    for (int i = 0; i < 500 && fs::read_symlink(link) != to / "Contents/MacOS/ulmbrenn"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(to));
    EXPECT_EQ(fs::read_symlink(link), to / "Contents/MacOS/ulmbrenn");
    EXPECT_FALSE(fs::exists(folder / "opened"));
}

TEST_F(RenameScript, AShellThatCannotStartIsTheCallersError) {
    // A shell path that does not exist makes relaunch throw std::system_error to its caller.
    environment.shell = (folder / "no-shell").string();
    EXPECT_THROW(relaunch(from, to, gone, link, true, environment), std::system_error);
}

} // namespace
} // namespace ulmar::Rename
