/*
 * Reads the system clocks as floating-point seconds; SystemUptime is a single shared instance on
 * the clock that stops during sleep.
 */
#include "Platform/Uptime.h"

#include <ctime>

namespace ulmar::platform {

namespace {

double clockSeconds(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Example: 5 s and 250000000 ns give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

class SystemUptime final : public UptimeClock {
public:
    double seconds() const override { return clockSeconds(CLOCK_MONOTONIC); }
};

} // namespace

const UptimeClock& UptimeClock::system() {
    static const SystemUptime clock;
    return clock;
}

double bootClockSeconds() {
    return clockSeconds(CLOCK_BOOTTIME);
}

} // namespace ulmar::platform
