#pragma once

// Where the panel window stands and what it hosts: plain decisions of the panel controller,
// in the screens' bottom-left coordinates (y grows upwards), as `RevurPlace` uses them.

#include "BrennCore/Notices/RevurPlace.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One screen as the controller sees it.
struct PanelScreen {
    std::optional<std::uint32_t> number; ///< the screen's stable number; none counts as 0
    ScreenRect frame;
    ScreenRect visibleFrame;
    double topInset = 0; ///< the safe area's top inset: the revur's height
    std::optional<ScreenRect> auxiliaryTopLeft;
    std::optional<ScreenRect> auxiliaryTopRight;
    bool operator==(const PanelScreen&) const = default;

    bool hasRevur() const { return topInset > 0 && auxiliaryTopLeft.has_value(); }
    RevurPlace place() const {
        return RevurPlace::locate(auxiliaryTopLeft, auxiliaryTopRight, frame, visibleFrame,
                                  topInset);
    }
};

/// A stable number for a screen from its connector name ("HDMI-1"), the same on every run, so
/// the `display` setting keeps naming the same screen; never 0.
std::uint32_t displayNumber(std::string_view screenName);

/// The `display` setting as a screen number: unsigned 32-bit decimal with an optional "+".
std::optional<std::uint32_t> parseDisplayNumber(std::string_view setting);

/// The screen the setting names, else the first with a revur, else the first; the index into
/// `screens`.
std::optional<std::size_t> chooseScreen(const std::vector<PanelScreen>& screens,
                                        std::string_view display);

/// The four states of the panel window.
enum class PanelKind { hidden, revur, collapsed, expanded };

PanelKind panelKind(bool expanded, bool closedHasContent, bool screenHasRevur);

/// The name of a shown kind in the layout key ("expanded", "collapsed", "revur").
std::string_view panelKindName(PanelKind kind);

/// A double as the shortest text that reads back the same, with ".0" on whole numbers.
std::string shortestNumber(double value);

/// The key that decides whether the hosted view must be rebuilt: the kind, the revur's width
/// and height, the place height and the extra number.
std::string layoutKey(PanelKind kind, const RevurPlace& place, double extra);

/// The open panel's tallest body: the visible height less 110, at least 240.
double maxBody(const ScreenRect& visibleFrame);

/// The window frame of a content size hanging from the place's top at its centre.
ScreenRect panelFrame(const RevurPlace& place, double width, double height);

/// What the window is while in a kind.
struct PanelTraits {
    bool takesKey = false;
    bool shadow = false;
    bool overFullScreen = false; ///< shown over full-screen windows too
};
PanelTraits panelTraits(PanelKind kind, bool byHotkey, bool wantsKeys);

/// The strip [minX, maxX] the closed panel covers on a screen with a revur; nothing otherwise.
std::optional<std::array<double, 2>> occupiedStrip(PanelKind kind, bool screenHasRevur,
                                                   const ScreenRect& frame);

/// Bottom-left and top-left screen coordinates, flipped around the first screen's height.
ScreenRect flipped(const ScreenRect& rect, double firstScreenHeight);

} // namespace ulmar
