#pragma once

// The gestures that open and close the panel, as plain decisions: the hot-key table, hover,
// swipe sums and the file-drag zone.

#include "BrennCore/Notices/RevurPlace.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace ulmar {

/// One choice of the global hot key; key codes and modifier masks are the other platform's.
struct PanelHotkey {
    std::string_view id;
    std::string_view label; ///< a Russian text of the interface
    std::uint16_t keyCode = 0;
    std::uint32_t modifierMask = 0;
};

namespace PanelGestures {

inline constexpr std::array<PanelHotkey, 4> hotkeys{{
    {"none", "Нет", 0, 0},
    {"ctrlOptN", "⌃⌥ N", 45, 6144},
    {"cmdOptN", "⌥⌘ N", 45, 2304},
    {"ctrlOptSpace", "⌃⌥ Пробел", 49, 6144},
}};
/// The registered hot key's identifier: signature "KVRM", id "KOVL".
inline constexpr std::uint32_t hotkeySignature = 0x4b56524d;
inline constexpr std::uint32_t hotkeyID = 0x4b4f564c;

/// The row to register for a setting, or nothing ("none" and unknown ids).
std::optional<PanelHotkey> hotkeyToRegister(std::string_view id);

inline constexpr double hoverOpenDelay = 0.3;
inline constexpr double hoverCloseDelay = 0.6;
inline constexpr double preciseSwipeThreshold = 28.0;
inline constexpr double lineSwipeThreshold = 2.0;
inline constexpr double dragZoneDepth = 44;
inline constexpr double dragZoneHalfWidth = 220;

/// What a pointer entry or exit schedules (after cancelling both hover timers).
enum class Hover { nothing, openLater, closeLater };
Hover hoverChanged(bool inside, bool expanded, bool byHover, bool openOnHover);

/// One scroll event over the panel window.
struct Scroll {
    enum class Phase { none, began, changed, ended, cancelled };
    Phase phase = Phase::none;
    bool momentum = false;
    bool precise = false;  ///< pixel deltas (a trackpad), else lines (a wheel)
    double deltaY = 0;     ///< positive when the content moves down
    bool inverted = false; ///< natural scrolling
};

/// The sums of one gesture. `feed` gives the action the event causes; `overList` answers
/// whether the event's point lies in a scrolling list of the open panel.
class SwipeTracker {
public:
    enum class Action { none, open, close };
    Action feed(const Scroll& scroll, bool expanded, const std::function<bool()>& overList);

    double sum() const { return sum_; }
    bool done() const { return done_; }

private:
    double sum_ = 0;
    bool done_ = false;
};

/// A left-button drag in another program opens the closed panel when the pointer is near the
/// top centre of the screen and a new drag that carries files has begun since the last press.
bool dragOpens(const RevurPlace::Point& pointer, const ScreenRect& screenFrame,
               std::uint64_t changeCount, std::uint64_t countAtPress, bool offersFiles);

} // namespace PanelGestures
} // namespace ulmar
