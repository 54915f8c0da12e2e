/*
 * Checks how ClosedPanel picks and words the two items shown beside the closed panel. leftEar
 * chooses one item from a fixed priority order over the shared RevurState, and rightEar chooses
 * between a running timer and the tightest AI quota. Each test edits the fixture's state and
 * settings step by step and reads the ear again, so later expectations depend on everything added
 * before them. The fixture pins state.now to a fixed instant and enables the quota and sessions
 * blocks with two providers; every helper's times and the quota lookups rely on this.
 */
#include "Ulmar_Kovel/Panel/ClosedPanel.h"

#include "Support/TempFolder.h"
#include "Ulmar_Kovel/Model/RevurDerived.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using Which = EarItem::Which;
using Level = RevurNotice::Level;

// Every helper places its times relative to this instant, and the fixture copies it into
// state.now, so ages and countdowns come out exact.
const Date now = Date::fromSeconds1970(1'700'000'000);
// The panel wraps these marks around names taken from outside, such as session titles, so expected
// texts must include them.
const std::string L = "\u2068", R = "\u2069";

struct ClosedPanelTest : ::testing::Test {
    test::TempFolder temp;
    // Settings persist in a store inside a temporary folder, so no test sees values left by
    // another.
    platform::Defaults store{"com.qorda.UlmarKovel", temp.path()};
    RevurSettings settings{store, {}};
    RevurState state;

    ClosedPanelTest() {
        state.now = now;
        // Enabling only these two blocks matters: the last right-ear case turns quota off and
        // expects nothing.
        settings.setBlocks({RevurBlock::quota, RevurBlock::sessions});
        settings.setProviders({"claude", "codex"});
    }

    void addNotice(RevurNotice::Kind kind, Level level) {
        RevurNotice n;
        n.kind = kind;
        n.level = level;
        state.notices.push_back(n);
    }
    // Replaces any earlier meeting, since the agenda holds a single soon event; the optional texts
    // are where a meeting link is looked for.
    void addMeeting(double inSeconds, std::vector<std::string> texts = {}) {
        AgendaEvent event;
        event.title = "Standup";
        event.start = now + inSeconds;
        event.end = event.start + 1800;
        event.texts = std::move(texts);
        state.agenda.soon = event;
    }
    // Each call appends another waiting session started 30 seconds ago, using the title as its id.
    void addWaiting(std::string title = "fix") {
        LiveProgress::Item item;
        item.id = title;
        item.title = std::move(title);
        item.state = LiveProgress::State::waiting;
        item.since = now - 30;
        state.sessions.push_back(item);
    }
    // secondsAgo decides whether the done item is still news: 30 and 60 show, 120 does not.
    void addDone(std::string title, double secondsAgo) {
        LiveProgress::Item item;
        item.id = title;
        item.title = std::move(title);
        item.state = LiveProgress::State::done;
        item.since = now - secondsAgo;
        state.sessions.push_back(item);
    }
    // Adds a provider with one window whose remaining percentage is given; the window resets an
    // hour from now and the reading is a minute old.
    void addQuota(std::string id, std::int64_t remaining,
                  AIQuota::Window::Kind kind = AIQuota::Window::Kind::fiveHour) {
        AIQuota::Provider p;
        p.id = std::move(id);
        p.windows.emplace_back(kind, std::nullopt, remaining, now + 3600);
        p.readAt = now - 60;
        state.quota.providers.push_back(p);
    }
    // The device counts as an input in use; the mute lists in the tests are matched against these
    // ids.
    void addMicrophone(std::uint32_t id) {
        AudioDevice device;
        device.id = id;
        device.name = "Mic " + std::to_string(id);
        device.hasInput = true;
        state.capture.microphones.push_back(device);
    }
    Which left() { return ClosedPanel::leftEar(state, settings).which; }
};

// Each step adds a higher-priority source and expects it to win, so the order of statements traces
// the ranking from lowest to highest.
TEST_F(ClosedPanelTest, LeftEarPriorities) {
    EXPECT_EQ(left(), Which::none);
    state.capture.camera = true;
    addMicrophone(3);
    EXPECT_EQ(left(), Which::camera); // the camera wins over a microphone
    // A restored limit only counts when its provider appears in state.quota, which is added two
    // lines later.
    state.restored = RevurRestored{"claude", now + 600};
    EXPECT_EQ(left(), Which::camera); // its provider is not in the quota: skipped
    addQuota("claude", 80);
    EXPECT_EQ(left(), Which::restored);
    addDone("build", 60);
    EXPECT_EQ(left(), Which::done);
    state.caps = true;
    EXPECT_EQ(left(), Which::caps);
    // A five-minute plain timer started 400 seconds ago finished 100 seconds before now.
    state.timerDone = RevurTimer(RevurTimer::Kind::plain, 5, now - 400);
    EXPECT_EQ(left(), Which::timerDone);
    addNotice(RevurNotice::Kind::lowDisk, Level::warning);
    EXPECT_EQ(left(), Which::notice);
    addWaiting();
    EXPECT_EQ(left(), Which::waiting);
    state.asks.push_back(PermissionAsk{});
    EXPECT_EQ(left(), Which::asks);
    addMeeting(600);
    EXPECT_EQ(left(), Which::meeting);
    addNotice(RevurNotice::Kind::hot, Level::critical);
    EXPECT_EQ(left(), Which::meeting); // the first urgent notice is the warning one
    // Removing the warning notice makes the critical one the first urgent notice, and its critical
    // level ranks above the meeting.
    state.notices.erase(state.notices.begin());
    EXPECT_EQ(left(), Which::notice); // a critical notice beats the meeting
}

// Checks the wording and leading symbol of several left-ear items, clearing each source before the
// next so it does not outrank the one under test.
TEST_F(ClosedPanelTest, ItemTexts) {
    state.caps = true;
    EXPECT_EQ(ClosedPanel::leftEar(state, settings).text(), "Caps Lock");
    state.caps = false;
    addDone("Refactor", 30);
    auto done = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(done.text(), "Готово: " + L + "Refactor" + R);
    EXPECT_EQ(done.parts.front(), EarPart::symbol("checkmark.circle.fill", RevurPalette::good));
    state.sessions.clear();
    addDone("Old", 120);
    EXPECT_EQ(left(), Which::none); // two minutes old: no longer news

    // Both timers end exactly at now (5 × 60 = 300 and 25 × 60 = 1500 seconds); the rest kind gets
    // its own text and focus gets the general one.
    state.timerDone = RevurTimer(RevurTimer::Kind::rest, 5, now - 300);
    EXPECT_EQ(ClosedPanel::leftEar(state, settings).text(), "Перерыв закончился");
    state.timerDone = RevurTimer(RevurTimer::Kind::focus, 25, now - 1500);
    EXPECT_EQ(ClosedPanel::leftEar(state, settings).text(), "Таймер закончился");
    state.timerDone.reset();

    // Three default-constructed asks are enough, because only their count appears in the text.
    state.asks.resize(3);
    auto asks = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(asks.text(), "Ждёт разрешения: 3");
    EXPECT_EQ(asks.parts.front().value, "hand.raised.fill");
    EXPECT_EQ(asks.parts.front().colour, ClosedPanel::accent(settings));
    state.asks.clear();

    // A restored limit is worded with the provider's display name and needs the provider in the
    // quota, as in the priority test.
    addQuota("codex", 50);
    state.restored = RevurRestored{"codex", now + 600};
    EXPECT_EQ(ClosedPanel::leftEar(state, settings).text(), "Codex: лимит обновился");
}

TEST_F(ClosedPanelTest, MeetingMinutesColourLinkAndDot) {
    struct Case {
        double inSeconds;
        std::string when;
        RevurPalette::Colour colour;
    };
    // Minutes are rounded up (30 seconds shows as 1), a start at or before now reads as now, and
    // the warning colour begins at 300 seconds while 360 stays white.
    const Case cases[] = {
        {360, "· 6 мин", RevurPalette::white},     {300, "· 5 мин", RevurPalette::warning},
        {30, "· 1 мин", RevurPalette::warning},    {0, "· сейчас", RevurPalette::warning},
        {-120, "· сейчас", RevurPalette::warning},
    };
    // addMeeting replaces the previous event each time, so every case sees only its own meeting.
    for (const auto& c : cases) {
        addMeeting(c.inSeconds);
        auto item = ClosedPanel::leftEar(state, settings);
        ASSERT_EQ(item.which, Which::meeting);
        EXPECT_EQ(item.text(), "Встреча " + c.when);
        EXPECT_EQ(item.parts.front(), EarPart::symbol("calendar", c.colour));
        EXPECT_EQ(item.parts.back().kind, EarPart::Kind::text); // no dot: nothing else waits
    }
    // A link in the event texts switches the symbol to the video one, and a waiting session adds a
    // trailing dot of size 7 in the accent colour to signal that something else waits.
    addMeeting(600, {"https://meet.google.com/abc-defg-hij"});
    addWaiting();
    auto item = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(item.parts.front().value, "video.fill");
    EXPECT_EQ(item.parts.back(), EarPart::dot(7, ClosedPanel::accent(settings)));
}

// Two parts means the symbol and the count text; a third part then carries caps lock, which a
// warning notice replaces with its own symbol.
TEST_F(ClosedPanelTest, WaitingItemShowsTheUrgentSymbolOrCapsLock) {
    addWaiting("a");
    addWaiting("b");
    auto item = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(item.text(), "Ждут вас: 2");
    EXPECT_EQ(item.parts.size(), 2u);
    state.caps = true;
    item = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(item.parts.back().value, "capslock.fill");
    addNotice(RevurNotice::Kind::lowDisk, Level::warning);
    item = ClosedPanel::leftEar(state, settings);
    EXPECT_EQ(item.parts.back(),
              EarPart::symbol("exclamationmark.triangle.fill", RevurPalette::warning));
}

// The microphone item hides only when every microphone in use has its id in the muted list,
// whatever the order of that list.
TEST_F(ClosedPanelTest, MicrophoneShowsUnlessEveryOneInUseIsMuted) {
    addMicrophone(1);
    addMicrophone(2);
    state.capture.muted = {2, 1};
    EXPECT_EQ(left(), Which::none);
    state.capture.muted = {1};
    EXPECT_EQ(left(), Which::microphone);
    state.capture.muted = {1, 2, 5}; // a muted device that is not in use counts too
    EXPECT_EQ(left(), Which::microphone);
    // By itself it does not make the closed panel show.
    EXPECT_FALSE(derived::closedHasContent(state, settings));
}

// The right ear shows the provider window with the least remaining, a running timer when no quota
// is low, and a low quota over the timer.
TEST_F(ClosedPanelTest, RightEarTimerOrTightestQuota) {
    EXPECT_EQ(ClosedPanel::rightEar(state, settings).which, Which::none);
    addQuota("claude", 45);
    // The week window at 30 is tighter than the five-hour window at 45, so it is chosen and
    // labelled with its window kind.
    addQuota("codex", 30, AIQuota::Window::Kind::week);
    auto quota = ClosedPanel::rightEar(state, settings);
    EXPECT_EQ(quota.which, Which::quota);
    EXPECT_EQ(quota.text(), "Codex 30% нед");
    EXPECT_EQ(quota.parts.front().colour, RevurPalette::white);
    EXPECT_EQ(quota.parts.back().colour, RevurPalette::secondary);

    state.timer = RevurTimer(RevurTimer::Kind::plain, 10, now - 570); // 30 s left
    // The remaining 30 seconds round up to one minute; 40 seconds later the timer has overrun by
    // 10 and shows zero rather than a negative count.
    EXPECT_EQ(ClosedPanel::rightEar(state, settings).text(), "1 мин");
    state.now = now + 40;
    EXPECT_EQ(ClosedPanel::rightEar(state, settings).text(), "0 мин");
    state.now = now;

    state.quota.providers[1].windows[0].remaining = 19; // under the default 20
    auto low = ClosedPanel::rightEar(state, settings);
    EXPECT_EQ(low.which, Which::quota); // a low quota beats the timer
    EXPECT_EQ(low.text(), "Codex 19% нед");
    EXPECT_EQ(low.parts.front(),
              EarPart::symbol("exclamationmark.triangle.fill", RevurPalette::warning));
    // The low-quota label uses the warning colour at 0.8 alpha instead of the secondary colour of
    // a normal reading.
    auto label = RevurPalette::warning;
    label.alpha = 0.8;
    EXPECT_EQ(low.parts.back().colour, label);

    // Exactly 20 is not low, so the timer wins again: the threshold is strictly below.
    state.quota.providers[1].windows[0].remaining = 20;
    EXPECT_EQ(ClosedPanel::rightEar(state, settings).which, Which::timer);

    state.timer.reset();
    settings.setBlocks({RevurBlock::sessions}); // quota block off: nothing
    EXPECT_EQ(ClosedPanel::rightEar(state, settings).which, Which::none);
}

} // namespace
} // namespace ulmar
