#pragma once

#include "BrennCore/Store/Executor.h"
#include "Platform/PowerSources.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ulmar {

namespace platform {
class UptimeClock;
}

/// How much power the equipment behind a UPS draws, from the UPS's own Power Device values.
namespace UPSMeter {

/// One UPS power reading.
struct Reading {
    double watts = 0;
    bool measured = false; ///< the UPS's own active power, not rated power × load
    std::optional<std::int64_t> percentLoad;
    std::optional<std::int64_t> ratedWatts;
    bool operator==(const Reading&) const = default;
};

/// One value read from one element of a UPS's reports.
struct Field {
    std::uint32_t usage = 0;
    std::uint32_t collection = 0;
    std::int64_t raw = 0;
    std::uint32_t exponent = 0;
    bool operator==(const Field&) const = default;
};

inline constexpr std::uint32_t apparentPower = 0x33;
inline constexpr std::uint32_t activePower = 0x34;
inline constexpr std::uint32_t percentLoadUsage = 0x35;
inline constexpr std::uint32_t configActivePower = 0x44;
inline constexpr std::uint32_t output = 0x1C;
inline constexpr std::uint32_t flow = 0x1E;
inline constexpr std::uint32_t powerSummary = 0x24;

/// The field's value in base units: raw × 10^(exponent code − 7), the code a signed nibble.
double scaled(const Field& field);
/// The first field of the usage in the first preferred collection that has one, else in any.
std::optional<Field> field(std::uint32_t usage, const std::vector<std::uint32_t>& preferring,
                           const std::vector<Field>& fields);
/// The reading the fields of one device give, measured or estimated; none when neither works.
std::optional<Reading> reading(const std::vector<Field>& fields);
/// The fields a device's elements give, in reading order: features before inputs, the first of
/// each usage and collection kept.
std::vector<Field> fields(const platform::PowerMeterDevice& device);
/// Reads the UPSes in location order; the first that yields a reading wins. Blocks; one read of
/// the process at a time.
std::optional<Reading> read(platform::PowerSources& sources = platform::PowerSources::shared());

/// Reads the UPS in the background, throttled and backing off, and answers from memory.
class Poller {
public:
    using Read = std::function<std::optional<Reading>()>;

    /// `queue` runs the reads (a serial queue); `uptime` times them.
    Poller(Executor& queue, const platform::UptimeClock& uptime, Read read = nullptr);
    /// On its own serial queue, with the system's uptime and `UPSMeter::read`.
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    /// The last good reading at once; may start a background read. `present`: a UPS is listed.
    std::optional<Reading> value(bool present, double now);
    void setRead(Read read);

    static constexpr double firstDelay = 10;
    static constexpr double wait = 10;
    static constexpr double backOff[] = {30, 120, 600};
    static constexpr double busyBlank = 30;
    static constexpr double slowRead = 3;

private:
    struct State;
    static void poll(const std::shared_ptr<State>& state, std::int64_t generation);

    std::unique_ptr<Executor> ownQueue_;
    Executor& queue_;
    std::shared_ptr<State> state_;
};

} // namespace UPSMeter

} // namespace ulmar
