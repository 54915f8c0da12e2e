/*
 * Table tests for the panel's pure layout and gesture functions. They cover which screen the panel
 * goes on, which of four states it is in and the window traits of each, where it sits and the key
 * that names a layout. They also cover how hover, scroll, swipe and drag input turn into open or
 * close actions. Screen rectangles use bottom-up coordinates, as the flipped conversion to
 * top-left shows, so a frame's top is y plus height. SwipeTracker is the one stateful piece: it
 * sums scroll deltas across feed calls and reports an action once the sum passes a threshold.
 */
#include "Ulmar_Kovel/Panel/PanelGestures.h"
#include "Ulmar_Kovel/Panel/PanelLayout.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using namespace PanelGestures;

// A 1512 x 982 screen whose revur is 200 wide and 32 high, and a plain 1920 x 1080 screen.
PanelScreen notched(std::uint32_t number) {
    PanelScreen s;
    s.number = number;
    s.frame = {0, 0, 1512, 982};
    s.visibleFrame = {0, 0, 1512, 950};
    s.topInset = 32;
    // The two auxiliary areas leave a 200-wide gap from x 656 to 856 at the top of the screen, and
    // place() reports that gap as the revur.
    s.auxiliaryTopLeft = ScreenRect{0, 950, 656, 32};
    s.auxiliaryTopRight = ScreenRect{856, 950, 656, 32};
    return s;
}

// A screen with no revur; x shifts it right so a second screen can sit beside the first.
PanelScreen plain(std::optional<std::uint32_t> number, double x = 0) {
    PanelScreen s;
    s.number = number;
    s.frame = {x, 0, 1920, 1080};
    s.visibleFrame = {x, 0, 1920, 1056};
    return s;
}

