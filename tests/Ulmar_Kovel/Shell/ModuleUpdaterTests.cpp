/*
 * Tests for the self-updater owned by the runtime, driven through the fixture's check, download
 * and swap steps. Checks run on the background executor and post their result to the main one, so
 * most tests call settle() to drain both before asserting. check(true) is the quiet form whose
 * failures leave no error text, check(false) the requested one that shows them. The tests cover
 * the stamped once-a-day schedule, one check at a time, install path rules, error texts and a
 * result that arrives after the runtime is gone.
 */
#include "Shell/RuntimeFixture.h"

using namespace ulmar;

namespace {

struct ModuleUpdaterTest : test::RuntimeFixture {
    // Reaches the updater through the fixture's runtime, so make() must be called first.
    ModuleUpdater& updater() { return runtime->updater(); }
    /// A requested check that finds the newer release.
    void findNewer();
    // Stores the attempt stamp as seconds since 2001 in a plist date, the form the updater reads
    // back.
    void checkedAt(Date date) {
        standard.set("updatesCheckedAt", platform::PlistDate{date.secondsSince2001()});
    }
};

// A release whose version 1.5 is above the fixture bundle's 1.4, with a 64-character digest
// string.
const ModuleUpdater::Release newer{"1.5", "9", "https://updates.qorda.com/kovel.dmg",
                                   std::string(64, 'a')};

void ModuleUpdaterTest::findNewer() {
    feed = newer;
    updater().check(false);
    settle();
}

} // namespace

// With no stamp stored, the first launch is due at once: the check starts during the launch and
// stamps the current clock time before it finishes.
TEST_F(ModuleUpdaterTest, AFirstLaunchChecksQuietlyAtOnceAndStampsTheAttempt) {
    make().applicationDidFinishLaunching();
    EXPECT_TRUE(updater().autoCheck());
    EXPECT_TRUE(updater().checking());
    EXPECT_EQ(standard.date("updatesCheckedAt"),
              platform::PlistDate{clock.now().secondsSince2001()});
    settle();
    EXPECT_EQ(checks, 1);
    EXPECT_FALSE(updater().checking());
    // The feed is empty, so the finished check reports up to date with nothing available.
    EXPECT_TRUE(updater().upToDate());
    EXPECT_FALSE(updater().available());
}

TEST_F(ModuleUpdaterTest, TheAutomaticCheckIsDueOnlyMoreThanADayAfterTheLastAttempt) {
    // A stamp exactly one day old is not due, since the rule needs strictly more than 86400
    // seconds.
    checkedAt(clock.now() - 86400);
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    settle();
    EXPECT_EQ(checks, 0); // exactly a day: not yet

    // The clock gives the time the due test compares, and the main executor fires the six-hourly
    // timer; both must move for the check to run.
    clock.advance(0.001);
    main.advance(21600); // the six-hourly timer
    settle();
    EXPECT_EQ(checks, 1);

    // The earlier attempt was stamped when it started, so six hours on nothing is due again.
    clock.advance(21600); // the attempt was stamped: six hours later nothing is due
    main.advance(21600);
    settle();
    EXPECT_EQ(checks, 1);
}

TEST_F(ModuleUpdaterTest, AutoOffStopsTheAutomaticChecksButNotTheButton) {
    standard.set("autoCheckUpdates", false);
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    main.advance(21600);
    settle();
    EXPECT_EQ(checks, 0);
    EXPECT_FALSE(updater().autoCheck());

    // A requested check ignores the automatic setting.
    updater().check(false);
    settle();
    EXPECT_EQ(checks, 1);

    updater().setAutoCheck(true);
    // The switch is stored at once as a Boolean preference.
    EXPECT_EQ(standard.boolean("autoCheckUpdates"), true);
}

TEST_F(ModuleUpdaterTest, OneCheckAtATimeAndANewerReleaseIsOffered) {
    make();
    feed = newer;
    updater().check(false);
    // The first check is still queued on the background executor, so this second call starts
    // nothing.
    updater().check(false); // while one runs: nothing
    settle();
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(updater().available(), newer);
    EXPECT_FALSE(updater().upToDate());
}

