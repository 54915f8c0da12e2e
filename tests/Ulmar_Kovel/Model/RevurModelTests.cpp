/*
 * Tests RevurModel on fake platform services, with a manual clock, a manual main executor and a
 * held background queue, so each test decides when background reads finish and when their results
 * come back to the main thread. The fixture counts every read the model makes through its injected
 * callbacks: quota loads, refreshes and history, companion lookups, agent templates and sent
 * commands. Tests drive start, refresh, refreshFast, applyQuota and the sleep watch, then check
 * state(), bookkeeping() and those counters. Timing tests put the clock just below, exactly at and
 * just past each boundary, and the static throttle functions are checked directly with case
 * tables.
 */
#include "Ulmar_Kovel/Model/RevurModel.h"

#include "Platform/Fakes/FakeAudioSystem.h"
#include "Platform/Fakes/FakeCalendarStore.h"
#include "Platform/Fakes/FakeDesktop.h"
#include "Platform/Fakes/FakeNotificationCenter.h"
#include "Platform/Fakes/FakeSleepWatch.h"
#include "Platform/Fakes/FakeWorkspace.h"
#include "SessionCore/Permissions/PermissionAsks.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <limits>

namespace ulmar {
namespace {

namespace fs = std::filesystem;
using Event = platform::SleepWatch::Event;
using Group = RevurNotice::Group;

// SetUp installs this bundle ID in the fake workspace, so every model starts with the companion
// installed unless a test clears it.
const std::string companionID(SelfUpdate::companionBundleID);

// Builds a provider that has a single five-hour window holding `remaining`, read at `at`, with the
// window's last field at `at` + 7200. The error is left empty unless one is given.
AIQuota::Provider provider(const std::string& id, std::int64_t remaining, Date at,
                           std::optional<std::string> error = std::nullopt) {
    AIQuota::Provider p;
    p.id = id;
    p.windows = {
        AIQuota::Window(AIQuota::Window::Kind::fiveHour, std::nullopt, remaining, at + 7200)};
    p.readAt = at;
    p.error = std::move(error);
    return p;
}

/// Background tasks held until the test runs them, all in order or one chosen task.
class HeldTasks final : public Executor {
public:
    // Work is only queued here. Nothing runs until the test calls runUntilIdle or runTask.
    void post(Work work) override { tasks_.push_back(std::move(work)); }
    // The delay is ignored, so delayed work waits in the same queue and runs in posting order with
    // no wait.
    void postAfter(double, Work work) override { post(std::move(work)); }
    // Each pass runs the front task. Work posted while a task runs is appended and also runs
    // before this returns. The count lets settle tell whether anything happened.
    int runUntilIdle() {
        int ran = 0;
        while (!tasks_.empty()) {
            runTask(0);
            ++ran;
        }
        return ran;
    }
    // The task is moved out and erased before it runs, so work it posts lands at the end without
    // shifting the slot being run. An index out of range throws from `at`.
    void runTask(std::size_t index) {
        Work work = std::move(tasks_.at(index));
        tasks_.erase(tasks_.begin() + static_cast<std::ptrdiff_t>(index));
        work();
    }
    std::size_t pending() const { return tasks_.size(); }

private:
    std::deque<Work> tasks_;
};

/// A model on fakes: a manual clock and executors, counting readers, a temporary home.
class RevurModelTest : public ::testing::Test {
protected:
    test::TempFolder temp;
    ManualClock clock;
    ManualExecutor main;
    HeldTasks background;
    // Preferences live in the temporary folder, so each fixture starts with an empty store.
    platform::Defaults defaults{"com.qorda.UlmarKovel", temp / "prefs"};
    // The companion is reported as installed and answering, the first-run case that gives the
    // widest block choice.
    RevurSettings settings{defaults, [] { return RevurSettings::Companion{true, true}; }};

    platform::FakeWorkspace workspace;
    // Handed back as the companion's module requests on every lookup. A test sets it to 0 to stand
    // for a companion that does not answer.
    std::uint32_t moduleRequests = 1;
    // Counts companion lookups, so a test can tell whether the model looked at the companion
    // again.
    int companionReads = 0;
    CompanionLookup companion{CompanionLookup::Services{
        .workspace = workspace,
        .programFolders = {},
        .findInstalled = {},
        .readModuleRequests =
            [this](const fs::path&) -> std::optional<CompanionLookup::ModuleRequests> {
            ++companionReads;
            return CompanionLookup::ModuleRequests{moduleRequests, "2.1"};
        },
        .checkFeed = {},
        .bundleOfProcess = {},
    }};