TEST(PanelLayout, ScreenChoice) {
    struct Case {
        const char* display;
        std::vector<PanelScreen> screens;
        std::optional<std::size_t> chosen;
    };
    // A name that matches no screen, or does not parse, falls back to the first screen with a
    // revur, else to the first screen. With no screens there is no choice. 4294967298 is 2^32 + 2:
    // it is refused, not wrapped round to 2.
    const Case cases[] = {
        {"auto", {}, std::nullopt},
        {"auto", {plain(1), plain(2, 1920)}, 0},
        {"auto", {plain(1), notched(7)}, 1},              // the first with a revur
        {"2", {plain(1), plain(2, 1920), notched(7)}, 1}, // named by its number
        {"+2", {plain(1), plain(2, 1920)}, 1},            // a leading plus is accepted
        {"9", {plain(1), notched(7)}, 1},                 // disconnected: revur first
        {"9", {plain(1), plain(2, 1920)}, 0},             // then the first screen
        {"0", {plain(1), plain(std::nullopt, 1920)}, 1},  // no number counts as 0
        {"2 ", {plain(1), plain(2, 1920)}, 0},            // not a number
        {"-2", {plain(1), plain(2, 1920)}, 0},            // not unsigned
        {"4294967298", {plain(1), plain(2, 1920)}, 0},    // beyond 32 bits
        {"", {plain(1), plain(2, 1920)}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chooseScreen(c.screens, c.display), c.chosen) << '"' << c.display << '"';
}

TEST(PanelLayout, DisplayNumbersAreStableAndNeverZero) {
    EXPECT_EQ(displayNumber("HDMI-1"), displayNumber("HDMI-1"));
    EXPECT_NE(displayNumber("HDMI-1"), displayNumber("HDMI-2"));
    EXPECT_EQ(displayNumber("eDP-1"), 0xc659dedeu); // fixed across runs and builds
    // The empty name must still give a nonzero number, since a screen without a number counts as 0
    // in chooseScreen.
    EXPECT_NE(displayNumber(""), 0u);
}

TEST(PanelLayout, FourStatesAndTheirTraits) {
    struct Case {
        bool expanded, content, revur;
        PanelKind kind;
    };
    // Being expanded wins over everything else. Otherwise content gives the collapsed state, a
    // revur alone gives the revur state, and nothing at all gives hidden.
    const Case cases[] = {
        {true, false, false, PanelKind::expanded},  {true, true, true, PanelKind::expanded},
        {false, true, false, PanelKind::collapsed}, {false, true, true, PanelKind::collapsed},
        {false, false, true, PanelKind::revur},     {false, false, false, PanelKind::hidden},
    };
    for (const auto& c : cases)
        EXPECT_EQ(panelKind(c.expanded, c.content, c.revur), c.kind);

    struct TraitCase {
        PanelKind kind;
        bool byHotkey, wantsKeys;
        bool takesKey, shadow, overFullScreen;
    };
    // Only an expanded panel takes the key, and only when it was opened by hotkey or wants keys.
    // Only the hotkey case is overFullScreen, and the shadow belongs to the expanded panel alone.
    const TraitCase traits[] = {
        {PanelKind::expanded, true, false, true, true, true},
        {PanelKind::expanded, false, true, true, true, false},
        {PanelKind::expanded, false, false, false, true, false},
        {PanelKind::collapsed, true, true, false, false, false},
        {PanelKind::revur, false, false, false, false, false},
    };
    for (const auto& t : traits) {
        auto got = panelTraits(t.kind, t.byHotkey, t.wantsKeys);
        EXPECT_EQ(got.takesKey, t.takesKey);
        EXPECT_EQ(got.shadow, t.shadow);
        EXPECT_EQ(got.overFullScreen, t.overFullScreen);
    }
}

TEST(PanelLayout, LayoutKeysAndPlaces) {
    auto strip = plain(1).place();
    EXPECT_FALSE(strip.revur);
    // On a screen without a revur the strip is 26 high.
    EXPECT_EQ(strip.height, 26);
    EXPECT_EQ(strip.top, 1052); // 4 under the visible frame's top
    // The numbers after the kind are written with one decimal. First come the revur's width and
    // height, 0 when there is none. Then comes 26 for the plain strip or 32 over the revur, and
    // last the body limit passed in.
    EXPECT_EQ(layoutKey(PanelKind::collapsed, strip, 0), "collapsed 0.0 0.0 26.0 0.0");
    auto hanging = notched(1).place();
    ASSERT_TRUE(hanging.revur);
    EXPECT_EQ(*hanging.revur, (ScreenRect{656, 950, 200, 32}));
    // Over a revur the place's top is the screen frame's top, 982, not the visible frame's 950.
    EXPECT_EQ(hanging.top, 982);
    EXPECT_EQ(layoutKey(PanelKind::expanded, hanging, maxBody(notched(1).visibleFrame)),
              "expanded 200.0 32.0 32.0 840.0");
    EXPECT_EQ(layoutKey(PanelKind::revur, hanging, 0), "revur 200.0 32.0 32.0 0.0");
    // Unlike the fixed single decimal in layout keys, shortestNumber keeps 0.1 and 31.5 exactly as
    // they are written.
    EXPECT_EQ(shortestNumber(0.1), "0.1");
    EXPECT_EQ(shortestNumber(31.5), "31.5");
    EXPECT_EQ(maxBody({0, 0, 800, 300}), 240);
}

TEST(PanelLayout, FrameHangsFromTheTopRoundingHalvesAwayFromZero) {
    struct Case {
        double centre, width;
        double x;
    };
    // The frame is centred on place.centre with x = centre - width / 2, rounded half away from
    // zero. So 960 and 201 give 859.5, which becomes 860; 960.25 and 201 give 859.75, which
    // becomes 860; and 0 and 3 give -1.5, which becomes -2. The frame hangs from the top, so y =
    // 1052 - 26 = 1026.
    const Case cases[] = {
        {960, 200, 860}, {960, 201, 860},                // 859.5 rounds up
        {961, 200, 861}, {960.25, 201, 860}, {0, 3, -2}, // -1.5 rounds away from zero
    };
    for (const auto& c : cases) {
        RevurPlace place{std::nullopt, c.centre, 1052, 26};
        auto frame = panelFrame(place, c.width, 26);
        EXPECT_EQ(frame.x, c.x) << c.centre << " " << c.width;
        EXPECT_EQ(frame.y, 1026);
        EXPECT_EQ(frame.height, 26);
    }
    // Top-left coordinates of the same frame on the first screen, and back.
    ScreenRect mac{860, 1026, 200, 26};
    // Flipping maps y to screen height - y - height, here 1080 - 1026 - 26 = 28, and flipping
    // twice gives the frame back.
    EXPECT_EQ(flipped(mac, 1080), (ScreenRect{860, 28, 200, 26}));
    EXPECT_EQ(flipped(flipped(mac, 1080), 1080), mac);
}

TEST(PanelLayout, OccupiedStripOnlyForTheClosedPanelOverARevur) {
    ScreenRect frame{594, 950, 524, 32};
    // Only a collapsed panel over a revur reports an occupied strip, spanning x 594 to 594 + 524 =
    // 1118.
    EXPECT_EQ(occupiedStrip(PanelKind::collapsed, true, frame), (std::array<double, 2>{594, 1118}));
    for (auto kind : {PanelKind::expanded, PanelKind::revur, PanelKind::hidden})
        EXPECT_FALSE(occupiedStrip(kind, true, frame));
    EXPECT_FALSE(occupiedStrip(PanelKind::collapsed, false, frame));
}

TEST(PanelGestures, HotkeyTable) {
    ASSERT_EQ(hotkeys.size(), 4u);
    struct Case {
        const char* id;
        std::optional<std::pair<std::uint16_t, std::uint32_t>> registered;
    };
    // "none" is a row of the table yet registers nothing, and an unknown or empty id finds no row.
    const Case cases[] = {
        {"none", std::nullopt},           {"ctrlOptN", std::pair{45, 6144}},
        {"cmdOptN", std::pair{45, 2304}}, {"ctrlOptSpace", std::pair{49, 6144}},
        {"ctrlOptX", std::nullopt},       {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto row = hotkeyToRegister(c.id);
        ASSERT_EQ(row.has_value(), c.registered.has_value()) << c.id;
        if (row) {
            EXPECT_EQ((std::pair{row->keyCode, row->modifierMask}), *c.registered);
        }
    }
    EXPECT_EQ(hotkeys[1].label, "⌃⌥ N");
}

TEST(PanelGestures, HoverSchedules) {
    struct Case {
        bool inside, expanded, byHover, openOnHover;
        Hover result;
    };
    // Only entering a closed panel with hover opening on schedules an open, and only leaving a
    // panel that hover opened schedules a close.
    const Case cases[] = {
        {true, false, false, true, Hover::openLater},
        {true, false, false, false, Hover::nothing}, // hover opening off
        {true, true, true, true, Hover::nothing},    // re-entering cancels only
        {false, true, true, true, Hover::closeLater},
        {false, true, false, true, Hover::nothing}, // opened another way
        {false, false, false, true, Hover::nothing},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hoverChanged(c.inside, c.expanded, c.byHover, c.openOnHover), c.result);
}

using Phase = Scroll::Phase;
using Action = SwipeTracker::Action;

// The third field is true for these trackpad events and false for the wheel events below; the last
// field, true here, is what the wheel cases pass as inverted.
Scroll pad(Phase phase, double fingersDown, bool momentum = false) {
    // Natural scrolling: the delta follows the fingers.
    return {phase, momentum, true, fingersDown, true};
}

TEST(PanelGestures, TrackpadSwipeActsOncePerGestureAndIgnoresMomentum) {
    SwipeTracker swipe;
    EXPECT_EQ(swipe.feed(pad(Phase::began, 10), false, {}), Action::none);
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 10), false, {}), Action::none);
    // The sum passes 28 only here, since 10 + 10 + 9 = 29. The gesture is then spent, and further
    // deltas do nothing until it ends.
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 9), false, {}), Action::open); // 29 > 28
    EXPECT_TRUE(swipe.done());
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 100), false, {}), Action::none); // spent
    // The ended phase resets the sum to 0 and lets the next gesture act again.
    EXPECT_EQ(swipe.feed(pad(Phase::ended, 0), false, {}), Action::none);
    EXPECT_FALSE(swipe.done());
    EXPECT_EQ(swipe.sum(), 0);

    // Momentum after the fingers left never counts.
    EXPECT_EQ(swipe.feed(pad(Phase::none, 200, true), false, {}), Action::none);
    EXPECT_EQ(swipe.sum(), 0);

    // Exactly the threshold is not enough.
    swipe.feed(pad(Phase::began, 14), false, {});
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 14), false, {}), Action::none);
    // 14 + 14 = 28 only equals the threshold and does not act; the extra 0.5 makes 28.5.
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 0.5), false, {}), Action::open);
}

