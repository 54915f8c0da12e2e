#pragma once

namespace ulmar {

/// The panel colours a block's decisions pick from; the widgets turn them into paint.
enum class Tint {
    primary,   ///< white
    secondary, ///< white at 62 %
    faint,     ///< white at 16 %
    amber,
    amberSoft, ///< amber at 90 %
    green,
    orange, ///< the desktop's standard orange
};

} // namespace ulmar
