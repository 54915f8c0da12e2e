#pragma once

#include "Platform/DistributedNotifications.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
/// `systemBus` replaces the system bus's address (tests run a private one). A bus that is
/// lost or missing is tried again every `retry`.
class LinuxSleepWatch final : public SleepWatch {
public:
    explicit LinuxSleepWatch(std::optional<std::string> systemBus = std::nullopt,
                             std::chrono::milliseconds retry = std::chrono::seconds(5));
    ~LinuxSleepWatch() override;
    static LinuxSleepWatch& shared();

    Observation observe(Handler handler) override;

private:
    struct Buses;
    std::shared_ptr<Buses> buses_;
};

} // namespace ulmar::platform
