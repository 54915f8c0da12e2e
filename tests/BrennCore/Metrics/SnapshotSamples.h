/*
 * Builds sample snapshots for tests. minimalSnapshot sets only the timestamp, memory pressure and
 * thermal state, and fullSnapshot starts from it and then fills every optional part. The same
 * process sample and app group are placed both in the assessment and in the process, app and
 * AI-task lists, so those lists hold equal values. Several nested records are dated with the same
 * moment that is passed in.
 */
#pragma once

#include "BrennCore/Metrics/BrennSnapshot.h"

namespace ulmar::test {

/// A snapshot with only the required parts, measured at `timestamp`.
inline BrennSnapshot minimalSnapshot(Date timestamp) {
    BrennSnapshot snapshot;
    snapshot.metrics.timestamp = timestamp;
    snapshot.metrics.memory.pressure = "normal";
    snapshot.metrics.thermalState = "nominal";
    return snapshot;
}

/// A snapshot with every optional part filled and no field left at its default.
inline BrennSnapshot fullSnapshot(Date timestamp) {
    // Starting from the minimal snapshot keeps its timestamp. The memory assignment below replaces
    // the whole record, so pressure ends up "warning" rather than "normal".
    BrennSnapshot s = minimalSnapshot(timestamp);
    s.metrics.sampleSeconds = 2.5;
    // The fractions here are powers of two, which binary floating point holds exactly, so equality
    // checks on them involve no rounding.
    s.metrics.cpu = {0.25, 8, 6, 2, 1.5, 1.25, 6, 0.125, 0.0625, std::vector<double>{0.5, 0.25},
                     1.0};
    s.metrics.memory = {16, 8, 4, 2, 1, 3, 8, "warning", 5, 6, 7.5};
    s.metrics.volumes = {{"/", "Macintosh HD", 1000, 400}};
    s.metrics.lowPowerMode = true;

    // Each positional value fills one ProcessSample field in declaration order. The same sample is
    // reused in the assessment, the process list and the AI-task list.
    ProcessSample sample{77,
                         1,
                         "node",
                         "/usr/bin/node",
                         "node x.js",
                         99.5,
                         1 << 20,
                         ProcessCategory::aiTask,
                         "Code",
                         2048,
                         1024,
                         10.5,
                         20.5,
                         "com.x",
                         12,
                         true,
                         3};
    // The group is likewise reused in the assessment and in the app list. 1u << 30 is 2^30.
    AppGroup group{"Xcode",
                   "/Applications/Xcode.app",
                   "com.apple.dt.Xcode",
                   100,
                   4,
                   250.5,
                   1u << 30,
                   ProcessCategory::userApp,
                   4096,
                   512,
                   30.5};
    // The assessment mixes Cyrillic and Hebrew strings with ASCII ones, so the sample carries text
    // outside ASCII.
    s.assessment = {LoadLevel::busy,
                    {"cpu"},
                    {"процессор"},
                    std::vector<std::string>{"מעבד"},
                    std::vector<std::string>{"CPU"},
                    2,
                    4,
                    {"wait"},
                    {group},
                    {sample},
                    {"hung"},
                    3,
                    1.5,
                    2e9};
    s.processes = {sample};
    s.apps = {group};
    s.aiTasks = {sample};

    SensorReport sensors;
    sensors.model = "Mac15,3";
    sensors.chip = "Apple M3";
    sensors.osVersion = "14.5";
    sensors.uptimeSeconds = 1000;
    sensors.cpuCelsius = 42.5;
    sensors.cpuMaxCelsius = 45;
    sensors.gpuCelsius = 40;
    sensors.socMaxCelsius = 50.3;
    sensors.temperatures = {{"PMU tdie1", 42.5}};
    // The single fan entry has every field set, including the trailing flag.
    sensors.fans = {{0, 1200, 1000, 5000, 1500.0, true}};
    sensors.hasFans = true;
    sensors.systemWatts = 12.5;
    sensors.gpuPercent = 37;
    // The battery gets a value in each of its eight fields, so none sits at its default.
    sensors.battery = SensorReport::Battery{80, true, true, 90, 300, 95, 30.12, 96};
    // The UPS reading carries a nested shutdown record, so that inner part is filled too.
    sensors.ups = PowerReading{PowerReading::Kind::ups, "Back-UPS", 90, true, false, 25,
                               UPSShutdown{10, 5, 15}};
    sensors.networkInBytesPerSec = 100;
    sensors.networkOutBytesPerSec = 50;
    NetworkConnection::WiFi wifi{"Wi-Fi 6", "5", 36, 80, -50, -90};
    // One Wi-Fi connection is given, with its Wi-Fi details and an address.
    sensors.connections = std::vector<NetworkConnection>{
        {"en0", "Wi-Fi", NetworkConnection::Kind::wifi, 1.2e9, true, 100, 50, wifi, "192.168.1.2"}};
    sensors.diskReadBytesPerSec = 300;
    sensors.diskWriteBytesPerSec = 400;
    s.sensors = sensors;

    // health, zombies and longCPU each get exactly one entry.
    s.health = Health{80, {{20, "hot", "жарко", "חם"}}};
    s.zombies = ZombieReport{2, {{1, "launchd", 2}}};
    s.longCPU = std::vector<LongCPUProcess>{
        {77, "node", ProcessCategory::aiTask, "Code", 12, true, 95.5, 6}};

    MonitorExtras extras;
    extras.drives = std::vector<DriveHealth>{
        {"APPLE SSD", "S123", 40, 3, 100, 10, 500, 2000, 12, 0, 5.12e12, 6.4e12, 0, true}};
    extras.devices = std::vector<DeviceBattery>{{"AirPods", "headphones", 80, 70, 75, 60}};
    // The latency, public address and HDD records reuse the snapshot's own timestamp as their
    // dates.
    extras.latency = Latency{12.5, {10, 12.5}, 0, 2, timestamp};
    extras.publicAddress = PublicAddress{"203.0.113.7", timestamp};
    extras.hdds = std::vector<HDDHealth>{
        {"WD-1", "WD Elements", true, 0, 0, 0, 1, 35, 1000, 50, timestamp, 0, 1}};
    // hddsWaiting and noSMART are plain name lists with one name each.
    extras.hddsWaiting = std::vector<std::string>{"Disk A"};
    extras.noSMART = std::vector<std::string>{"Stick"};
    s.extras = extras;
    return s;
}

} // namespace ulmar::test
