/*
 * Records for a Mac's detailed monitor reading as it travels to a peer: processes, solid-state
 * drives, hard disks, network links, batteries, sensor readings, devices and the power source, all
 * gathered in RemoteMonitor. Every record except RemoteProcess lists its fields to ULMAR_RECORD.
 * RemoteProcess writes its own forEachField so that one member can be sent under a key different
 * from its name. The records that have an id() take their key from the name or the pid. The coding
 * of the eight records listed at the end is declared extern here and built once in
 * RemoteMonitor.cpp.
 */
#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One process of a top list.
struct RemoteProcess {
    std::int32_t pid = 0;
    std::string name;
    double cpu = 0;
    double memory = 0;
    std::optional<double> real;
    std::optional<double> privateMemory; ///< sent as "private"
    std::optional<double> read;
    std::optional<double> write;
    bool ai = false;

    // Templated on Self so that one list serves both a const record (for writing it out) and a
    // mutable one (for reading into it); each call pairs a wire key with a member.
    template <class Self, class F> static void forEachField(Self& self, F&& field) {
        field("pid", self.pid);
        field("name", self.name);
        field("cpu", self.cpu);
        field("memory", self.memory);
        field("real", self.real);
        // The member can't be called private, because that is a C++ keyword, so only this key
        // differs from its member's name.
        field("private", self.privateMemory);
        field("read", self.read);
        field("write", self.write);
        field("ai", self.ai);
    }
    // The defaulted comparison checks all nine members, optionals included, so two rows are equal
    // only if every figure matches.
    bool operator==(const RemoteProcess&) const = default;

    // The pid is the identity, so two rows with the same pid count as the same process.
    std::int32_t id() const { return pid; }
};

/// The NVMe health of one solid-state drive, with the sender's verdict.
struct RemoteDrive {
    std::string name;
    std::optional<std::int64_t> celsius;
    std::int64_t percentUsed = 0;
    std::int64_t availableSpare = 0;
    std::uint64_t powerOnHours = 0;
    std::uint64_t powerCycles = 0;
    double bytesWritten = 0;
    double bytesRead = 0;
    bool failing = false;
    std::optional<std::string> diskID;
    std::optional<std::string> verdict; ///< "fail", "watch", "ok" or "unknown" when understood
    std::optional<std::string> reason;
    std::optional<std::int64_t> spareThreshold;
    std::optional<std::uint64_t> mediaErrors;
    std::optional<std::uint64_t> unsafeShutdowns;
    std::optional<std::int64_t> criticalWarning;
    ULMAR_RECORD(RemoteDrive, name, celsius, percentUsed, availableSpare, powerOnHours, powerCycles,
                 bytesWritten, bytesRead, failing, diskID, verdict, reason, spareThreshold,
                 mediaErrors, unsafeShutdowns, criticalWarning)

    const std::string& id() const { return name; }
};

/// The SMART health of one hard disk, with the sender's verdict.
struct RemoteHDD {
    // The identity is a stored field here rather than computed by an id() method as in
    // RemoteDrive.
    std::string id;
    std::string name;
    // There are three states: true, false, or absent when no result was read.
    std::optional<bool> passed;
    std::optional<std::uint64_t> reallocated;
    std::optional<std::uint64_t> reallocatedBefore;
    std::optional<std::uint64_t> pending;
    std::optional<std::uint64_t> uncorrectable;
    std::optional<std::uint64_t> crcErrors;
    std::optional<std::uint64_t> crcErrorsBefore;
    std::optional<std::int64_t> celsius;
    std::optional<std::uint64_t> powerOnHours;
    std::optional<std::uint64_t> powerCycles;
    Date date;
    bool failing = false;
    bool warning = false;
    std::optional<std::string> diskID;
    std::optional<std::string> verdict;
    std::optional<std::string> reason;
    ULMAR_RECORD(RemoteHDD, id, name, passed, reallocated, reallocatedBefore, pending,
                 uncorrectable, crcErrors, crcErrorsBefore, celsius, powerOnHours, powerCycles,
                 date, failing, warning, diskID, verdict, reason)
};

/// One network link of the Mac.
struct RemoteConnection {
    std::string name;
    std::optional<double> linkBitsPerSec;
    std::optional<std::string> wifiStandard;
    std::optional<std::int64_t> rssi;
    std::optional<std::string> address;
    ULMAR_RECORD(RemoteConnection, name, linkBitsPerSec, wifiStandard, rssi, address)

    const std::string& id() const { return name; }
};

/// The Mac's own battery.
struct RemoteBattery {
    std::int64_t percent = 0;
    bool charging = false;
    bool onAC = false;
    std::optional<std::int64_t> minutesLeft;
    std::optional<std::int64_t> healthPercent;
    std::optional<std::int64_t> cycles;
    ULMAR_RECORD(RemoteBattery, percent, charging, onAC, minutesLeft, healthPercent, cycles)
};

