#pragma once

#include "Platform/DistributedNotifications.h"

#include <functional>
#include <memory>

namespace ulmar::platform {

/// The machine and its screens going to sleep and waking.
class SleepWatch {
public:
    enum class Event { systemWillSleep, systemDidWake, screensDidSleep, screensDidWake };
    using Handler = std::function<void(Event)>;

    virtual ~SleepWatch() = default;
    /// Calls the handler, on the watch's own thread, for every event until the observation
    /// ends. A watch that cannot reach the system never calls it.
    virtual Observation observe(Handler handler) = 0;
};

/// logind's `PrepareForSleep` on the system bus for the system, and the screen saver's
/// `ActiveChanged` on the session bus (freedesktop's and GNOME's names) for the screens.
class LinuxSleepWatch final : public SleepWatch {
public:
    LinuxSleepWatch();
    ~LinuxSleepWatch() override;
    static LinuxSleepWatch& shared();

    Observation observe(Handler handler) override;

private:
    struct Buses;
    std::shared_ptr<Buses> buses_;
};

} // namespace ulmar::platform
