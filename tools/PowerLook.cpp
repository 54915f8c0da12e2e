// What the power layer sees on this machine: every power source, the preferred reading, the
// shutdown policy for UPS power and the UPS meter; or, with --demo, a demo history written
// into a folder and its 35-day summary.
//
//   power-look
//   power-look --demo <folder> [--no-ups]

#include "BrennCore/Power/PowerHistory.h"
#include "BrennCore/Power/UPSMeter.h"
#include "BrennCore/Store/BrennStore.h"
#include "Platform/PowerSources.h"

#include <cstdio>
#include <iostream>
#include <string_view>

using namespace ulmar;

namespace {

// Prints the machine's power view, or writes and summarises a demo history. With no arguments it
// installs the system power sources as the shared instance, then prints each source's raw
// key-value description, the preferred reading as JSON, the policy text and the UPS shutdown
// parsed from it, and the UPS meter; each piece that is missing prints as none. With --demo it
// writes a demo history into the folder, including a UPS unless --no-ups follows, and prints its
// 35-day summary: totals per measure, then bars and outages.
std::string text(const platform::PowerValue& value) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // Strings are quoted and bools spelled out; every other alternative is numeric and
            // goes through to_string.
            if constexpr (std::is_same_v<T, std::string>)
                return "\"" + v + "\"";
            else if constexpr (std::is_same_v<T, bool>)
                return v ? "true" : "false";
            else
                return std::to_string(v);
        },
        value);
}

// Fixed-point through %.*f, so 12.345 with one decimal gives 12.3.
std::string number(double value, int decimals = 1) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

int demo(const std::filesystem::path& folder, bool ups) {
    Date now = Date::now();
    PowerHistory::writeDemo(folder, now, ups);
    // Covers the 35 days up to now, 35 × 86,400 = 3,024,000 seconds back, with a day of 86,400
    // seconds passed last.
    auto s = PowerHistory::summary(now - 35 * 86'400.0, now, std::nullopt, now, folder, 86'400);
    std::cout << "demo history in " << folder.string() << "\n"
              << "period: " << iso8601Text(s.from) << " to " << iso8601Text(s.to) << "\n"
              << "coverage: " << number(s.coverage() * 100) << " %\n";
    for (const auto& total : s.orderedTotals()) {
        std::cout << "  " << enumText(total.measure) << ": " << number(total.kwh, 2) << " kWh, "
                  << "average " << number(total.averageW.value_or(0)) << " W, max "
                  << number(total.maxW) << " W over " << number(total.seconds / 3600) << " h"
                  << (total.estimated ? " (estimated)" : "");
        // A projection is printed only when projectedKWh gives one for that total.
        if (auto projected = s.projectedKWh(total))
            std::cout << ", projected " << number(*projected, 2) << " kWh";
        std::cout << "\n";
    }
    std::cout << "bars: " << s.bars.size() << "\n";
    for (const auto& bar : s.bars) {
        std::cout << "  " << iso8601Text(bar.start) << "  coverage "
                  << number(bar.coverage * 100, 0) << " %";
        for (const auto& [measure, wh] : bar.wh)
            std::cout << "  " << enumText(measure) << " " << number(wh / 1000, 3) << " kWh";
        std::cout << "\n";
    }
    std::cout << "outages: " << s.outages.size() << "\n";
    for (const auto& o : s.outages) {
        std::cout << "  " << iso8601Text(o.start) << "  " << o.ups << "  "
                  << (o.duration() ? number(*o.duration() / 60) + " min" : "running") << ", from "
                  << o.startPercent << " % down to " << o.lowest << " %"
                  << (o.offFrom ? ", nothing recorded from " + iso8601Text(*o.offFrom) : "")
                  << "\n";
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "--demo")
        return demo(argv[2], !(argc >= 4 && std::string_view(argv[3]) == "--no-ups"));
    if (argc != 1) {
        std::cerr << "usage: power-look [--demo <folder> [--no-ups]]\n";
        return 2;
    }
    // Installed before shared() is called below.
    platform::PowerSources::installShared(platform::makeSystemPowerSources());
    auto& sources = platform::PowerSources::shared();
    auto descriptions = PowerReading::sourceDescriptions(sources);
    std::cout << "sources: " << descriptions.size() << "\n";
    for (const auto& d : descriptions) {
        std::cout << " -";
        for (const auto& [key, value] : d)
            std::cout << " " << key << "=" << text(value);
        std::cout << "\n";
    }
    auto reading = PowerReading::read();
    std::cout << "preferred: "
              << (reading ? *BrennStore::coder.encode(*reading) : std::string("none")) << "\n";
    // The policy text is printed as it is and then parsed; an empty text prints none.
    std::string policy = sources.policyText(5);
    std::cout << "policy lines: " << (policy.empty() ? "none\n" : "\n" + policy);
    auto parsed = UPSShutdown::parse(policy);
    std::cout << "policy: " << (parsed ? *BrennStore::coder.encode(*parsed) : "none") << "\n";
    auto meter = UPSMeter::read(sources);
    if (meter)
        std::cout << "meter: " << number(meter->watts) << " W "
                  << (meter->measured ? "measured" : "estimated") << ", load "
                  << (meter->percentLoad ? std::to_string(*meter->percentLoad) + " %" : "-")
                  << ", rated "
                  << (meter->ratedWatts ? std::to_string(*meter->ratedWatts) + " W" : "-") << "\n";
    else
        std::cout << "meter: none\n";
    return 0;
}
