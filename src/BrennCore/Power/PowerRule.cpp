/*
 * A state machine that turns successive power readings into outage and battery events and decides
 * when to hand each one out. step first tracks whether the UPS is present, then runs upsRule or
 * batteryRule, keeps at most one waiting event, and applies the retry schedule. delivered feeds
 * the outcome back, so the event is dropped, kept with its receivers, or turned from wasOut into
 * back. The fields listed in forEachField persist between runs. The clock fields do not, so
 * elapsed times fall back to wall-clock differences when they are missing.
 */
#include "BrennCore/Power/PowerRule.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Power/PowerCoding.h"
#include "Platform/Uptime.h"

#include <algorithm>

namespace ulmar {

namespace {

bool isOutageKind(PowerEvent::Kind kind) {
    return kind == PowerEvent::Kind::lost || kind == PowerEvent::Kind::low ||
           kind == PowerEvent::Kind::shutdown;
}

} // namespace

double PowerRule::clock() {
    return platform::bootClockSeconds();
}

// Clears the waiting event together with all its retry bookkeeping, so the next event starts on a
// fresh schedule.
void PowerRule::dropWaiting() {
    waiting.reset();
    waitingSince.reset();
    lastTry.reset();
    tryClock.reset();
    tries.reset();
    reached.reset();
}

// Ends the outage period; lowest returns to 100 so the next period's minimum starts fresh.
// batteryTold and any waiting event are kept.
void PowerRule::closePeriod() {
    onSince.reset();
    onClock.reset();
    lastOnBattery.reset();
    lowest = 100;
    lost = low = down = told = false;
}

std::optional<PowerEvent> PowerRule::step(const std::optional<PowerReading>& reading, Date now,
                                          std::optional<double> clockValue) {
    const double c = clockValue.value_or(now.secondsSince2001());

    // 1. Presence of the UPS.
    bool present = reading && (reading->kind == PowerReading::Kind::ups || !onSince);
    // A battery reading counts as present only while no outage period is open; during an outage
    // only a UPS reading keeps presence.
    if (present) {
        // A period not yet reported as lost is discarded if the UPS was absent and the last UPS
        // read is missing or more than 15 s old, so on-battery time does not add up across the
        // gap.
        if (!lost && onSince && absentSince && (!lastRead || c - *lastRead > readGap)) {
            onSince.reset();
            onClock.reset();
            lowest = 100;
        }
        absentSince.reset();
    } else {
        if (!absentSince) absentSince = c;
        // Once a loss is reported, the UPS must stay absent for 600 s before the period closes.
        // Only lost, low and shutdown events are dropped then; a waiting back or wasOut stays.
        if (lost && c - *absentSince >= absentReset) {
            closePeriod();
            if (waiting && isOutageKind(waiting->kind)) dropWaiting();
        }
    }

    // 2. The rules.
    if (reading) {
        std::optional<PowerEvent> made;
        if (reading->kind == PowerReading::Kind::ups) {
            lastRead = c;
            made = upsRule(*reading, now, c);
        } else {
            made = batteryRule(*reading, now);
        }
        // A new event replaces whatever was waiting and starts with fresh retry state.
        if (made) {
            dropWaiting();
            waiting = made;
            waitingSince = now;
        }
    }

    // 3. A lost event still waiting follows the UPS's charge.
    if (waiting && waiting->kind == PowerEvent::Kind::lost && onSince &&
        waiting->since == *onSince && reading && reading->kind == PowerReading::Kind::ups &&
        reading->onBattery) {
        // Applies only while the lost event belongs to the current period, so a retry carries the
        // latest figures.
        waiting->percent = reading->percent;
        waiting->minutesLeft = reading->minutesLeft;
        waiting->lowest = std::min(reading->percent, lowest);
    }

    // 4 to 10. Hand-out.
    if (!waiting) return std::nullopt;
    // An event left waiting longer than one day of wall time is dropped.
    if (waitingSince && now - *waitingSince > maxWait) {
        dropWaiting();
        return std::nullopt;
    }
    // While an outage event is out for delivery, back and wasOut are held so they cannot overtake
    // it.
    if (flying &&
        (waiting->kind == PowerEvent::Kind::back || waiting->kind == PowerEvent::Kind::wasOut))
        return std::nullopt;
    if (lastTry) {
        double elapsed = tryClock ? c - *tryClock : now - *lastTry;
        // The delay after the nth hand-out is retryDelays[n-1], capped at the last entry. After
        // the third hand-out that is 60 s, after the fifth 300 s, and from the eighth on 900 s.
        std::int64_t index = std::clamp<std::int64_t>(tries.value_or(1) - 1, 0, 7);
        if (retryDelays[static_cast<std::size_t>(index)] > elapsed) return std::nullopt;
    }
    lastTry = now;
    tryClock = c;
    tries = tries.value_or(0) + 1;
    // flying holds the outage's start until delivered reports back.
    if (isOutageKind(waiting->kind)) flying = waiting->since;
    return waiting;
}

std::optional<PowerEvent> PowerRule::upsRule(const PowerReading& reading, Date now, double c) {
    PowerEvent event;
    event.percent = reading.percent;
    event.minutesLeft = reading.minutesLeft;
    event.charging = reading.charging;
    if (reading.shutdown) event.shutdownPercent = reading.shutdown->percent;
    event.at = now;

    // Mains power: if a loss was reported, the event is back when it reached someone and wasOut
    // otherwise. offSince is set when the last on-battery reading is more than 120 s old.
    if (!reading.onBattery) {
        std::optional<PowerEvent> made;
        if (lost && onSince) {
            event.kind = told ? PowerEvent::Kind::back : PowerEvent::Kind::wasOut;
            event.since = *onSince;
            event.until = now;
            event.lowest = std::min(reading.percent, lowest);
            if (lastOnBattery && now - *lastOnBattery > offGap) event.offSince = lastOnBattery;
            made = event;
        }
        // Runs on every mains reading, so a battery spell shorter than lostAfter leaves no trace.
        closePeriod();
        return made;
    }

    if (!onSince) {
        onClock = c;
        onSince = now;
    }
    double elapsed = onClock ? c - *onClock : now - *onSince;
    lastOnBattery = now;
    lowest = std::min(lowest, reading.percent);
    // For example, 30 % or less, or 10 minutes or less, counts as low.
    bool lowNow = reading.percent <= lowPercent ||
                  (reading.minutesLeft && *reading.minutesLeft <= lowMinutes);
    bool shutdownNow = false;
    if (const auto& policy = reading.shutdown) {
        // Any configured threshold is enough; for example, afterMinutes 5 triggers once elapsed
        // reaches 300 s.
        shutdownNow = (policy->percent && reading.percent <= *policy->percent) ||
                      (policy->minutesLeft && reading.minutesLeft &&
                       *reading.minutesLeft <= *policy->minutesLeft) ||
                      (policy->afterMinutes &&
                       elapsed >= static_cast<double>(*policy->afterMinutes) * minute);
    }
    event.since = *onSince;
    event.lowest = lowest;
    // Shutdown fires once per period and, unless the loss was already reported, only after 30 s on
    // battery. It also sets lost and low, so neither is sent afterwards.
    if (shutdownNow && !down && (lost || elapsed >= lostAfter)) {
        lost = low = down = true;
        event.kind = PowerEvent::Kind::shutdown;
        return event;
    }
    if (lost) {
        if (lowNow && !low) {
            low = true;
            event.kind = PowerEvent::Kind::low;
            return event;
        }
        return std::nullopt;
    }
    if (elapsed >= lostAfter) {
        lost = true;
        // A period that is already low when the loss is reported never sends a separate low event.
        low = lowNow;
        event.kind = PowerEvent::Kind::lost;
        return event;
    }
    return std::nullopt;
}

// Hysteresis on battery readings: batteryLow is sent once at 20 % or less while on battery. It
// rearms only off battery or at 25 % or more. For example, 19 % sends the event, 22 % sends
// nothing, and 25 % rearms and drops a waiting batteryLow.
std::optional<PowerEvent> PowerRule::batteryRule(const PowerReading& reading, Date now) {
    if (reading.onBattery && reading.percent < batteryRearmPercent) {
        if (reading.percent <= batteryLowPercent && !batteryTold) {
            batteryTold = true;
            PowerEvent event;
            event.kind = PowerEvent::Kind::batteryLow;
            event.percent = reading.percent;
            event.minutesLeft = reading.minutesLeft;
            event.charging = reading.charging;
            event.since = now;
            event.at = now;
            event.lowest = reading.percent;
            return event;
        }
        return std::nullopt;
    }
    batteryTold = false;
    if (waiting && waiting->kind == PowerEvent::Kind::batteryLow) dropWaiting();
    return std::nullopt;
}

// An outage event that reached someone sets told while its period is still open, so the later
// return is reported as back. If the period has already closed, a waiting wasOut for it becomes
// back, with its retry schedule cleared so the next step hands it out at once.
void PowerRule::delivered(const PowerEvent& event, const std::set<std::string>& receivers,
                          bool partial) {
    if (isOutageKind(event.kind)) {
        flying.reset();
        if (!partial || !receivers.empty()) {
            if (onSince && *onSince == event.since) {
                told = true;
            } else if (waiting && waiting->kind == PowerEvent::Kind::wasOut &&
                       waiting->since == event.since) {
                waiting->kind = PowerEvent::Kind::back;
                lastTry.reset();
                tryClock.reset();
                tries.reset();
            }
        }
    }
    // A partial delivery adds its receivers to reached and keeps the event for retry; a full
    // delivery drops it.
    if (waiting && waiting->kind == event.kind && waiting->since == event.since) {
        if (partial) {
            auto all = reached.value_or(std::set<std::string>{});
            all.insert(receivers.begin(), receivers.end());
            reached = std::move(all);
        } else {
            dropWaiting();
        }
    }
}

std::string PowerRule::encoded(const json::Coder& coder) const {
    return json::writeInFieldOrder(*this, coder);
}

std::optional<PowerRule> PowerRule::decode(std::string_view text, const json::Coder& coder) {
    return coder.decode<PowerRule>(text);
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::PowerEvent)
