/*
 * Derives a countdown's remaining whole minutes and the timer that follows a finished focus
 * period.
 */
#include "BrennCore/Notices/RevurTimer.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Notices/Numbers.h"

#include <algorithm>
#include <cmath>

namespace ulmar {

std::int64_t RevurTimer::minutesLeft(Date now) const {
    // 90.5 seconds left gives ceil(1.51) = 2 minutes, and a timer that has run out gives 0.
    return std::max<std::int64_t>(Numbers::wholeNumber(std::ceil(remaining(now) / 60)), 0);
}

std::optional<RevurTimer> RevurTimer::next(Date now) const {
    if (kind != Kind::focus) return std::nullopt;
    return RevurTimer(Kind::rest, 5, now);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::RevurTimer)
