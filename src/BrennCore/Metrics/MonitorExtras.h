/*
 * Bundles the results of the monitor's slower probes for the status snapshot: drive health, device
 * batteries, latency, the public address and the disk lists. All seven members are optional, so a
 * snapshot carries only the probes that were set. ULMAR_RECORD names them all for coding.
 */
#pragma once

#include "BrennCore/Disks/HDDHealth.h"
#include "BrennCore/Metrics/DeviceBattery.h"
#include "BrennCore/Metrics/DriveHealth.h"
#include "BrennCore/Metrics/Latency.h"
#include "BrennCore/Metrics/PublicAddress.h"
#include "BrennCore/Store/Record.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// The monitor's slower probes, carried in the status snapshot when its owner sets them.
struct MonitorExtras {
    std::optional<std::vector<DriveHealth>> drives;
    std::optional<std::vector<DeviceBattery>> devices;
    std::optional<Latency> latency;
    std::optional<PublicAddress> publicAddress;
    std::optional<std::vector<HDDHealth>> hdds;
    std::optional<std::vector<std::string>> hddsWaiting;
    std::optional<std::vector<std::string>> noSMART;
    ULMAR_RECORD(MonitorExtras, drives, devices, latency, publicAddress, hdds, hddsWaiting, noSMART)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::MonitorExtras)
