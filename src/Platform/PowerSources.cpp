/*
 * Reads the batteries in a sysfs power_supply folder into PowerDescription maps, turns a UPS's
 * low-battery thresholds into policy lines, and keeps the process-wide PowerSources. Each supply
 * attribute is a small file that attribute reads and trims, and number parses it. minutesToEmpty
 * works out a battery's remaining minutes. shared returns whatever installShared last stored in an
 * atomic pointer, or else a function-local SupplyFolderSources over the default folder.
 */
#include "Platform/PowerSources.h"

#include "Platform/Files.h"
#include "Platform/Text.h"

#include <algorithm>
#include <atomic>
#include <charconv>

namespace ulmar::platform {

namespace fs = std::filesystem;

namespace {

// A missing or unreadable attribute gives empty text. number rejects that text, and it matches no
// expected word such as "Battery" or "1".
std::string attribute(const fs::path& supply, const char* name) {
    auto value = readFile(supply / name, 4096);
    return value ? std::string(text::trimmed(*value)) : std::string();
}

// Only a whole, fully consumed integer counts: "42" gives 42, while "4.2", "42x" or empty text
// give nothing. Signs parse, so a negative rate stays negative here.
std::optional<std::int64_t> number(const std::string& text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::optional<std::int64_t> minutesToEmpty(const fs::path& supply) {
    // A positive direct reading wins: 3600 seconds gives 60 minutes. Zero, negative or missing
    // falls through to the amount-over-rate pairs.
    if (auto seconds = number(attribute(supply, "time_to_empty_now")); seconds && *seconds > 0)
        return *seconds / 60;
    // Energy in µWh over power in µW, or charge in µAh over current in µA: hours left.
    for (auto [amount, rate] :
         {std::pair{"energy_now", "power_now"}, std::pair{"charge_now", "current_now"}}) {
        auto have = number(attribute(supply, amount));
        auto draw = number(attribute(supply, rate));
        if (have && draw && *draw != 0 && *have >= 0) {
            // The rate's sign is dropped, so a negative rate counts the same as a positive one:
            // 40000000 over -10000000 gives 4 hours, 240 minutes. Results of 1e6 hours or more are
            // skipped, which keeps the conversion within int64.
            long double hours = static_cast<long double>(*have) /
                                static_cast<long double>(*draw < 0 ? -*draw : *draw);
            if (hours < 1e6) return static_cast<std::int64_t>(hours * 60);
        }
    }
    return std::nullopt;
}

// Written by installShared and read by shared, with no lock.
std::atomic<PowerSources*> installed{nullptr};

} // namespace

std::vector<PowerDescription> powerSupplyDescriptions(const fs::path& folder) {
    std::vector<fs::path> supplies;
    std::error_code error;
    // A folder that cannot be listed sets error and leaves the loop empty, so the result is no
    // descriptions.
    for (const auto& entry : fs::directory_iterator(folder, error))
        supplies.push_back(entry.path());
    // Sorting fixes the order across calls, so BAT0 comes before BAT1.
    std::sort(supplies.begin(), supplies.end());

    bool mainsOnline = false;
    for (const auto& supply : supplies) {
        std::string type = attribute(supply, "type");
        if ((type == "Mains" || type == "USB") && attribute(supply, "online") == "1")
            mainsOnline = true;
    }
    std::vector<PowerDescription> result;
    for (const auto& supply : supplies) {
        if (attribute(supply, "type") != "Battery" || attribute(supply, "scope") == "Device")
            continue;
        std::string status = attribute(supply, "status");
        // Some machines list no mains supply at all: the battery's own state tells then.
        bool onAC = mainsOnline || status != "Discharging";
        PowerDescription d;
        d["Type"] = std::string("InternalBattery");
        d["Is Present"] = attribute(supply, "present") != "0";
        if (auto capacity = number(attribute(supply, "capacity")))
            d["Current Capacity"] = *capacity;
        // Capacity is read as a percentage, so the maximum is fixed at 100.
        d["Max Capacity"] = std::int64_t{100};
        d["Name"] = attribute(supply, "model_name");
        d["Power Source State"] = std::string(onAC ? "AC Power" : "Battery Power");
        d["Is Charging"] = status == "Charging";
        if (auto minutes = minutesToEmpty(supply)) d["Time to Empty"] = *minutes;
        result.push_back(std::move(d));
    }
    return result;
}

std::string policyLines(std::optional<std::int64_t> chargeLow,
                        std::optional<std::int64_t> runtimeLowSeconds) {
    std::string text;
    if (chargeLow) text += "haltlevel on " + std::to_string(*chargeLow) + "\n";
    // Seconds round down to whole minutes: 330 seconds gives "haltremain on 5".
    if (runtimeLowSeconds)
        text += "haltremain on " + std::to_string(*runtimeLowSeconds / 60) + "\n";
    return text;
}

PowerSources& PowerSources::shared() {
    // An installed source wins. Otherwise the static fallback is built on first use.
    if (auto* sources = installed.load()) return *sources;
    static SupplyFolderSources batteries;
    return batteries;
}

void PowerSources::installShared(std::unique_ptr<PowerSources> sources) {
    // Kept for the life of the process: readers may hold the previous one.
    installed.store(sources.release());
}

} // namespace ulmar::platform
