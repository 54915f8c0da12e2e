#pragma once

#include <atomic>

namespace ulmar::platform {

/// Seconds since boot on a clock that stops while the machine sleeps (CLOCK_MONOTONIC), the
/// clock of rates, caches and pollers; injectable so tests move it by hand.
class UptimeClock {
public:
    virtual ~UptimeClock() = default;
    virtual double seconds() const = 0;
    static const UptimeClock& system();
};

/// An uptime clock that stands still until moved. Safe to read from any thread.
class ManualUptimeClock final : public UptimeClock {
public:
    explicit ManualUptimeClock(double start = 1000) : now_(start) {}
    double seconds() const override { return now_.load(); }
    void set(double seconds) { now_.store(seconds); }
    void advance(double seconds) { now_.store(now_.load() + seconds); }

private:
    std::atomic<double> now_;
};

/// Seconds since boot on a clock that keeps counting through suspend (CLOCK_BOOTTIME).
double bootClockSeconds();

} // namespace ulmar::platform
