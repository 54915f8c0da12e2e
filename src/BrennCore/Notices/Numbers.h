#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace ulmar::Numbers {

/// A whole-numbered double as a 64-bit integer, held at the type's ends (a date from a file may
/// be any double); 0 for NaN.
inline std::int64_t wholeNumber(double value) {
    using Limits = std::numeric_limits<std::int64_t>;
    if (std::isnan(value)) return 0;
    if (value >= 0x1p63) return Limits::max();
    if (value < -0x1p63) return Limits::min();
    return static_cast<std::int64_t>(value);
}

} // namespace ulmar::Numbers
