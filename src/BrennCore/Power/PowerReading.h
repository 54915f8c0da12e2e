#pragma once

#include "BrennCore/Store/Record.h"
#include "Platform/PowerSources.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

namespace platform {
class UptimeClock;
}

class UPSShutdownCache;

/// The system's shutdown policy for UPS power; each threshold absent when off.
struct UPSShutdown {
    std::optional<std::int64_t> percent;      ///< "haltlevel"
    std::optional<std::int64_t> minutesLeft;  ///< "haltremain"
    std::optional<std::int64_t> afterMinutes; ///< "haltafter"
    ULMAR_RECORD(UPSShutdown, percent, minutesLeft, afterMinutes)

    /// The policy in "haltlevel on 20"-style lines; none when no setting is on.
    static std::optional<UPSShutdown> parse(std::string_view text);

    /// The policy, from the process's cache when it is young enough.
    static std::optional<UPSShutdown> current();
    static std::optional<UPSShutdown> current(platform::PowerSources& sources,
                                              UPSShutdownCache& cache);
};

/// The last policy answer of the process, kept for 300 s of uptime. The lock is held while
/// the sources are asked, so concurrent callers wait for one answer instead of asking again;
/// the asking is bounded, and running out of time is an answer of no policy like any other.
class UPSShutdownCache {
public:
    explicit UPSShutdownCache(const platform::UptimeClock& uptime, double bound = 5);
    static UPSShutdownCache& shared();
    std::optional<UPSShutdown> current(platform::PowerSources& sources);

    static constexpr double maxAge = 300;

private:
    const platform::UptimeClock& uptime_;
    double bound_;
    std::mutex lock_;
    bool held_ = false;
    double takenAt_ = 0;
    std::optional<UPSShutdown> answer_;
};

/// The preferred power source: an attached UPS, else the internal battery.
struct PowerReading {
    enum class Kind { ups, battery };

    Kind kind = Kind::ups;
    std::string name;
    std::int64_t percent = 0;
    bool onBattery = false;
    bool charging = false;
    std::optional<std::int64_t> minutesLeft;
    std::optional<UPSShutdown> shutdown;
    ULMAR_RECORD(PowerReading, kind, name, percent, onBattery, charging, minutesLeft, shutdown)

    /// Every power source's description, in the layer's order.
    static std::vector<platform::PowerDescription>
    sourceDescriptions(platform::PowerSources& sources = platform::PowerSources::shared());
    /// One description to a reading; none for a source that is not a UPS or internal battery,
    /// or that is not present.
    static std::optional<PowerReading> parse(const platform::PowerDescription& description);
    /// The first UPS, else the first battery; never carries `shutdown`.
    static std::optional<PowerReading>
    preferred(const std::vector<platform::PowerDescription>& descriptions);
    /// The preferred reading; a UPS carries the cached shutdown policy.
    static std::optional<PowerReading> read();
    static std::optional<PowerReading> read(platform::PowerSources& sources,
                                            UPSShutdownCache& cache);
    /// `read`, kept only when it is a UPS.
    static std::optional<PowerReading> readUPS();
    static std::optional<PowerReading> readUPS(platform::PowerSources& sources,
                                               UPSShutdownCache& cache);
    /// The preferred source is a UPS on battery; never asks for the policy.
    static bool upsOnBatteryNow(platform::PowerSources& sources = platform::PowerSources::shared());
};
ULMAR_ENUM_TEXT(PowerReading::Kind, ups, battery)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::UPSShutdown)
ULMAR_CODING_EXTERN(ulmar::PowerReading)
