// A synthetic power history, so the history's views can be shown without weeks of recording.

#include "BrennCore/Power/PowerHistory.h"

#include <cmath>

namespace ulmar {

void PowerHistory::writeDemo(const std::filesystem::path& directory, Date now, bool ups) {
    PowerHistory history(directory);
    platform::Calendar calendar = platform::Calendar::current();
    // The two UPS outages begin about 19.3 and 2.1 days before `now`.
    const Date outageA = now - 1'666'800;
    const Date outageB = now - 183'600;
    double uptime = 1000;
    // Slots start on 300-second boundaries, 3,024,000 seconds (35 days) before `now`.
    double t = std::floor((now.secondsSince1970 - 3'024'000) / 300) * 300;
    for (; t < now.secondsSince1970; t += 300) {
        auto fields = calendar.fields(t);
        // Moments the calendar cannot split into fields are skipped.
        if (!fields) continue;
        const std::int64_t hour = fields->hour;
        const Date slot = Date::fromSeconds1970(t);
        // With a UPS the machine is off at 20 and 21 o'clock on days whose day field leaves 3
        // modulo 7; without one, it is off before 7 and after 22 o'clock.
        bool off =
            ups ? (fields->day % 7 == 3 && (hour == 20 || hour == 21)) : (hour < 7 || hour > 22);
        // The machine also goes off from 50 to 90 minutes into outage A, so that outage's last 40
        // minutes have no samples.
        if (ups && slot >= outageA + 3000 && slot < outageA + 5400) off = true;
        if (off) continue;

        // A sine with a period of about 10,700 seconds, shifted into the range 0 to 1.
        double s = std::sin(t / 1700) * 0.5 + 0.5;
        double mac = hour >= 9 && hour <= 18 ? 9 + s * 14 : 9 + s * 4.2;
        double charger = hour < 10 ? mac + 18 : mac + 2;
        double upsWatts = mac * 1.2 + 6;
        // Ten 30-second samples fill each 300-second slot. Uptime advances by the same 30 seconds,
        // so record credits each step; after a skipped slot the wall clock jumps but uptime does
        // not, and that first step is not credited.
        for (int i = 0; i < 10; ++i) {
            Date at = slot + 30.0 * i;
            PowerSample sample;
            std::optional<PowerReading> reading;
            if (ups) {
                bool inA = at >= outageA && at < outageA + 5400;
                bool inB = at >= outageB && at < outageB + 292;
                bool onBattery = inA || inB;
                sample.ups = upsWatts;
                sample.mac = mac;
                sample.onUPSBattery = onBattery;
                PowerReading r;
                r.kind = PowerReading::Kind::ups;
                r.name = "Eaton 5E";
                r.onBattery = onBattery;
                r.charging = !onBattery;
                r.percent = 100;
                if (onBattery) {
                    // The battery drops one percent per 40 seconds from the outage's start,
                    // floored at 21; 3000 seconds in gives 100 − 75 = 25.
                    auto steps = static_cast<std::int64_t>(
                        std::floor((at - (inA ? outageA : outageB)) / 40));
                    r.percent = std::max<std::int64_t>(21, 100 - steps);
                }
                reading = r;
            } else {
                sample.mac = mac;
                sample.charger = charger;
            }
            history.record(sample, reading, at, uptime);
            uptime += 30;
        }
    }
    // The forced save writes every dirty day file and the outage file, whatever time the last save
    // was.
    history.save(now, true, 300);
}

} // namespace ulmar