TEST_F(ModuleUpdaterTest, FailuresShowOnlyForRequestedChecksAndKeepWhatWasFound) {
    make();
    findNewer();

    checkFailure = "The network connection was lost.";
    // A quiet check that fails shows no error and keeps the release found earlier.
    updater().check(true);
    settle();
    EXPECT_FALSE(updater().error());
    EXPECT_EQ(updater().available(), newer);

    // A requested check that fails shows the prefixed reason, still keeps the release and ends
    // checking.
    updater().check(false);
    settle();
    ASSERT_TRUE(updater().error());
    EXPECT_EQ(*updater().error(),
              "Не удалось проверить обновления: The network connection was lost.");
    EXPECT_EQ(updater().available(), newer);
    EXPECT_FALSE(updater().checking());

    checkFailure.clear();
    updater().check(true); // a new attempt clears the text
    // The text is cleared when the attempt starts, before anything settles.
    EXPECT_FALSE(updater().error());
}

TEST_F(ModuleUpdaterTest, InstallSwapsTheInstalledCopyAndQuits) {
    // The bundle lies inside the second program folder the fixture passes.
    bundle.path = temp / "home/Applications/Ulmar Kovel.app"; // the home folder's Applications
    make();
    findNewer();
    updater().install();
    // install is busy at once, before the download runs.
    EXPECT_TRUE(updater().busy());
    updater().install(); // while busy: nothing
    main.advance(86400 * 2);
    clock.advance(86400 * 2);
    // Two days have passed on both timers, yet the count stays at one, so no automatic check runs
    // while installing.
    updater().checkIfDue(); // no automatic check while installing
    EXPECT_EQ(checks, 1);
    settle();
    ASSERT_EQ(swaps.size(), 1u);
    // The swap receives the installed path, the downloaded copy, the fixture pid 4242, relaunch on
    // and the bundle identifier.
    EXPECT_EQ(swaps[0], bundle.path.string() + " <- " + (temp / "new-1.5").string() +
                            " 4242 relaunch com.qorda.UlmarKovel");
    EXPECT_EQ(terminated, 1);
}

TEST_F(ModuleUpdaterTest, InstallRefusesACopyOutsideTheProgramFolders) {
    for (std::string path :
         {"/home/someone/Downloads/Ulmar Kovel.app", "/ApplicationsX/Ulmar", "/Applications"}) {
        bundle.path = path;
        // A new runtime per path, so no busy state or error carries over between rounds.
        make();
        findNewer();
        // The path is refused synchronously: no busy state and the error is set before anything
        // settles.
        updater().install();
        EXPECT_FALSE(updater().busy()) << path;
        ASSERT_TRUE(updater().error()) << path;
        EXPECT_EQ(*updater().error(), "Эта копия запущена не из папки «Программы»: обновить можно "
                                      "только установленную.");
        settle();
        EXPECT_TRUE(swaps.empty());
    }
}

TEST_F(ModuleUpdaterTest, AFailedDownloadOrSwapKeepsTheProgramRunningWithTheReason) {
    make();
    findNewer();

    // A download failure is reported with its reason and leaves the offer in place.
    downloadFailure = "SHA-256 does not match version.json";
    updater().install();
    settle();
    EXPECT_FALSE(updater().busy());
    EXPECT_EQ(updater().error(), "Обновление не установлено: SHA-256 does not match version.json");
    EXPECT_EQ(updater().available(), newer); // the user can try again

    downloadFailure.clear();
    swapFailure = "/Applications is not writable";
    updater().install();
    // Starting an install clears the previous error at once.
    EXPECT_FALSE(updater().error());
    settle();
    EXPECT_FALSE(updater().busy());
    EXPECT_EQ(updater().error(), "Обновление не установлено: /Applications is not writable");
    // A failed swap never reaches terminate, so the program keeps running.
    EXPECT_EQ(terminated, 0);
}

TEST_F(ModuleUpdaterTest, AResultArrivingAfterTheUpdaterIsGoneIsDropped) {
    make();
    updater().check(false);
    // The check has run on the background executor and its result is now queued on the main one.
    background.runUntilIdle();
    // Destroying the runtime destroys the updater before its queued result runs; draining the main
    // queue must then end without a crash.
    runtime.reset();
    EXPECT_NO_FATAL_FAILURE(main.runUntilIdle());
}
