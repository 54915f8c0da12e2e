#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>

namespace ulmar {

/// The panel's countdown: a plain timer, or the focus period and the rest of a focus routine.
struct RevurTimer {
    enum class Kind { plain, focus, rest };

    Kind kind = Kind::plain;
    Date ends;
    std::int64_t minutes = 0; ///< the length it was started with
    ULMAR_RECORD(RevurTimer, kind, ends, minutes)

    RevurTimer() = default;
    RevurTimer(Kind kind, std::int64_t minutes, Date now)
        : kind(kind), ends(now + static_cast<double>(minutes) * 60), minutes(minutes) {}

    /// Seconds from `now` to the end; negative once it has run out.
    double remaining(Date now) const { return ends - now; }
    bool isOver(Date now) const { return !(ends > now); }
    /// The remaining seconds in minutes, rounded up, never below 0.
    std::int64_t minutesLeft(Date now) const;
    /// What follows a finished timer: a 5-minute rest after a focus period, else nothing.
    std::optional<RevurTimer> next(Date now) const;
};
ULMAR_ENUM_TEXT(RevurTimer::Kind, plain, focus, rest)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RevurTimer)
