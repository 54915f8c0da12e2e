/*
 * Checks where a revur sits on a screen. locate takes the optional areas left and right of a gap,
 * the screen frame, its visible part and the inset, and returns a gap rectangle, a centre x, a y
 * and a height. origin then places a window of a given size against that point, also on displays
 * with negative coordinates.
 */
#include "BrennCore/Notices/RevurPlace.h"

#include <gtest/gtest.h>

using namespace ulmar;

// With both areas, a non-zero inset and space between the areas, the gap spans from the left
// area's end to the right one's start (662 to 850, width 188), x is the frame centre 756, and y is
// the frame top 982 with height 32. Otherwise x is still the frame centre, and y is the visible y
// plus height minus 4 (0 + 950 − 4 = 946) with height 26.
TEST(RevurPlace, ScreensWithAndWithoutARevur) {
    struct Case {
        const char* name;
        std::optional<ScreenRect> left, right;
        ScreenRect frame, visible;
        double inset;
        RevurPlace place;
    } cases[] = {
        {"built-in display with a revur", ScreenRect{0, 950, 662, 32},
         ScreenRect{850, 950, 662, 32}, ScreenRect{0, 0, 1512, 982}, ScreenRect{0, 0, 1512, 950},
         32, RevurPlace{ScreenRect{662, 950, 188, 32}, 756, 982, 32}},
        {"external display", std::nullopt, std::nullopt, ScreenRect{0, 0, 1920, 1080},
         ScreenRect{0, 70, 1920, 985}, 0, RevurPlace{std::nullopt, 960, 1051, 26}},
        {"inset without areas", std::nullopt, std::nullopt, ScreenRect{0, 0, 1512, 982},
         ScreenRect{0, 0, 1512, 950}, 32, RevurPlace{std::nullopt, 756, 946, 26}},
        {"areas that meet", ScreenRect{0, 950, 700, 32}, ScreenRect{700, 950, 812, 32},
         ScreenRect{0, 0, 1512, 982}, ScreenRect{0, 0, 1512, 950}, 32,
         RevurPlace{std::nullopt, 756, 946, 26}},
        {"areas but no inset", ScreenRect{0, 950, 662, 32}, ScreenRect{850, 950, 662, 32},
         ScreenRect{0, 0, 1512, 982}, ScreenRect{0, 0, 1512, 950}, 0,
         RevurPlace{std::nullopt, 756, 946, 26}},
        {"left of the main display", std::nullopt, std::nullopt, ScreenRect{-1920, 0, 1920, 1080},
         ScreenRect{-1920, 0, 1920, 1055}, 0, RevurPlace{std::nullopt, -960, 1051, 26}},
        {"revur on a display to the left", ScreenRect{-1512, 950, 662, 32},
         ScreenRect{-662, 950, 662, 32}, ScreenRect{-1512, 0, 1512, 982},
         ScreenRect{-1512, 0, 1512, 950}, 32,
         RevurPlace{ScreenRect{-850, 950, 188, 32}, -756, 982, 32}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RevurPlace::locate(c.left, c.right, c.frame, c.visible, c.inset), c.place)
            << c.name;
}

// x is the centre minus half the width, rounded half away from zero (756 − 150.5 = 605.5 → 606;
// −100 − 0.5 → −101). y is the stored y minus the height, unrounded (982 − 40.5 = 941.5).
TEST(RevurPlace, OriginRoundsHalvesAwayFromZero) {
    RevurPlace place{std::nullopt, 756, 982, 32};
    EXPECT_EQ(place.origin(301, 40), (RevurPlace::Point{606, 942}));
    EXPECT_EQ(place.origin(300, 40.5), (RevurPlace::Point{606, 941.5}));
    RevurPlace left{std::nullopt, -100, 10, 26};
    EXPECT_EQ(left.origin(1, 5), (RevurPlace::Point{-101, 5}));
}