TEST(PanelGestures, SwipeUpClosesUnlessOverAList) {
    SwipeTracker swipe;
    int asked = 0;
    auto overList = [&] {
        ++asked;
        return true;
    };
    // With the panel open, upward deltas are negative. -20 alone stays under the threshold, so the
    // list question is not asked yet.
    swipe.feed(pad(Phase::began, -20), true, overList);
    EXPECT_EQ(asked, 0); // not asked before the threshold
    // At -40 the threshold is passed and overList is asked once. Its true answer leaves the list
    // scrolling, so the panel does not close.
    EXPECT_EQ(swipe.feed(pad(Phase::changed, -20), true, overList), Action::none);
    EXPECT_EQ(asked, 1);
    swipe.feed(pad(Phase::ended, 0), true, overList);
    swipe.feed(pad(Phase::began, -20), true, {});
    // With no list under the pointer, the same swipe closes the panel.
    EXPECT_EQ(swipe.feed(pad(Phase::changed, -20), true, [] { return false; }), Action::close);
    // A downward swipe of the open panel does nothing.
    swipe.feed(pad(Phase::began, 50), true, {});
    EXPECT_EQ(swipe.feed(pad(Phase::changed, 50), true, {}), Action::none);
}

TEST(PanelGestures, WheelLinesKeepSummingAndRespectDirection) {
    struct Case {
        double delta;
        bool inverted;
        double sum; // after one event on the closed panel
    };
    // A wheel turned toward the user reports a negative delta without natural scrolling.
    const Case cases[] = {{-1, false, 1}, {1, false, -1}, {1, true, 1}, {-1, true, -1}};
    // Each case uses a fresh tracker. Without inversion the wheel delta's sign is flipped before
    // summing, so -1 gives 1; with inversion the delta is summed as it is.
    for (const auto& c : cases) {
        SwipeTracker swipe;
        swipe.feed({Phase::none, false, false, c.delta, c.inverted}, false, {});
        EXPECT_EQ(swipe.sum(), c.sum);
    }
    SwipeTracker wheel;
    Scroll notch{Phase::none, false, false, -1, false};
    EXPECT_EQ(wheel.feed(notch, false, {}), Action::none);
    EXPECT_EQ(wheel.feed(notch, false, {}), Action::none); // 2 lines: not above 2
    // The third notch makes 3 lines, which is above 2, so it opens, and the sum resets.
    EXPECT_EQ(wheel.feed(notch, false, {}), Action::open);
    EXPECT_FALSE(wheel.done()); // a wheel has no gesture to spend
    EXPECT_EQ(wheel.sum(), 0);
}

TEST(PanelGestures, DragZone) {
    ScreenRect screen{0, 0, 1920, 1080};
    struct Case {
        double x, y;
        std::uint64_t count, atPress;
        bool files;
        bool opens;
    };
    // A drag opens the panel only when it carries files and began after the press (count above
    // atPress). It must also be fewer than 44 points under the top at 1080 and fewer than 220
    // points either side of the centre at 960; 741 is 960 - 219.
    const Case cases[] = {
        {960, 1070, 2, 1, true, true},
        {960, 1037, 2, 1, true, true},   // 43 under the top
        {960, 1036, 2, 1, true, false},  // 44 under the top
        {1179, 1070, 2, 1, true, true},  // 219 from the centre
        {1180, 1070, 2, 1, true, false}, // 220 from the centre
        {741, 1070, 2, 1, true, true},
        {960, 1070, 1, 1, true, false},  // no new drag since the press
        {960, 1070, 2, 1, false, false}, // text only
    };
    for (const auto& c : cases)
        EXPECT_EQ(dragOpens({c.x, c.y}, screen, c.count, c.atPress, c.files), c.opens)
            << c.x << "," << c.y;
}

} // namespace
} // namespace ulmar
