/*
 * Describes the machine's hardware state in one pass: its identity, temperatures, fans, power,
 * battery, network and disk rates. It is a codable record nested in BrennSnapshot. MetricHistory
 * copies the CPU temperature, network and disk rates, GPU percent and system watts from it into
 * each history point. Its rate fields are plain doubles that default to 0, so a report without
 * those readings enters the history as zero traffic.
 */
#pragma once

#include "BrennCore/Metrics/FanInfo.h"
#include "BrennCore/NetGuard/NetworkConnection.h"
#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The Mac's hardware state in one sampling pass.
struct SensorReport {
    // One named sensor reading; the `temperatures` list holds as many as the pass found.
    struct Temperature {
        std::string name; ///< the sensor's product name
        double celsius = 0;
        ULMAR_RECORD(Temperature, name, celsius)
    };

    /// The internal battery.
    struct Battery {
        // A whole percent, unlike the optional values below, which may be unknown.
        std::int64_t percent = 0;
        bool charging = false;
        bool onAC = false;
        std::optional<std::int64_t> minutesLeft;
        std::optional<std::int64_t> cycleCount;
        std::optional<std::int64_t> healthPercent;
        std::optional<double> celsius;
        std::optional<std::int64_t> adapterWatts;
        ULMAR_RECORD(Battery, percent, charging, onAC, minutesLeft, cycleCount, healthPercent,
                     celsius, adapterWatts)
    };

    std::string model;
    std::string chip;
    std::string osVersion;
    double uptimeSeconds = 0;
    // Copied into each MetricHistory point as cpuCelsius.
    std::optional<double> cpuCelsius;
    std::optional<double> cpuMaxCelsius;
    std::optional<double> gpuCelsius;
    std::optional<double> socMaxCelsius;
    std::vector<Temperature> temperatures;
    std::vector<FanInfo> fans;
    bool hasFans = false;
    // Copied into each MetricHistory point as watts.
    std::optional<double> systemWatts;
    // A whole percent. MetricHistory divides it by 100 for its 0-to-1 gpu fraction.
    std::optional<std::int64_t> gpuPercent;
    std::optional<Battery> battery;
    std::optional<PowerReading> ups;
    // Not optional, so MetricHistory multiplies this rate by the gap since the previous point to
    // grow totalIn.
    double networkInBytesPerSec = 0;
    double networkOutBytesPerSec = 0;
    // An optional vector, so an absent list and an empty one are distinct values.
    std::optional<std::vector<NetworkConnection>> connections;
    // Copied directly into each MetricHistory point as diskRead.
    double diskReadBytesPerSec = 0;
    double diskWriteBytesPerSec = 0;
    ULMAR_RECORD(SensorReport, model, chip, osVersion, uptimeSeconds, cpuCelsius, cpuMaxCelsius,
                 gpuCelsius, socMaxCelsius, temperatures, fans, hasFans, systemWatts, gpuPercent,
                 battery, ups, networkInBytesPerSec, networkOutBytesPerSec, connections,
                 diskReadBytesPerSec, diskWriteBytesPerSec)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::SensorReport::Temperature)
ULMAR_CODING_EXTERN(ulmar::SensorReport::Battery)
ULMAR_CODING_EXTERN(ulmar::SensorReport)
