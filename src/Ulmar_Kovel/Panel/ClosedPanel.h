#pragma once

// What the closed panel shows: the left ear (the one thing that most needs the user) and the
// right ear (the timer or the tightest quota), as plain descriptions drawn by the view.

#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <string>
#include <vector>

namespace ulmar {

/// One piece of an ear's row: a symbol, a text or a filled dot.
struct EarPart {
    enum class Kind { symbol, text, dot };
    Kind kind = Kind::text;
    std::string value; ///< the symbol's name or the text
    RevurPalette::Colour colour = RevurPalette::white;
    double size = 0;          ///< a dot's diameter
    bool equalDigits = false; ///< digits of equal width
    bool keep = false;        ///< cut the other texts first
    bool operator==(const EarPart&) const = default;

    static EarPart symbol(std::string name, RevurPalette::Colour colour);
    static EarPart text(std::string text, RevurPalette::Colour colour);
    static EarPart dot(double size, RevurPalette::Colour colour);
};

/// One ear's content; `which` empty for an ear with nothing to show.
struct EarItem {
    enum class Which {
        none,
        notice,
        meeting,
        asks,
        waiting,
        timerDone,
        caps,
        done,
        restored,
        camera,
        microphone,
        timer,
        quota,
    };
    Which which = Which::none;
    std::vector<EarPart> parts;
    bool operator==(const EarItem&) const = default;

    /// The texts of the row one after another, for tests and accessibility.
    std::string text() const;
};

namespace ClosedPanel {

inline constexpr double earWidth = 150;
inline constexpr double earInset = 12;
inline constexpr double stripLeftMax = 260;
inline constexpr double stripSpacing = 14;
inline constexpr double stripInset = 14;
inline constexpr double earCornerRadius = 10;
inline constexpr double fontSize = 12;
inline constexpr double symbolSize = 10;
inline constexpr double itemSpacing = 5;
inline constexpr double rightSpacing = 4;

/// The accent colour of the settings as a palette colour.
RevurPalette::Colour accent(const RevurSettings& settings);

EarItem leftEar(const RevurState& state, const RevurSettings& settings);
EarItem rightEar(const RevurState& state, const RevurSettings& settings);

/// The closed panel's width with a revur: both ears and the gap between them.
inline double earsWidth(double gap) {
    return gap + 2 * earWidth + 2 * earInset;
}

} // namespace ClosedPanel
} // namespace ulmar
