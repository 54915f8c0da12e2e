#pragma once

#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace ulmar {

namespace json {
struct Coder;
}

/// One power event worth telling the owner.
struct PowerEvent {
    enum class Kind { lost, low, shutdown, back, wasOut, batteryLow };

    Kind kind = Kind::lost;
    std::int64_t percent = 0;
    std::optional<std::int64_t> minutesLeft;
    std::optional<std::int64_t> shutdownPercent;
    bool charging = false;
    Date since;
    std::optional<Date> until;
    std::int64_t lowest = 0;
    std::optional<Date> at;
    std::optional<Date> offSince;
    ULMAR_RECORD(PowerEvent, kind, percent, minutesLeft, shutdownPercent, charging, since, until,
                 lowest, at, offSince)
};
ULMAR_ENUM_TEXT(PowerEvent::Kind, lost, low, shutdown, back, wasOut, batteryLow)

/// The outage rules' state between readings; stored by the caller as JSON. Clock values are
/// seconds on a clock that keeps counting through suspend, and are never stored.
struct PowerRule {
    std::optional<Date> onSince;
    std::int64_t lowest = 100;
    bool lost = false;
    bool low = false;
    bool down = false;
    bool batteryTold = false;
    bool told = false;
    std::optional<PowerEvent> waiting;
    std::optional<Date> waitingSince;
    std::optional<Date> lastOnBattery;
    std::optional<Date> lastTry;
    std::optional<std::int64_t> tries;
    std::optional<std::set<std::string>> reached;
    std::optional<double> absentSince;
    std::optional<Date> flying;
    std::optional<double> lastRead;
    std::optional<double> onClock;
    std::optional<double> tryClock;

    // The coded fields, in their stored order.
    template <class Self, class F> static void forEachField(Self& self, F&& field) {
        field("onSince", self.onSince);
        field("lowest", self.lowest);
        field("lost", self.lost);
        field("low", self.low);
        field("down", self.down);
        field("batteryTold", self.batteryTold);
        field("told", self.told);
        field("waiting", self.waiting);
        field("waitingSince", self.waitingSince);
        field("lastTry", self.lastTry);
        field("tries", self.tries);
        field("reached", self.reached);
        field("lastOnBattery", self.lastOnBattery);
    }
    bool operator==(const PowerRule&) const = default;

    static constexpr double lostAfter = 30;
    static constexpr std::int64_t lowPercent = 30;
    static constexpr std::int64_t lowMinutes = 10;
    static constexpr std::int64_t batteryLowPercent = 20;
    static constexpr std::int64_t batteryRearmPercent = 25;
    static constexpr double minute = 60;
    static constexpr double maxWait = 86'400;
    static constexpr double absentReset = 600;
    static constexpr double offGap = 120;
    static constexpr double readGap = 15;
    static constexpr std::array<double, 8> retryDelays{60, 60, 60, 120, 300, 300, 600, 900};

    /// Takes this pass's reading; returns the event to deliver now, or none. Without a clock
    /// value the wall-clock time stands in for it.
    std::optional<PowerEvent> step(const std::optional<PowerReading>& reading, Date now,
                                   std::optional<double> clockValue = std::nullopt);
    /// Reports a handed-out event's delivery: the receivers it reached and whether only some.
    void delivered(const PowerEvent& event, const std::set<std::string>& receivers, bool partial);
    void deliveredAll(const PowerEvent& event) { delivered(event, {}, false); }
    void notDelivered(const PowerEvent& event) { delivered(event, {}, true); }

    /// Seconds on the clock that counts through suspend.
    static double clock();

    /// The stored form: the coded keys in their order.
    std::string encoded(const json::Coder& coder) const;
    static std::optional<PowerRule> decode(std::string_view text, const json::Coder& coder);

private:
    std::optional<PowerEvent> upsRule(const PowerReading& reading, Date now, double c);
    std::optional<PowerEvent> batteryRule(const PowerReading& reading, Date now);
    void dropWaiting();
    void closePeriod();
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PowerEvent)