/// One named sensor value.
struct RemoteReading {
    std::string name;
    double value = 0;
    ULMAR_RECORD(RemoteReading, name, value)
};

/// The battery of one connected device.
struct RemoteDevice {
    std::string name;
    std::string kind;
    std::optional<std::int64_t> percent;
    std::optional<std::int64_t> left;
    std::optional<std::int64_t> right;
    // Called caseLevel because case is a C++ keyword; like left and right, it is optional so a
    // device sends only the levels it has.
    std::optional<std::int64_t> caseLevel;
    ULMAR_RECORD(RemoteDevice, name, kind, percent, left, right, caseLevel)

    const std::string& id() const { return name; }
};

/// The power source: a battery, a UPS or the mains.
struct RemotePower {
    std::string kind;
    std::string name;
    std::int64_t percent = 0;
    bool onBattery = false;
    bool charging = false;
    std::optional<std::int64_t> minutesLeft;
    std::optional<std::int64_t> macShutdownPercent;
    std::optional<std::int64_t> macShutdownMinutesLeft;
    std::optional<std::int64_t> macShutdownAfterMinutes;
    ULMAR_RECORD(RemotePower, kind, name, percent, onBattery, charging, minutesLeft,
                 macShutdownPercent, macShutdownMinutesLeft, macShutdownAfterMinutes)
};

/// The detailed reading of a Mac's monitor. `hdds`, `hddsWaiting`, `noSMART` and `power` are
/// set after the rest, when the sender has them.
struct RemoteMonitor {
    std::optional<std::string> model;
    std::optional<std::string> chip;
    std::optional<double> uptime;
    std::optional<double> cpuUser;
    std::optional<double> cpuSystem;
    // Being optional, an absent list stands apart from an empty one.
    std::optional<std::vector<double>> coreLoads;
    std::int64_t efficiencyCores = 0;
    std::vector<double> loadAverage;
    std::optional<double> cpuMaxCelsius;
    std::vector<RemoteProcess> cpuProcesses;
    double memoryApp = 0;
    double memoryWired = 0;
    double memoryCompressed = 0;
    double memoryCached = 0;
    std::vector<RemoteProcess> memoryProcesses;
    double diskRead = 0;
    double diskWrite = 0;
    std::vector<RemoteProcess> diskProcesses;
    std::vector<RemoteDrive> drives;
    // Absent means the sender has not set these yet, while an empty list means it set them and
    // there are none.
    std::optional<std::vector<RemoteHDD>> hdds;
    std::optional<std::vector<std::string>> hddsWaiting;
    std::optional<std::vector<std::string>> noSMART;
    double netIn = 0;
    double netOut = 0;
    std::vector<RemoteConnection> connections;
    std::optional<double> latencyMs;
    std::optional<double> jitterMs;
    std::optional<std::string> publicIP;
    // The GPU load is a whole-number percent, while its temperature is a double.
    std::optional<std::int64_t> gpuPercent;
    std::optional<double> gpuCelsius;
    std::optional<double> watts;
    std::optional<RemoteBattery> battery;
    std::vector<RemoteReading> temperatures;
    std::vector<double> fans;
    std::vector<RemoteDevice> devices;
    std::string thermal;
    std::optional<RemotePower> power;
    // Lists every declared member in declaration order, the late-filled hdds, hddsWaiting, noSMART
    // and power among them.
    ULMAR_RECORD(RemoteMonitor, model, chip, uptime, cpuUser, cpuSystem, coreLoads, efficiencyCores,
                 loadAverage, cpuMaxCelsius, cpuProcesses, memoryApp, memoryWired, memoryCompressed,
                 memoryCached, memoryProcesses, diskRead, diskWrite, diskProcesses, drives, hdds,
                 hddsWaiting, noSMART, netIn, netOut, connections, latencyMs, jitterMs, publicIP,
                 gpuPercent, gpuCelsius, watts, battery, temperatures, fans, devices, thermal,
                 power)
};

} // namespace ulmar

// Each declaration matches a ULMAR_CODING_INSTANCE in RemoteMonitor.cpp; RemoteProcess has no pair
// here.
ULMAR_CODING_EXTERN(ulmar::RemoteDrive)
ULMAR_CODING_EXTERN(ulmar::RemoteHDD)
ULMAR_CODING_EXTERN(ulmar::RemoteConnection)
ULMAR_CODING_EXTERN(ulmar::RemoteBattery)
ULMAR_CODING_EXTERN(ulmar::RemoteReading)
ULMAR_CODING_EXTERN(ulmar::RemoteDevice)
ULMAR_CODING_EXTERN(ulmar::RemotePower)
ULMAR_CODING_EXTERN(ulmar::RemoteMonitor)