    // Shared with every fake store the calendar factory builds, so a test can set the access
    // before the model reads it.
    platform::FakeCalendarStore::State calendarState;
    RevurCalendar calendar{
        [this] { return std::make_unique<platform::FakeCalendarStore>(calendarState); }, main,
        "/nonexistent-etc"};

    platform::FakeAudioSystem audio;
    platform::FakeKeyboard keyboard;
    platform::FakeMediaPlayers players;
    platform::FakeSystemSounds sounds;
    RevurSystem system{{audio, keyboard, players, workspace, sounds, temp / "data",
                        "com.qorda.UlmarKovel", RevurSystem::shortcutsTool, "/sounds/glass.wav"}};
    platform::FakeNotificationCenter center;
    platform::FakeSleepWatch sleep;

    // Returned by every quota load. `loads` counts those loads, so a test can see when the stored
    // file is applied again.
    std::vector<AIQuota::Provider> stored;
    int loads = 0;
    int historyReads = 0;
    // Each quota refresh records the provider IDs it was asked for and the maximum age it was
    // given, in call order.
    std::vector<std::pair<std::vector<std::string>, double>> quotaReads;
    // Handed back by every quota refresh.
    std::vector<AIQuota::Provider> readResult;
    // Read through onBattery on each call, so flipping it changes the throttles of a model that
    // already exists.
    bool battery = false;
    std::vector<std::string> commands;
    std::vector<HerdrAgent> templates;
    int templateReads = 0;

    // Replaced by each make(). `changes` counts the changed signals of the models that make()
    // connects, and nothing resets it between models.
    std::unique_ptr<RevurModel> model;
    int changes = 0;

    // The default model shows sessions and quota and reads claude and codex. The first quota read
    // below asks for exactly these IDs.
    void SetUp() override {
        workspace.installed[companionID] = "/opt/UlmarBrenn.app";
        settings.setBlocks({RevurBlock::sessions, RevurBlock::quota});
        settings.setProviders({"claude", "codex"});
    }

    // Every callback captures the fixture, so a test that changes stored, readResult, battery,
    // templates or moduleRequests after make() is seen by the running model.
    RevurModel::Services services() {
        return RevurModel::Services{
            .clock = clock,
            .main = main,
            .background = background,
            .defaults = defaults,
            .settings = settings,
            .companion = companion,
            .calendar = calendar,
            .system = system,
            .center = center,
            .sleep = sleep,
            .dataFolder = temp / "data",
            .transcripts = temp / "home/.claude/projects",
            .quota =
                RevurModel::QuotaReads{
                    .load =
                        [this] {
                            ++loads;
                            return stored;
                        },
                    .refresh =
                        [this](const std::vector<std::string>& ids, double maxAge) {
                            quotaReads.emplace_back(ids, maxAge);
                            return readResult;
                        },
                    .history =
                        [this] {
                            ++historyReads;
                            return std::vector<AIQuotaHistory::Point>{};
                        },
                },
            .onBattery = [this] { return battery; },
            .updaterAuto = [] { return true; },
            .sendCommandIfRunning = [this](const std::string& text) { commands.push_back(text); },
            .herdrTemplates =
                [this] {
                    ++templateReads;
                    return templates;
                },
            .hookExecutable = [] { return std::optional<std::string>("/usr/bin/ulmar-kovel"); },
            .claudeSettings = temp / "home/.claude/settings.json",
            .watchKeyboard = {},
            .permissionAsks = temp / "data/permission-asks",
            .language = "en",
        };
    }

    RevurModel& make() {
        model = std::make_unique<RevurModel>(services());
        // The counter connects to each new model. The previous model is destroyed when the pointer
        // is replaced.
        QObject::connect(model.get(), &RevurModel::changed, [this] { ++changes; });
        return *model;
    }

    /// Lets every background task finish and hand its result back.
    void settle() {
        // Runs both queues until a full pass runs nothing. A finished background read hands its
        // result to the main thread, and main work can post new background reads, so one pass of
        // each is not enough.
        while (background.runUntilIdle() + main.runUntilIdle() > 0) {
        }
    }

    /// Moves both the clock and the main thread's timers on.
    void advance(double seconds) {
        // Only the main executor gets timers. Background tasks stay held until settle or runTask.
        clock.advance(seconds);
        main.advance(seconds);
    }

