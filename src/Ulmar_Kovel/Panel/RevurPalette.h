#pragma once

namespace ulmar {

/// The panel's fixed colours in sRGB; the panel is drawn light-on-black.
struct RevurPalette {
    struct Colour {
        double red = 1, green = 1, blue = 1, alpha = 1;
        bool operator==(const Colour&) const = default;
    };

    static constexpr Colour white{1, 1, 1, 1};
    /// Secondary text, captions, the control row.
    static constexpr Colour secondary{1, 1, 1, 0.62};
    /// The track behind bars.
    static constexpr Colour track{1, 1, 1, 0.16};
    /// Warnings and low values.
    static constexpr Colour warning{1.0, 0.7, 0.25, 1};
    /// Finished and healthy marks.
    static constexpr Colour good{0.3, 0.8, 0.45, 1};
    /// Critical notices only.
    static constexpr Colour critical{1.0, 0.36, 0.33, 1};
    /// The microphone-in-use dot.
    static constexpr Colour orange{1.0, 0.58, 0.0, 1};
};

} // namespace ulmar
