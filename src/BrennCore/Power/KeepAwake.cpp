/*
 * Builds a keep-awake plan from the chosen mode and judges, from the current conditions, whether
 * the assertion is held, waits or has ended.
 */
#include "BrennCore/Power/KeepAwake.h"

namespace ulmar::KeepAwake {

Plan Plan::make(Mode mode, Date now) {
    Plan plan{mode, std::nullopt};
    // The untimed modes leave `until` empty.
    if (mode == Mode::minutes30) plan.until = now + 1800;
    if (mode == Mode::hour) plan.until = now + 3600;
    return plan;
}

Verdict Plan::verdict(bool queueBusy, bool vpnUp, bool onBattery, Date now) const {
    switch (mode) {
    case Mode::off:
        return Verdict::over;
    case Mode::minutes30:
    case Mode::hour:
        // A timed plan is over exactly at `until`, and one without `until` counts as over.
        if (!until || *until <= now) return Verdict::over;
        // On battery a live timed plan waits, so it can hold again once mains power returns before
        // `until`.
        return onBattery ? Verdict::idle : Verdict::hold;
    case Mode::queue:
        return queueBusy && !onBattery ? Verdict::hold : Verdict::idle;
    case Mode::vpn:
        return vpnUp && !onBattery ? Verdict::hold : Verdict::idle;
    }
    // Reached only for a value outside the enumeration.
    return Verdict::over;
}

} // namespace ulmar::KeepAwake