    /// A request whose transcript has not grown since it was asked.
    void addAsk(const std::string& id) {
        // The transcript is 5 bytes ("line\n") and the ask's offset is 5, so the file has not
        // grown since the ask. answerAsk appends to it, and after that the model drops the ask.
        auto transcript = temp.write("home/t-" + id + ".jsonl", "line\n");
        PermissionAsk ask;
        ask.id = id;
        ask.session = "s";
        ask.transcript = transcript.string();
        ask.offset = 5;
        ask.tool = "Bash";
        ask.text = "ls";
        ask.at = clock.now();
        // Written where services() points permissionAsks, which is where the model looks for
        // pending requests.
        temp.write("data/permission-asks/" + id + ".json", *PermissionAsks::encode(ask));
    }
    void answerAsk(const std::string& id) {
        std::ofstream(temp / ("home/t-" + id + ".jsonl"), std::ios::app) << "answered\n";
    }
};

// Construction.

TEST_F(RevurModelTest, InitReadsTheLastUpdateCheckOrTheDistantPast) {
    // Only a stored plist date is taken. A number or a text falls back to the distant past, the
    // same as a missing key.
    struct Case {
        const char* name;
        std::optional<platform::PlistValue> stored;
        Date expected;
    };
    const Date when = Date::fromSeconds2001(800'000'000);
    const Case cases[] = {
        {"missing", std::nullopt, Date::distantPast()},
        {"a date", platform::PlistValue(platform::PlistDate{800'000'000}), when},
        {"a number", platform::PlistValue(800'000'000.0), Date::distantPast()},
        {"a text", platform::PlistValue("2026-01-01"), Date::distantPast()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case clears the key first and builds a fresh model, because the value is read when
        // the model is constructed.
        defaults.remove(RevurModel::updatesCheckedKey);
        if (c.stored) defaults.set(RevurModel::updatesCheckedKey, *c.stored);
        EXPECT_EQ(make().bookkeeping().updatesChecked, c.expected);
    }
}

// With no copy installed, the companion is still looked at once during construction (veskoLooked
// is now). Once installed, it talks and gives version "2.1" from readModuleRequests, yet
// construction queues no work, adds no sleep observer and emits no change.
TEST_F(RevurModelTest, InitTakesTheRequestBitAloneAndStartsNothing) {
    workspace.installed.clear(); // not installed, but the bundle still declares the bit
    auto& m = make();
    EXPECT_FALSE(m.state().veskoInstalled);
    EXPECT_FALSE(m.state().veskoTalks); // no copy found: (0, "")
    EXPECT_EQ(m.bookkeeping().veskoLooked, clock.now());

    workspace.installed[companionID] = "/opt/UlmarBrenn.app";
    auto& found = make();
    EXPECT_TRUE(found.state().veskoTalks);
    EXPECT_EQ(found.state().veskoVersion, "2.1");
    EXPECT_FALSE(found.started());
    EXPECT_EQ(main.pending(), 0u);
    EXPECT_EQ(background.pending(), 0u);
    EXPECT_EQ(sleep.observers(), 0u);
    EXPECT_EQ(changes, 0);
}

// Start-up.

TEST_F(RevurModelTest, StartInstallsOnceAndRefreshes) {
    temp.write("data/revur-note.txt", "buy milk");
    stored = {provider("claude", 50, clock.now())};
    auto& m = make();
    m.start();
    EXPECT_TRUE(m.started());
    EXPECT_EQ(m.state().note, "buy milk");
    EXPECT_EQ(m.state().quota.providers.size(), 1u);
    // Background work is held, so the quota read that the first refresh started is still in
    // flight.
    EXPECT_TRUE(m.bookkeeping().quotaBusy); // the first refresh's quota read
    EXPECT_EQ(sleep.observers(), 1u);
    const auto mainWork = main.pending();
    const auto backgroundWork = background.pending();

    // A second start installs nothing. The observer count and both queue lengths stay as the first
    // start left them.
    m.start();
    EXPECT_EQ(sleep.observers(), 1u);
    EXPECT_EQ(main.pending(), mainWork);
    EXPECT_EQ(background.pending(), backgroundWork);
}

// state().now is the time of the last tick. At 9.9 s nothing has fired, at 10 s it moves to
// started + 10, and 10 s later to started + 20.
TEST_F(RevurModelTest, TickerRefreshesEveryTenSeconds) {
    auto& m = make();
    m.start();
    settle();
    const Date started = m.state().now;
    advance(9.9);
    settle();
    EXPECT_EQ(m.state().now, started);
    advance(0.1);
    settle();
    EXPECT_EQ(m.state().now, started + 10);
    advance(10);
    settle();
    EXPECT_EQ(m.state().now, started + 20);
}

// While the screens sleep, an unforced refresh still updates now and looks at the companion again
// (61 s is past its 60 s interval). It queues no background read: busy stays false, the load count
// stays at start's single load, and no quota read is made.
TEST_F(RevurModelTest, SleepStopsTheReadsOfAnUnforcedRefresh) {
    auto& m = make();
    m.start();
    settle();
    const auto reads = quotaReads.size();
    sleep.send(Event::screensDidSleep);
    settle();
    EXPECT_TRUE(m.bookkeeping().asleep);

    const int asked = companionReads;
    advance(61);
    m.refresh(false);
    EXPECT_EQ(m.state().now, clock.now());
    EXPECT_GT(companionReads, asked); // the companion is still looked at
    EXPECT_FALSE(m.bookkeeping().busy);
    EXPECT_EQ(loads, 1); // nothing re-applied, nothing read
    EXPECT_EQ(quotaReads.size(), reads);

    // The forced read is only recorded once settle runs the held background task.
    m.refresh(true); // a forced refresh runs all the same
    EXPECT_TRUE(m.bookkeeping().busy);
    EXPECT_EQ(quotaReads.size(), reads);
    settle();
    EXPECT_EQ(quotaReads.size(), reads + 1);
}

// For the 20 s after a wake an unforced refresh skips the quota read and applies the stored file
// again instead (one more load). At 20.5 s it reads. Each case builds a new model, and loads is
// captured per case because the counter is shared.
TEST_F(RevurModelTest, AWakeDelaysTheQuotaReadForTwentySeconds) {
    struct Case {
        double afterWake;
        bool reads;
    };
    for (auto c : {Case{20, false}, Case{20.5, true}}) {
        SCOPED_TRACE(c.afterWake);
        quotaReads.clear();
        auto& m = make();
        m.start();
        settle();
        quotaReads.clear();
        sleep.send(Event::systemWillSleep);
        sleep.send(Event::systemDidWake);
        settle();
        EXPECT_FALSE(m.bookkeeping().asleep);
        EXPECT_EQ(m.bookkeeping().lastWake, clock.now());
        clock.advance(c.afterWake);
        const int loaded = loads;
        m.refresh(false);
        settle();
        EXPECT_EQ(quotaReads.size(), c.reads ? 1u : 0u);
        EXPECT_EQ(loads, c.reads ? loaded : loaded + 1); // not due: the stored file
        clock.advance(100);
    }
}

// Throttles.

TEST(RevurModelThrottles, QuotaMaxAge) {
    struct Case {
        bool force, expanded, battery;
        double age;
    };
    const Case cases[] = {
        {true, false, true, 20},    {true, true, false, 20},    {false, true, true, 300},
        {false, false, true, 1800}, {false, false, false, 900},
    };
    for (auto c : cases)
        EXPECT_EQ(RevurModel::quotaMaxAge(c.force, c.expanded, c.battery), c.age)
            << c.force << c.expanded << c.battery;
}

TEST(RevurModelThrottles, PullRequestChecksDue) {
    // An infinite age stands for checks that were never read.
    const double never = std::numeric_limits<double>::infinity();
    struct Case {
        bool github;
        double sinceWake;
        bool expanded;
        double age;
        bool battery;
        bool due;
    };
    // Each limit is strict. A wake must be more than 20 s ago, and the age must be more than 300 s
    // when open or 900 s when closed. Battery only stops checks while closed. Hiding the github
    // block stops them in every case.
    const Case cases[] = {
        {false, 1e9, true, never, false, false}, // block hidden
        {true, 20, true, never, false, false},   // just woken
        {true, 20.5, true, never, false, true},  // never read
        {true, 1e9, true, 300, false, false},    // open: more than 300 s
        {true, 1e9, true, 300.5, false, true},   //
        {true, 1e9, true, 300.5, true, true},    // open: battery does not matter
        {true, 1e9, false, 900, false, false},   // closed: more than 900 s
        {true, 1e9, false, 900.5, false, true},  //
        {true, 1e9, false, 900.5, true, false},  // closed: never on battery
    };
    for (auto c : cases)
        EXPECT_EQ(RevurModel::checksDue(c.github, c.sinceWake, c.expanded, c.age, c.battery), c.due)
            << c.github << " " << c.sinceWake << " " << c.expanded << " " << c.age << " "
            << c.battery;
}

// Sessions, shelf, calendar and system give no notice group. Each other shown block gives the
// group of the same name.
TEST_F(RevurModelTest, NoticeGroupsFollowTheirBlocks) {
    settings.setBlocks({RevurBlock::sessions, RevurBlock::queue, RevurBlock::mac,
                        RevurBlock::network, RevurBlock::scripts, RevurBlock::dev,
                        RevurBlock::github, RevurBlock::macs, RevurBlock::shelf,
                        RevurBlock::calendar, RevurBlock::system});
    EXPECT_EQ(make().noticeGroups(),
              (std::set<Group>{Group::queue, Group::mac, Group::network, Group::scripts, Group::dev,
                               Group::github, Group::macs}));
    settings.setBlocks({RevurBlock::sessions, RevurBlock::shelf, RevurBlock::github});
    EXPECT_EQ(make().noticeGroups(), (std::set<Group>{Group::github}));
}

// The first refresh with the mac block checks for updates and stores the time in defaults as
// seconds since 2001. At exactly 86 400 s later it does not check again. One second more and it
// does.
TEST_F(RevurModelTest, UpdateCheckRunsDailyAndIsStored) {
    settings.setBlocks({RevurBlock::mac});
    auto& m = make();
    m.refresh(false);
    settle();
    const Date first = clock.now();
    EXPECT_EQ(m.bookkeeping().updatesChecked, first);
    EXPECT_EQ(defaults.date(RevurModel::updatesCheckedKey)->sinceReference,
              first.secondsSince2001());
    clock.advance(86400);
    m.refresh(false);
    settle();
    EXPECT_EQ(m.bookkeeping().updatesChecked, first); // more than a day
    clock.advance(1);
    m.refresh(false);
    settle();
    EXPECT_EQ(m.bookkeeping().updatesChecked, clock.now());
}

// "macs" is only sent while the panel is open and on mains power. Sends are at least 60 s apart:
// 59 s holds the second send back and exactly 60 s lets it through. On battery nothing is sent
// even 120 s later.
TEST_F(RevurModelTest, MacsCommandOnlyOpenOnMainsAtLeastSixtySecondsApart) {
    settings.setBlocks({RevurBlock::macs});
    auto& m = make();
    m.refresh(false); // closed: never asked
    settle();
    EXPECT_TRUE(commands.empty());

    m.setExpanded(true);
    m.refresh(false);
    settle();
    EXPECT_EQ(commands, std::vector<std::string>{"macs"});
    clock.advance(59);
    m.refresh(false);
    settle();
    EXPECT_EQ(commands.size(), 1u);
    clock.advance(1); // exactly 60 s
    m.refresh(false);
    settle();
    EXPECT_EQ(commands.size(), 2u);

    battery = true;
    clock.advance(120);
    m.refresh(false);
    settle();
    EXPECT_EQ(commands.size(), 2u);
}

// Templates whose names hold a space, a tab or a no-break space do not show as agents. Reads are
// more than 600 s apart (not at exactly 600 s) and only while open.
TEST_F(RevurModelTest, AgentTemplatesOpenMoreThanSixHundredSecondsApart) {
    templates = {{"claude", std::nullopt, true},
                 {"two words", std::nullopt, true},
                 {"tab\there", std::nullopt, true},
                 {"no\u00a0break", std::nullopt, true},
                 {"codex", std::nullopt, true}};
    auto& m = make();
    m.refresh(false);
    settle();
    EXPECT_EQ(templateReads, 0); // closed

    m.setExpanded(true);
    m.refresh(false);
    settle();
    EXPECT_EQ(templateReads, 1);
    ASSERT_EQ(m.state().agents.size(), 2u);
    EXPECT_EQ(m.state().agents[0].name, "claude");
    EXPECT_EQ(m.state().agents[1].name, "codex");

    clock.advance(600); // exactly 600 s: not yet
    m.refresh(false);
    settle();
    EXPECT_EQ(templateReads, 1);
    clock.advance(0.5);
    m.refresh(false);
    settle();
    EXPECT_EQ(templateReads, 2);

    // Once the rechecked companion reports 0 module requests, templates are no longer read even
    // though 700 s have passed.
    moduleRequests = 0; // a companion that does not answer
    clock.advance(700);
    m.recheckVesko();
    m.refresh(false);
    settle();
    EXPECT_EQ(templateReads, 2);
}

// make() already did one lookup. Another is only done once more than 60 s have passed. An
// uninstall is noticed one second later, and both flags clear.
TEST_F(RevurModelTest, CompanionIsLookedAtAgainAfterSixtySecondsOrWhenItsInstallChanges) {
    auto& m = make();
    const int atStart = companionReads;
    clock.advance(60);
    m.refresh(false);
    EXPECT_EQ(companionReads, atStart); // not more than 60 s
    clock.advance(0.5);
    m.refresh(false);
    EXPECT_EQ(companionReads, atStart + 1);

    workspace.installed.clear(); // gone: looked at at once
    clock.advance(1);
    m.refresh(false);
    EXPECT_FALSE(m.state().veskoInstalled);
    EXPECT_FALSE(m.state().veskoTalks);
}

// The cheap reads.

TEST_F(RevurModelTest, TimerEndingAtNowIsFinishedAndKeptSixHundredSeconds) {
    auto& m = make();
    RevurTimer timer;
    timer.ends = clock.now();
    timer.minutes = 5;
    // The const_cast puts a running timer straight into the state, as the timer action would.
    const_cast<RevurState&>(m.state()).timer = timer; // as the timer action leaves it
    // A timer whose end equals now counts as finished. It moves to timerDone and plays one sound,
    // and timerDone stays through exactly 600 s and is gone at 600.5 s.
    m.refreshFast();
    EXPECT_FALSE(m.state().timer);
    ASSERT_TRUE(m.state().timerDone);
    EXPECT_EQ(m.state().timerDone->minutes, 5);
    EXPECT_EQ(sounds.played.size(), 1u);

    clock.advance(600);
    m.refreshFast();
    EXPECT_TRUE(m.state().timerDone);
    clock.advance(0.5);
    m.refreshFast();
    EXPECT_FALSE(m.state().timerDone);
}

// A note whose time equals now survives the refresh. Half a second past it, the next refresh
// removes both notes.
TEST_F(RevurModelTest, ResultLinesGoOncePastTheirTime) {
    auto& m = make();
    auto& state = const_cast<RevurState&>(m.state());
    state.shortcutNote = RevurNote{"done", false, clock.now() + 5};
    state.shelfNote = RevurNote{"copied", false, clock.now() + 5};
    clock.advance(5);
    m.refresh(false);
    EXPECT_TRUE(m.state().shortcutNote);
    EXPECT_TRUE(m.state().shelfNote);
    settle();
    clock.advance(0.5);
    m.refresh(false);
    EXPECT_FALSE(m.state().shortcutNote);
    EXPECT_FALSE(m.state().shelfNote);
}

// An ask found at start runs the ask timer. Within 2 s it picks up a second ask. Once both
// transcripts have grown, the list is empty and the timer stops.
TEST_F(RevurModelTest, PendingRequestsAtLaunchRunTheAskTimerUntilNoneAreLeft) {
    addAsk("A");
    auto& m = make();
    m.start();
    ASSERT_EQ(m.state().asks.size(), 1u);
    EXPECT_TRUE(m.askTimerRunning());

    addAsk("B");
    advance(2);
    EXPECT_EQ(m.state().asks.size(), 2u);
    answerAsk("A");
    answerAsk("B");
    advance(2);
    EXPECT_TRUE(m.state().asks.empty());
    EXPECT_FALSE(m.askTimerRunning());
}

// A regular refresh lists the ask without starting the timer. Only the request notification,
// delivered on the main executor, starts it. Turning the sessions block off empties the list at
// the next tick and stops the timer.
TEST_F(RevurModelTest, TheRequestNotificationStartsTheAskTimer) {
    auto& m = make();
    m.start();
    settle();
    EXPECT_FALSE(m.askTimerRunning());
    addAsk("A");
    m.refresh(false); // a regular refresh sees it but starts no timer
    EXPECT_EQ(m.state().asks.size(), 1u);
    EXPECT_FALSE(m.askTimerRunning());

    center.post(PermissionAsks::notificationName);
    main.runUntilIdle();
    EXPECT_TRUE(m.askTimerRunning());

    settings.setBlocks({RevurBlock::quota}); // sessions off: the list empties
    advance(2);
    EXPECT_TRUE(m.state().asks.empty());
    EXPECT_FALSE(m.askTimerRunning());
}

// Caps and layout stay empty until the system block is shown. Caps then follows the keyboard
// (sysCaps is on by default) and the layout needs sysLayout. The first update emits two changes. A
// repeat with the same values emits none.
TEST_F(RevurModelTest, CapsAndLayoutOnlyWithTheirSettings) {
    keyboard.caps = true;
    keyboard.source = platform::Keyboard::InputSource{"Russian", {"ru"}, false};
    auto& m = make();
    m.updateCapsAndLayout();
    EXPECT_FALSE(m.state().caps);
    EXPECT_FALSE(m.state().layout);

    settings.setBlocks({RevurBlock::system});
    settings.setSysLayout(true);
    changes = 0;
    m.updateCapsAndLayout();
    EXPECT_TRUE(m.state().caps);
    ASSERT_TRUE(m.state().layout);
    EXPECT_FALSE(m.state().layout->latin);
    EXPECT_EQ(changes, 2);
    m.updateCapsAndLayout();
    EXPECT_EQ(changes, 2); // unchanged values are not assigned again
}

// The first refresh after the blocks are cleared emits two more changes than the next one. Sound
// and player are emptied once, and capture was never filled.
TEST_F(RevurModelTest, SystemLineOffEmptiesEachValueOnce) {
    settings.setBlocks({RevurBlock::system});
    settings.setSysSound(true);
    settings.setSysPlayer(true);
    platform::FakeAudioSystem::Device speakers;
    speakers.outputChannels = 2;
    speakers.name = "Speakers";
    speakers.transport = platform::AudioSystem::usb;
    audio.add(7, speakers);
    players.buses = {"org.mpris.MediaPlayer2.spotify"};
    players.answers["org.mpris.MediaPlayer2.spotify"] = "playing\nSong\nArtist";
    auto& m = make();
    m.setExpanded(true);
    m.refresh(false);
    settle();
    ASSERT_FALSE(m.state().sound.outputs.empty());
    ASSERT_TRUE(m.state().playing);

    settings.setBlocks({});
    changes = 0;
    m.refresh(false);
    settle();
    EXPECT_EQ(m.state().sound, RevurSystem::Sound{});
    EXPECT_FALSE(m.state().playing);
    const int first = changes;
    changes = 0;
    m.refresh(false);
    settle();
    EXPECT_EQ(first - changes, 2); // sound and player emptied once; capture was already empty
}

// A refused calendar access is only kept while the calendar block shows. Hiding the block resets
// the access to unknown and the agenda to an empty day.
TEST_F(RevurModelTest, CalendarBlockOffEmptiesTheDay) {
    settings.setBlocks({RevurBlock::calendar});
    calendarState.access = platform::CalendarStore::Access::refused;
    auto& m = make();
    m.refreshFast();
    EXPECT_EQ(m.state().calendarAccess, RevurCalendar::Access::refused);
    settings.setBlocks({});
    m.refreshFast();
    EXPECT_EQ(m.state().calendarAccess, RevurCalendar::Access::unknown);
    EXPECT_EQ(m.state().agenda, Agenda::Day::empty());
}

// Quota.

TEST_F(RevurModelTest, ForcedRefreshDuringAQuotaReadRunsExactlyOneMore) {
    auto& m = make();
    m.refresh(false); // the background read, then the quota read
    background.runTask(0);
    main.runUntilIdle(); // the background read ends; the quota read still runs
    ASSERT_TRUE(m.bookkeeping().quotaBusy);
    m.refresh(true);
    EXPECT_TRUE(m.state().refreshing);
    EXPECT_TRUE(m.bookkeeping().quotaAgain);
    background.runTask(1); // the new background read ends first
    main.runUntilIdle();
    m.refresh(true); // a second forced refresh queues nothing more
    background.runTask(1);
    main.runUntilIdle();

    background.runTask(0); // the first quota read ends: the queued one starts
    main.runUntilIdle();
    EXPECT_TRUE(m.state().refreshing);
    EXPECT_TRUE(m.bookkeeping().quotaBusy);
    EXPECT_FALSE(m.bookkeeping().quotaAgain);
    settle();
    EXPECT_FALSE(m.state().refreshing);
    ASSERT_EQ(quotaReads.size(), 2u);
    EXPECT_EQ(quotaReads[0].first, (std::vector<std::string>{"claude", "codex"}));
    EXPECT_EQ(quotaReads[0].second, 900);
    EXPECT_EQ(quotaReads[1].second, 20);
}

// Here the running quota read ends while the forced refresh's background read is still held. The
// queued quota read starts anyway without waiting for it, and refreshing clears once everything
// settles.
TEST_F(RevurModelTest, AQueuedQuotaReadStartsItselfWhileABackgroundReadRuns) {
    auto& m = make();
    m.refresh(false); // the background read, then the quota read
    ASSERT_EQ(background.pending(), 2u);
    background.runTask(0);
    main.runUntilIdle();
    ASSERT_FALSE(m.bookkeeping().busy);
    m.refresh(true); // queued behind the running quota read; a new background read starts
    ASSERT_TRUE(m.bookkeeping().quotaAgain);
    ASSERT_TRUE(m.bookkeeping().busy);

    background.runTask(0); // the quota read ends before the background read
    main.runUntilIdle();
    EXPECT_TRUE(m.bookkeeping().quotaBusy);
    settle();
    EXPECT_EQ(quotaReads.size(), 2u);
    EXPECT_FALSE(m.state().refreshing);
}

// With a background read already running, a forced refresh neither marks refreshing nor queues a
// quota read.
TEST_F(RevurModelTest, ForcedRefreshWhileBusyOnlyDoesTheCheapPart) {
    auto& m = make();
    m.refresh(false);
    ASSERT_TRUE(m.bookkeeping().busy);
    m.refresh(true);
    EXPECT_FALSE(m.state().refreshing);
    EXPECT_FALSE(m.bookkeeping().quotaAgain);
}

// With no provider chosen, even a forced refresh makes no read. It applies the stored file as it
// is.
TEST_F(RevurModelTest, NoProviderChosenReappliesTheStoredFile) {
    settings.setProviders({});
    stored = {provider("claude", 70, clock.now())};
    auto& m = make();
    m.refresh(true);
    EXPECT_TRUE(quotaReads.empty());
    EXPECT_FALSE(m.state().refreshing);
    EXPECT_EQ(m.state().quota.providers, stored);
}

// History is read once per applyQuota while the quota block shows and not at all once it is
// hidden. The new values are applied in both cases.
TEST_F(RevurModelTest, HistoryIsReadOnlyWhileTheQuotaBlockShows) {
    auto& m = make();
    m.applyQuota({provider("claude", 70, clock.now())});
    EXPECT_EQ(historyReads, 1);
    settings.setBlocks({RevurBlock::sessions});
    m.applyQuota({provider("claude", 60, clock.now())});
    EXPECT_EQ(historyReads, 1);
    EXPECT_EQ(m.state().quota.providers[0].windows[0].remaining, 60);
}

TEST_F(RevurModelTest, AReturnIsAnnouncedOnlyForAShownErrorFreeProvider) {
    struct Case {
        const char* name;
        std::function<void(RevurSettings&)> change; ///< between the two applications
        std::optional<std::string> error;
        bool gone;
        bool announced;
    };
    const Case cases[] = {
        {"came back", nullptr, std::nullopt, false, true},
        {"carries an error", nullptr, std::string("timeout"), false, false},
        {"gone from the list", nullptr, std::nullopt, true, false},
        {"unchosen", [](RevurSettings& s) { s.setProviders({"codex"}); }, std::nullopt, false,
         false},
        {"block hidden", [](RevurSettings& s) { s.setBlocks({RevurBlock::sessions}); },
         std::nullopt, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setBlocks({RevurBlock::sessions, RevurBlock::quota});
        settings.setProviders({"claude", "codex"});
        auto& m = make();
        const Date at = clock.now();
        // Claude at 15 is below the default low mark of 20 and codex at 80 is not, so only claude
        // is marked as low.
        m.applyQuota({provider("claude", 15, at), provider("codex", 80, at)});
        EXPECT_EQ(m.bookkeeping().wasLow, std::set<std::string>{"claude"});
        EXPECT_FALSE(m.state().restored);

        if (c.change) c.change(settings);
        std::vector<AIQuota::Provider> next{provider("codex", 80, at)};
        if (!c.gone) next.insert(next.begin(), provider("claude", 40, at, c.error));
        m.applyQuota(next);
        // The second application clears the low set in every case. A return is only announced when
        // claude is listed, error-free, still chosen and its block still shown. The mark lasts
        // until at + 600.
        EXPECT_TRUE(m.bookkeeping().wasLow.empty());
        if (c.announced) {
            ASSERT_TRUE(m.state().restored);
            EXPECT_EQ(*m.state().restored, (RevurRestored{"claude", at + 600}));
        } else {
            EXPECT_FALSE(m.state().restored);
        }
    }
}

// Both providers come back in one application and one restored mark is set, until at + 600. Later
// applications announce nothing new, since nothing is low any more. The mark is still there 599 s
// later and gone at 601 s.
TEST_F(RevurModelTest, TwoReturnsAnnounceOneAndTheMarkLastsSixHundredSeconds) {
    auto& m = make();
    const Date at = clock.now();
    m.applyQuota({provider("claude", 5, at), provider("codex", 10, at)});
    EXPECT_EQ(m.bookkeeping().wasLow.size(), 2u);
    m.applyQuota({provider("claude", 90, at), provider("codex", 90, at)});
    ASSERT_TRUE(m.state().restored);
    EXPECT_EQ(m.state().restored->until, at + 600);

    clock.advance(599);
    m.applyQuota({provider("claude", 90, at), provider("codex", 90, at)});
    EXPECT_TRUE(m.state().restored);
    clock.advance(2);
    m.applyQuota({provider("claude", 90, at), provider("codex", 90, at)});
    EXPECT_FALSE(m.state().restored);
}

// An empty settings file reads as off. After PermissionHook::set writes the executable that
// services() reports, the same read gives on.
TEST_F(RevurModelTest, HookStateIsRead) {
    temp.write("home/.claude/settings.json", "{}");
    auto& m = make();
    m.readHookState();
    EXPECT_EQ(m.state().hook, PermissionHook::State::off);
    ASSERT_TRUE(PermissionHook::set("/usr/bin/ulmar-kovel", temp / "home/.claude/settings.json"));
    m.readHookState();
    EXPECT_EQ(m.state().hook, PermissionHook::State::on);
}

} // namespace
} // namespace ulmar
