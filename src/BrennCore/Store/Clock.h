#pragma once

#include "BrennCore/Store/Date.h"

namespace ulmar {

/// The source of "now", injectable so that tests never wait for real time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    static const Clock& system();
};

/// A clock that stands still until moved.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{1'800'000'000}) : now_(start) {}
    Date now() const override { return now_; }
    void set(Date date) { now_ = date; }
    void advance(double seconds) { now_ = now_ + seconds; }

private:
    Date now_;
};

} // namespace ulmar
