/*
 * Plain decisions for opening and closing the panel: the hot-key row for a setting, which hover
 * timer to start, whether a scroll gesture opens or closes, and whether a file drag is in the
 * opening zone. Only `SwipeTracker` holds state, and only across the events of one gesture.
 */
#include "Ulmar_Kovel/Panel/PanelGestures.h"

#include <cmath>

namespace ulmar::PanelGestures {

std::optional<PanelHotkey> hotkeyToRegister(std::string_view id) {
    // "none" is a row of the table, yet it yields nothing, so no hot key is registered for it.
    if (id == "none") return std::nullopt;
    for (const auto& row : hotkeys)
        if (row.id == id) return row;
    return std::nullopt;
}

Hover hoverChanged(bool inside, bool expanded, bool byHover, bool openOnHover) {
    // Entering schedules an open only for a closed panel with open-on-hover; leaving schedules a
    // close only for a panel that hover opened.
    if (inside) return !expanded && openOnHover ? Hover::openLater : Hover::nothing;
    return expanded && byHover ? Hover::closeLater : Hover::nothing;
}

SwipeTracker::Action SwipeTracker::feed(const Scroll& scroll, bool expanded,
                                        const std::function<bool()>& overList) {
    using Phase = Scroll::Phase;
    Action action = Action::none;
    if (scroll.phase == Phase::began) {
        sum_ = 0;
        done_ = false;
    }
    // Momentum events never count. `done_` is set only after a precise swipe, so a trackpad
    // gesture acts at most once before it ends, while wheel lines can act again and again.
    if (!scroll.momentum && !done_) {
        // Example, trackpad, not inverted: two events with deltaY -15 sum to 30, above 28, which
        // opens a closed panel.
        sum_ += scroll.inverted ? scroll.deltaY : -scroll.deltaY;
        double threshold = scroll.precise ? preciseSwipeThreshold : lineSwipeThreshold;
        // An upward swipe inside a list scrolls the list instead.
        if (expanded && sum_ < -threshold && !(overList && overList())) {
            done_ = scroll.precise;
            sum_ = 0;
            action = Action::close;
        } else if (!expanded && sum_ > threshold) {
            done_ = scroll.precise;
            sum_ = 0;
            action = Action::open;
        }
    }
    // The reset comes after the sum, so the ending event itself can still trigger an action.
    if (scroll.phase == Phase::ended || scroll.phase == Phase::cancelled) {
        sum_ = 0;
        done_ = false;
    }
    return action;
}

bool dragOpens(const RevurPlace::Point& pointer, const ScreenRect& screenFrame,
               std::uint64_t changeCount, std::uint64_t countAtPress, bool offersFiles) {
    // With y growing upwards, the zone is the band within 44 of the screen's top edge and within
    // 220 either side of its centre; a changed count means a new drag began after the press.
    return pointer.y > screenFrame.maxY() - dragZoneDepth &&
           std::abs(pointer.x - screenFrame.midX()) < dragZoneHalfWidth &&
           changeCount != countAtPress && offersFiles;
}

} // namespace ulmar::PanelGestures
