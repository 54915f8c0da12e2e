#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <optional>

namespace ulmar::KeepAwake {

/// What the user chose: keep the machine from idle sleep for a while or while something runs.
enum class Mode { off, minutes30, hour, queue, vpn };
ULMAR_ENUM_TEXT(Mode, off, minutes30, hour, queue, vpn)

/// Whether the assertion must be held now, the plan waits, or it has ended.
enum class Verdict { hold, idle, over };

struct Plan {
    Mode mode = Mode::off;
    std::optional<Date> until; ///< the end of a timed mode

    /// A plan chosen now: the timed modes run 30 or 60 minutes from `now`.
    static Plan make(Mode mode, Date now);

    /// Never keeps the machine awake on battery; the timed modes end at `until`, the others
    /// never end by themselves.
    Verdict verdict(bool queueBusy, bool vpnUp, bool onBattery, Date now) const;

    bool operator==(const Plan&) const = default;
};

} // namespace ulmar::KeepAwake
