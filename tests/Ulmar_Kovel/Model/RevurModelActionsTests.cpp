/*
 * Drives RevurModel through its user actions with every platform service faked: keep-awake plans,
 * the timer, microphone muting, sound devices, the player, shortcuts, stopping ports and the
 * shelf. Background jobs are held by HeldExecutor, so a test decides when, and in which order,
 * each one runs; their results hop to the manual main executor and apply only when it runs. Time
 * moves only when the clock and the main executor advance together, which tick does before calling
 * refresh and settling. The fixture counts reads of the vpn, queue and battery probes, so a test
 * can tell whether a check ran and whether its answer was applied.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

#include "Platform/Fakes/FakeAudioSystem.h"
#include "Platform/Fakes/FakeCalendarStore.h"
#include "Platform/Fakes/FakeDesktop.h"
#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Platform/Fakes/FakePowerAssertions.h"
#include "Platform/Fakes/FakeSleepWatch.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ulmar {
namespace {

namespace fs = std::filesystem;
using Mode = KeepAwake::Mode;
using platform::FakeAudioSystem;

/// Background work held until the test runs it, so results can arrive in any order.
class HeldExecutor final : public Executor {
public:
    // Tests read the delay of a posted job here and pick jobs by their index.
    std::vector<std::pair<double, Work>> work; ///< delay and work, in posting order

    // Immediate work is recorded with a delay of 0, next to delayed work, in a single list.
    void post(Work w) override { work.emplace_back(0, std::move(w)); }
    void postAfter(double seconds, Work w) override { work.emplace_back(seconds, std::move(w)); }
    // The job is moved out and erased before it runs, so work it posts is appended safely; every
    // later index shifts down by one.
    void run(std::size_t index) {
        auto w = std::move(work.at(index).second);
        work.erase(work.begin() + static_cast<std::ptrdiff_t>(index));
        w();
    }
    // Always takes the front job, so work posted while jobs run is also drained before this
    // returns.
    void runAll() {
        while (!work.empty())
            run(0);
    }
};

/// Hands out images of fixed sizes; writes nothing.
class FakeImages final : public Shelf::ImageWork {
public:
    // Used as both width and height of every image the model asks about.
    int side = 800;
    std::optional<Info> info(const fs::path&) override { return Info{side, side, 72, true}; }
    std::optional<int> writePDF(const fs::path&, const std::vector<Page>&) override {
        return std::nullopt;
    }
    // No scaled image is ever written, so the fake produces no output files.
    bool writeScaled(const fs::path&, const fs::path&, int, double) override { return false; }
};

struct ModelTest : ::testing::Test {
    test::TempFolder temp;
    // Starts at a fixed moment; tests advance it together with `main`.
    ManualClock clock{Date{1'800'000'000}};
    ManualExecutor main;
    HeldExecutor background;
    platform::Defaults defaults{"com.qorda.UlmarKovel", temp / "prefs"};
    RevurSettings settings{defaults, {}};
    platform::FakeWorkspace workspace;
    // Every companion lookup finds nothing, so no companion data enters the state.
    CompanionLookup companion{
        {workspace, [] { return std::vector<fs::path>{}; },
         [](const SelfUpdate::Product&, const std::vector<fs::path>&)
             -> std::optional<CompanionLookup::Installed> { return {}; },
         [](const fs::path&) -> std::optional<CompanionLookup::ModuleRequests> { return {}; },
         [](const SelfUpdate::Product&, const std::string&,
            const std::string&) -> std::optional<CompanionLookup::Release> { return {}; },
         [](pid_t) -> std::optional<fs::path> { return {}; }}};
    platform::FakeCalendarStore::State calendarState;
    RevurCalendar calendar{
        [this] { return std::make_unique<platform::FakeCalendarStore>(calendarState); }, main,
        "/nonexistent-etc"};
    FakeAudioSystem audio;
    platform::FakeKeyboard keyboard;
    platform::FakeMediaPlayers players;
    platform::FakeSystemSounds sounds;
    // The shortcuts tool is looked up at `temp / "shortcuts"`, where shortcut tests write a script
    // or remove it.
    RevurSystem system{{audio, keyboard, players, workspace, sounds, temp / "store",
                        "com.qorda.UlmarKovel", (temp / "shortcuts").string(), "/glass.wav"}};
    platform::FakeNotificationCenter center;
    platform::FakeSleepWatch sleepWatch;
    platform::FakePowerAssertions power;
    FakeImages images;
    // Probe answers the tests flip between ticks; the counters below record how often each one was
    // read.
    bool battery = false;
    bool vpn = false;
    bool queue = false;
    int vpnReads = 0, queueReads = 0, batteryReads = 0;
    // Ports the model asked to stop, in order.
    std::vector<ListeningPort> stopped;
    // Held by pointer so the destructor can destroy the model before draining the executors.
    std::unique_ptr<RevurModel> model;

    ModelTest() {
        // Only the shelf block is shown, so a tick reads the system line only after a test turns
        // that block on.
        settings.setBlocks({RevurBlock::shelf});
        RevurActionServices actions;
        actions.power = &power;
        // The comma expression counts the read and then returns the current answer.
        actions.vpnUp = [this] { return ++vpnReads, vpn; };
        actions.queueBusy = [this](Date) { return ++queueReads, queue; };
        actions.stopPort = [this](const ListeningPort& port) { stopped.push_back(port); };
        actions.images = &images;
        actions.shortcutLimit = 1; // real time: the Shortcut runs as a process
        model = std::make_unique<RevurModel>(RevurModel::Services{
            .clock = clock,
            .main = main,
            .background = background,
            .defaults = defaults,
            .settings = settings,
            .companion = companion,
            .calendar = calendar,
            .system = system,
            .center = center,
            .sleep = sleepWatch,
            .dataFolder = temp / "store",
            .transcripts = temp / "projects",
            .quota = {},
            .onBattery = [this] { return ++batteryReads, battery; },
            .updaterAuto = {},
            .sendCommandIfRunning = {},
            .herdrTemplates = {},
            .hookExecutable = {},
            .claudeSettings = temp / "claude.json",
            .watchKeyboard = {},
            .permissionAsks = temp / "asks",
            .language = "en",
        });
        model->setActionServices(std::move(actions));
    }
    // The model goes first, so any jobs still held run only after it is gone, and nothing is left
    // queued when the fakes are destroyed.
    ~ModelTest() override {
        model.reset();
        background.runAll();
        main.runUntilIdle();
    }

    const RevurState& state() const { return model->state(); }
    /// Lets every background task and its hop back to the main thread run.
    void settle() {
        background.runAll();
        main.runUntilIdle();
    }
    /// One tick of the refresh cycle, `seconds` later.
    void tick(double seconds = 10) {
        clock.advance(seconds);
        main.advance(seconds);
        model->refresh(false);
        settle();
    }
    // Creates a real one-byte file and returns its path, for tests that need a file to exist.
    fs::path file(const std::string& name) { return temp.write(name, "x"); }
};

// Keep-awake.

TEST_F(ModelTest, TimedPlanHoldsOnMainsUntilItsEnd) {
    // Choosing a timed plan takes the lock at once, without waiting for a tick.
    model->chooseAwake(Mode::hour);
    EXPECT_TRUE(state().holding);
    EXPECT_EQ(power.held(), 1);
    EXPECT_EQ(power.lastWho + ": " + power.lastWhy, "Ulmar Kovel: keep awake");

    // Repeated hold verdicts never take a second lock.
    tick();
    tick();
    // `created` counts every lock ever taken, so it staying at 1 shows the later hold verdicts
    // reused the first lock.
    EXPECT_EQ(power.created, 1);

    // Unplugged: released at the next tick, the plan stays; plugged in again: held again.
    battery = true;
    // On battery the lock is released at the next tick, but the plan is kept.
    tick();
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(power.held(), 0);
    EXPECT_EQ(state().awake.mode, Mode::hour);
    battery = false;
    tick();
    EXPECT_TRUE(state().holding);
    EXPECT_EQ(power.created, 2);

    // One tick after the hour the plan is over.
    tick(3600);
    EXPECT_EQ(state().awake, KeepAwake::Plan{});
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(power.held(), 0);
}

TEST_F(ModelTest, OffReleasesAtOnceAndARefusedLockIsAskedAgain) {
    // A refused lock leaves the plan on but not holding; the next tick asks for the lock again.
    power.refuse = true;
    model->chooseAwake(Mode::minutes30);
    EXPECT_FALSE(state().holding);
    power.refuse = false;
    tick();
    EXPECT_TRUE(state().holding);
    // Off releases straight away, without waiting for a tick.
    model->chooseAwake(Mode::off);
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(power.held(), 0);
}

TEST_F(ModelTest, QueuePlanFollowsTheQueueAtEachTick) {
    // The queue plan is decided by asking the queue probe at each tick; the vpn probe is never
    // read for it.
    model->chooseAwake(Mode::queue);
    settle();
    EXPECT_FALSE(state().holding);
    queue = true;
    tick();
    EXPECT_TRUE(state().holding);
    queue = false;
    tick();
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(state().awake.mode, Mode::queue);
    EXPECT_EQ(vpnReads, 0);
}

TEST_F(ModelTest, VpnPlanWithoutTunnelHoldsNothing) {
    // The tunnel check runs in the background; with no tunnel, nothing is held, but the plan stays
    // until a later tick finds the tunnel.
    model->chooseAwake(Mode::vpn);
    settle();
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(state().awake.mode, Mode::vpn);
    vpn = true;
    tick();
    EXPECT_TRUE(state().holding);
}

TEST_F(ModelTest, AnAnswerForAPlanSinceChangedIsDropped) {
    vpn = true;
    queue = true;
    model->chooseAwake(Mode::vpn);
    // Choosing the vpn plan posts exactly one background check.
    ASSERT_EQ(background.work.size(), 1u);
    // A check runs, so the queue plan waits for the next tick.
    model->chooseAwake(Mode::queue);
    // While that check is still held, the new choice posts no job of its own.
    EXPECT_EQ(background.work.size(), 1u);
    const int reads = batteryReads;
    settle();
    // The check did read the vpn probe, but the battery was never read afterwards, which shows its
    // answer was thrown away because the plan had changed.
    EXPECT_EQ(vpnReads, 1);
    EXPECT_EQ(batteryReads, reads); // the answer was not applied
    EXPECT_FALSE(state().holding);
    EXPECT_EQ(state().awake.mode, Mode::queue);
    // The queue plan is first checked at this tick, one queue read, and then holds.
    tick();
    EXPECT_EQ(queueReads, 1);
    EXPECT_TRUE(state().holding);
}

// The timer.

TEST_F(ModelTest, ANewTimerReplacesTheRunningOneAndItsEnd) {
    // A plain timer of 1 minute ends after 61 s, when the main executor runs its delayed end.
    model->startTimer(RevurTimer::Kind::plain, 1);
    clock.advance(61);
    main.advance(61);
    ASSERT_TRUE(state().timerDone);
    EXPECT_FALSE(state().timer);

    // Starting a new timer clears the previous finished one.
    model->startTimer(RevurTimer::Kind::focus, 5);
    EXPECT_FALSE(state().timerDone);
    // Replaces the 5-minute timer; at 301 s that timer's delayed end fires but leaves the rest
    // timer running.
    model->startTimer(RevurTimer::Kind::rest, 10);
    // The replaced timer's end passes without effect.
    clock.advance(301);
    main.advance(301);
    ASSERT_TRUE(state().timer);
    EXPECT_EQ(state().timer->kind, RevurTimer::Kind::rest);
    // After 601 s in total, the 10-minute rest timer ends.
    clock.advance(300);
    main.advance(300);
    EXPECT_FALSE(state().timer);
    ASSERT_TRUE(state().timerDone);
    EXPECT_EQ(state().timerDone->kind, RevurTimer::Kind::rest);
    // One sound for the plain end and one for the rest end; the replaced timer played none.
    EXPECT_EQ(sounds.played.size(), 2u); // the timer sound is on by default
}

// Microphones, devices and the player.

TEST_F(ModelTest, UnmutingReturnsOnlyWhatThisPanelMuted) {
    for (std::uint32_t id : {1u, 2u, 3u}) {
        FakeAudioSystem::Device mic;
        mic.name = "Mic " + std::to_string(id);
        mic.inputChannels = 1;
        mic.hasMute = true;
        mic.running = true;
        audio.add(id, mic);
    }
    // Writes to the third microphone's mute fail, so muting it does not take.
    audio.table[3].muteWriteFails = true;
    model->setMicrophonesMuted({1, 2, 3}, true);
    settle();
    // A microphone whose mute cannot be set is not the panel's.
    EXPECT_EQ(model->bookkeeping().mutedHere, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(state().capture.muted, (std::vector<std::uint32_t>{1, 2}));

    // Another program mutes the third one, and the system line reads it; unmuting leaves it
    // alone.
    audio.table[3].muteWriteFails = false;
    audio.table[3].muted = true;
    // Showing the system block makes each tick read mute states from the system.
    settings.setBlocks({RevurBlock::system});
    tick();
    ASSERT_EQ(state().capture.muted, (std::vector<std::uint32_t>{1, 2, 3}));
    audio.muteWrites.clear();
    // Unmuting writes only to the microphones this panel muted, and clears that bookkeeping.
    model->muteMicrophones(false);
    settle();
    EXPECT_EQ(audio.muteWrites,
              (std::vector<std::pair<std::uint32_t, bool>>{{1, false}, {2, false}}));
    EXPECT_EQ(state().capture.muted, (std::vector<std::uint32_t>{3}));
    EXPECT_TRUE(model->bookkeeping().mutedHere.empty());

    // With nothing muted here, unmuting unmutes what the system reports muted.
    audio.muteWrites.clear();
    // With the bookkeeping empty, unmuting falls back to every microphone the system reports as
    // muted.
    model->muteMicrophones(false);
    settle();
    EXPECT_EQ(audio.muteWrites, (std::vector<std::pair<std::uint32_t, bool>>{{3, false}}));
    EXPECT_TRUE(state().capture.muted.empty());
}

TEST_F(ModelTest, MuteResultsArriveInEitherOrderAndTheLaterStays) {
    FakeAudioSystem::Device mic;
    mic.name = "Mic";
    mic.inputChannels = 1;
    mic.hasMute = true;
    mic.running = true;
    audio.add(1, mic);
    // Mute and unmute are posted as two background jobs and run in both orders; each pass reuses
    // the state the previous one left. Whichever result runs last decides what the state shows.
    for (bool muteRunsLast : {true, false}) {
        model->setMicrophonesMuted({1}, true);
        model->setMicrophonesMuted({1}, false);
        background.run(muteRunsLast ? 1 : 0);
        background.run(0);
        main.runUntilIdle();
        EXPECT_EQ(state().capture.muted.empty(), !muteRunsLast) << muteRunsLast;
    }
}

TEST_F(ModelTest, ChoosingADeviceReadsTheSoundAfresh) {
    for (std::uint32_t id : {1u, 2u}) {
        FakeAudioSystem::Device speaker;
        speaker.name = "Speaker " + std::to_string(id);
        speaker.outputChannels = 2;
        audio.add(id, speaker);
    }
    audio.defaultOutput = 1;
    // Choosing writes the new default output in the background, then reads the sound state again,
    // so the state shows device 2.
    model->chooseSoundDevice(2, AudioDevices::Direction::output);
    settle();
    EXPECT_EQ(audio.defaultOutput, 2u);
    EXPECT_EQ(state().sound.output, 2u);
}

TEST_F(ModelTest, PlayerCommandIsFollowedByAReadingAMomentLater) {
    // With no player found, the command posts no background work at all.
    model->sendPlayerCommand(RevurSystem::playPause);
    EXPECT_TRUE(background.work.empty()); // nothing plays

    const std::string bus = "org.mpris.MediaPlayer2.spotify";
    players.buses = {bus};
    // The fake answers with a play state line, then the title line, and a third line.
    players.answers[bus] = "playing\nSong\nBand";
    model->runPlayerCommand("Spotify", std::string(RevurSystem::playPause));
    // Running the command sends it once and then posts a single re-read delayed by `playerSettle`.
    background.run(0);
    ASSERT_EQ(players.sent.size(), 1u);
    ASSERT_EQ(background.work.size(), 1u);
    EXPECT_EQ(background.work[0].first, RevurModel::playerSettle);
    // The answer changes before the delayed re-read runs, so the state shows the reading taken
    // after the command: paused.
    players.answers[bus] = "paused\nSong\nBand";
    settle();
    ASSERT_TRUE(state().playing);
    EXPECT_FALSE(state().playing->playing);
    EXPECT_EQ(state().playing->title, "Song");
}

// Shortcuts and ports.

TEST_F(ModelTest, OneShortcutAtATimeWithItsNote) {
    struct Case {
        const char* what;
        std::optional<std::string> script; // nothing: no tool at all
        RevurNote note;
    };
    // Notes expire 4 s after `at` on success and 8 s after it on failure, since the clock does not
    // move here.
    const Date at = clock.now();
    const std::vector<Case> cases = {
        {"success", "exit 0", {"Готово: \u2068Morning\u2069", false, at + 4}},
        {"failure", "exit 3", {"Команда не выполнилась", true, at + 8}},
        {"over the limit", "sleep 30", {"Команда не выполнилась", true, at + 8}},
        {"no tool", std::nullopt, {"Команда не выполнилась", true, at + 8}},
    };
    for (const auto& c : cases) {
        // Each case starts without a tool, so the no-tool case really has none.
        fs::remove(temp / "shortcuts");
        if (c.script) {
            auto tool = temp.write("shortcuts", "#!/bin/sh\n" + *c.script + "\n");
            // Owner permissions make the script executable.
            fs::permissions(tool, fs::perms::owner_all);
        }
        EXPECT_TRUE(model->startShortcut("Morning")) << c.what;
        EXPECT_EQ(state().shortcutRunning, "Morning") << c.what;
        // A second shortcut is refused while one runs, and only one background job exists.
        EXPECT_FALSE(model->startShortcut("Evening")) << c.what;
        EXPECT_EQ(background.work.size(), 1u) << c.what;
        settle();
        EXPECT_FALSE(state().shortcutRunning) << c.what;
        EXPECT_EQ(state().shortcutNote, c.note) << c.what;
    }
}

TEST_F(ModelTest, AShortcutNameWithANulIsNeverRun) {
    auto tool = temp.write("shortcuts", "#!/bin/sh\nexit 0\n");
    fs::permissions(tool, fs::perms::owner_all);
    // The name holds an embedded NUL within its 8 bytes; it is accepted as a start, but it ends
    // with a failure note although the tool would exit 0.
    ASSERT_TRUE(model->startShortcut(std::string("Morn\0ing", 8)));
    settle();
    ASSERT_TRUE(state().shortcutNote);
    EXPECT_TRUE(state().shortcutNote->bad);
}

TEST_F(ModelTest, StoppingAPortRefreshesASecondLater) {
    ListeningPort port{3000, 42, "node", "", true};
    // The port is stopped in a background job, which then posts a delayed refresh at `portSettle`.
    model->stopPort(port);
    background.run(0);
    EXPECT_EQ(stopped, std::vector<ListeningPort>{port});
    ASSERT_EQ(background.work.size(), 1u);
    EXPECT_EQ(background.work[0].first, RevurModel::portSettle);
    clock.advance(1);
    // The delayed job reads the state in the background, but `state().now` changes only once the
    // main executor applies the result.
    background.run(0);
    EXPECT_NE(state().now, clock.now());
    main.runUntilIdle();
    EXPECT_EQ(state().now, clock.now());
}

// The shelf.

TEST_F(ModelTest, ShelfChangesAreStoredAndShownWhileTheirFilesExist) {
    auto a = file("a.txt"), b = file("b.txt");
    const std::string gone = (temp / "gone.txt").string();
    // The missing path is stored but never shown; advancing the clock makes the second file newer.
    model->addToShelf({a.string(), gone});
    clock.advance(1);
    model->addToShelf({b.string()});
    auto shown = [&] {
        std::vector<std::string> paths;
        for (const auto& item : state().shelf)
            paths.push_back(item.path);
        return paths;
    };
    // Newest first, and the missing file is left out.
    EXPECT_EQ(shown(), (std::vector<std::string>{b.string(), a.string()}));
    const auto stored = Shelf::fileURL(temp / "store");
    // All three entries are stored, the missing one included.
    EXPECT_EQ(Shelf::load(stored).size(), 3u);
    struct stat info {};
    ASSERT_EQ(::stat(stored.c_str(), &info), 0);
    // The stored shelf is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A pinned item comes before newer unpinned ones.
    model->setShelfPinned(a.string(), true);
    EXPECT_EQ(shown(), (std::vector<std::string>{a.string(), b.string()}));
    // Clearing keeps pinned items.
    model->clearShelf();
    EXPECT_EQ(shown(), std::vector<std::string>{a.string()});
    model->removeFromShelf(a.string());
    EXPECT_TRUE(state().shelf.empty());
    EXPECT_TRUE(Shelf::load(stored).empty());
}

// Each outcome replaces the working note with its own; successes expire at +4 s and failures at +8
// s.
TEST_F(ModelTest, EveryShelfOutcomeLeavesItsNote) {
    using Error = Shelf::ActionError;
    auto made = file("made.zip");
    const Date at = clock.now();
    struct Case {
        const char* what;
        Shelf::ActionResult result;
        RevurNote note;
    };
    const std::vector<Case> cases = {
        {"made", {made, std::nullopt}, {"Готово: \u2068made.zip\u2069", false, at + 4}},
        {"nothing",
         {{}, Error::nothing()},
         {"Здесь нечего делать: картинка уже небольшая", true, at + 8}},
        {"different folders",
         {{}, Error::differentFolders()},
         {"Файлы лежат в разных папках: сожмите по одному", true, at + 8}},
        {"failed",
         {{}, Error::failed("disk full")},
         {"Не получилось записать файл рядом с исходным", true, at + 8}},
    };
    for (const auto& c : cases) {
        // While the action is held, the working note is shown at once.
        model->runShelfAction([result = c.result] { return result; });
        EXPECT_EQ(state().shelfNote, (RevurNote{"Делаю…", false, at + 4})) << c.what;
        settle();
        EXPECT_EQ(state().shelfNote, c.note) << c.what;
    }
    // The made file joined the shelf at once.
    ASSERT_EQ(state().shelf.size(), 1u);
    EXPECT_EQ(state().shelf[0].path, made.string());
}

TEST_F(ModelTest, ShelfResultsArriveInEitherOrderAndTheLaterStays) {
    auto made = file("made.zip");
    // Two actions are run in both orders, and the note follows whichever result is applied last.
    // The shelf stays at one item after both passes, so adding the same made file again does not
    // duplicate it.
    for (bool madeLast : {true, false}) {
        model->runShelfAction([made] { return Shelf::ActionResult{made, std::nullopt}; });
        model->runShelfAction([] {
            return Shelf::ActionResult{{}, Shelf::ActionError::failed("x")};
        });
        background.run(madeLast ? 1 : 0);
        main.runUntilIdle();
        background.run(0);
        main.runUntilIdle();
        ASSERT_TRUE(state().shelfNote);
        EXPECT_EQ(state().shelfNote->bad, !madeLast) << madeLast;
        EXPECT_EQ(state().shelf.size(), 1u);
    }
}

TEST_F(ModelTest, ShelfFileActionsReportWhyTheyMadeNothing) {
    fs::create_directories(temp / "one");
    fs::create_directories(temp / "two");
    auto first = temp.write("one/a.txt", "a");
    auto second = temp.write("two/b.txt", "b");
    ShelfItem a{first.string(), clock.now(), false}, b{second.string(), clock.now(), false};
    // Zipping files from two different folders is refused with `differentFolders`.
    EXPECT_EQ(model->zipShelfItems({a, b}).error, Shelf::ActionError::differentFolders());

    auto picture = temp.write("one/small.png", "png");
    // The fake reports the picture as 1200 by 1200, and shrinking it reports `nothing`.
    images.side = 1200;
    EXPECT_EQ(model->shrinkShelfImages(picture.string()).error, Shelf::ActionError::nothing());
}

} // namespace
} // namespace ulmar
