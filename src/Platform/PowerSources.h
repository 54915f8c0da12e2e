#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ulmar::platform {

/// One value of a power source's description.
using PowerValue = std::variant<bool, std::int64_t, double, std::string>;

/// A power source described with the keys the readings are parsed from: "Type" ("UPS",
/// "InternalBattery"), "Is Present", "Current Capacity", "Max Capacity", "Name",
/// "Power Source State" ("AC Power", "Battery Power"), "Is Charging", "Time to Empty" (minutes).
using PowerDescription = std::map<std::string, PowerValue>;

/// One element of a UPS's Power Device reports, with its value as last read.
struct PowerElement {
    std::uint32_t type = 257; ///< 257 feature, 1 input
    std::uint32_t usagePage = 0x84;
    std::uint32_t usage = 0;
    std::uint32_t parentUsage = 0;     ///< the parent collection's usage; 0 without a parent
    std::uint32_t exponent = 0;        ///< the unit exponent code
    std::optional<std::int64_t> value; ///< none when fetching it failed
    bool operator==(const PowerElement&) const = default;
};

/// A UPS that reports its power: its location number (the order of reading) and elements.
struct PowerMeterDevice {
    std::int64_t location = 0;
    std::vector<PowerElement> elements;
    bool operator==(const PowerMeterDevice&) const = default;
};

/// The machine's power sources: batteries and UPSes, the system's shutdown policy for UPS
/// power and the UPS's power reports. Every call may block briefly; none throws.
class PowerSources {
public:
    virtual ~PowerSources() = default;
    /// Every power source, in a fixed order (internal batteries first).
    virtual std::vector<PowerDescription> descriptions() = 0;
    /// The shutdown policy for UPS power as "haltlevel on N" / "haltremain on M" lines, read
    /// within `timeLimit` seconds; empty text when there is none or the time ran out.
    virtual std::string policyText(double timeLimit) = 0;
    /// The UPSes whose power can be metered, each with its elements read.
    virtual std::vector<PowerMeterDevice> meterDevices() = 0;

    /// The process's sources: the ones installed with `installShared`, else the batteries of
    /// /sys/class/power_supply alone.
    static PowerSources& shared();
    /// Replaces the process's sources; called once at start, before any reading.
    static void installShared(std::unique_ptr<PowerSources> sources);
};

/// The batteries of a power_supply folder (sysfs): each battery whose scope is not "Device" as
/// an "InternalBattery", on "Battery Power" while it discharges and no Mains or USB supply is
/// online.
std::vector<PowerDescription>
powerSupplyDescriptions(const std::filesystem::path& folder = "/sys/class/power_supply");

/// The policy lines of a UPS's low-battery thresholds: charge in percent and runtime in
/// seconds (whole minutes, rounded down); empty when neither is given.
std::string policyLines(std::optional<std::int64_t> chargeLow,
                        std::optional<std::int64_t> runtimeLowSeconds);

/// Batteries only, from a power_supply folder.
class SupplyFolderSources : public PowerSources {
public:
    explicit SupplyFolderSources(std::filesystem::path folder = "/sys/class/power_supply")
        : folder_(std::move(folder)) {}
    std::vector<PowerDescription> descriptions() override {
        return powerSupplyDescriptions(folder_);
    }
    std::string policyText(double) override { return {}; }
    std::vector<PowerMeterDevice> meterDevices() override { return {}; }

private:
    std::filesystem::path folder_;
};

/// Where the system layer finds UPSes.
struct UPSSourcesOptions {
    std::filesystem::path powerSupplies = "/sys/class/power_supply";
    bool upower = true;                ///< UPower on the system bus
    std::string nutHost = "127.0.0.1"; ///< a NUT server; empty: none
    std::uint16_t nutPort = 3493;
    double readLimit = 2; ///< seconds for one connect-and-read of a server
};

/// Batteries from sysfs, UPSes from UPower and a NUT server; the policy and the meter from the
/// NUT server. Built in the PlatformPower library.
std::unique_ptr<PowerSources> makeSystemPowerSources(UPSSourcesOptions options = {});

} // namespace ulmar::platform
