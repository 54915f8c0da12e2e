/*
 * Finds where the panel sits on one screen, and from that place where the bottom-left corner of a
 * window of a given size goes.
 */
#include "BrennCore/Notices/RevurPlace.h"

#include <cmath>

namespace ulmar {

RevurPlace RevurPlace::locate(const std::optional<ScreenRect>& topLeft,
                              const std::optional<ScreenRect>& topRight, const ScreenRect& frame,
                              const ScreenRect& visibleFrame, double topInset) {
    // Only a positive inset with a real gap between the two top areas counts as a housing;
    // anything else falls to the menu-bar strip.
    if (topInset > 0 && topLeft && topRight && topRight->minX() > topLeft->maxX()) {
        ScreenRect revur{topLeft->maxX(), frame.maxY() - topInset,
                         topRight->minX() - topLeft->maxX(), topInset};
        return {revur, revur.midX(), frame.maxY(), topInset};
    }
    // The strip is centred on the whole frame, 4 points below the visible frame's top.
    return {std::nullopt, frame.midX(), visibleFrame.maxY() - 4, stripHeight};
}

RevurPlace::Point RevurPlace::origin(double width, double height) const {
    // A centre of 700 and a width of 301 give x = round(549.5) = 550.
    return {std::round(centre - width / 2), top - height};
}

} // namespace ulmar
