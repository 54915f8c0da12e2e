#pragma once

#include <optional>

namespace ulmar {

/// A rectangle in screen points, origin at the bottom left, y growing upwards.
struct ScreenRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const ScreenRect&) const = default;

    double minX() const { return x; }
    double maxX() const { return x + width; }
    double midX() const { return x + width / 2; }
    double maxY() const { return y + height; }
};

/// Where the panel sits on one screen: around the camera housing (the revur) when the screen
/// has one, else as a strip just under the menu bar.
struct RevurPlace {
    std::optional<ScreenRect> revur;
    double centre = 0; ///< x of the panel's centre line
    double top = 0;    ///< y of the panel's top edge
    double height = 0; ///< the closed panel's height
    bool operator==(const RevurPlace&) const = default;

    static constexpr double stripHeight = 26;

    /// The place from the screen's auxiliary top areas beside the revur, its frame, its
    /// visible frame and the top inset of its safe area.
    static RevurPlace locate(const std::optional<ScreenRect>& topLeft,
                             const std::optional<ScreenRect>& topRight, const ScreenRect& frame,
                             const ScreenRect& visibleFrame, double topInset);

    struct Point {
        double x = 0;
        double y = 0;
        bool operator==(const Point&) const = default;
    };
    /// The bottom-left corner of a window of that size: x rounded to whole points (halves away
    /// from zero), y not rounded.
    Point origin(double width, double height) const;
};

} // namespace ulmar
