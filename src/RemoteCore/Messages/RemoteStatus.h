/*
 * Records for the status snapshot a Mac sends to a peer that watches it: running apps, AI tasks at
 * work, disks in trouble, and optional parts taken from the monitor and network-guard headers.
 * RemoteApp keys its rows through appFigures::rowID. It turns its megabyte and kilobyte figures
 * into bytes through appFigures helpers. The same helpers serve both a plain value and an optional
 * one. Only RemoteStatus has its coding declared here; the records nested in it get theirs from
 * their own files or from its coding.
 */
#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Messages/AppFigures.h"
#include "RemoteCore/Messages/RemoteMonitor.h"
#include "RemoteCore/Messages/RemoteNetGuard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One running app of a Mac's status.
struct RemoteApp {
    std::string name;
    std::optional<std::string> bundleID;
    std::string bundlePath;
    // Paired with bundlePath in id(), the pid tells apart two running copies of the same bundle.
    std::int32_t pid = 0;
    double cpu = 0;
    std::int64_t memoryMB = 0;
    bool quittable = false;
    bool ai = false;
    std::optional<std::int64_t> realMB;
    std::optional<std::int64_t> privateMB;
    std::optional<std::int64_t> diskKBps;
    ULMAR_RECORD(RemoteApp, name, bundleID, bundlePath, pid, cpu, memoryMB, quittable, ai, realMB,
                 privateMB, diskKBps)

    /// The bundle path, "#" and the pid.
    std::string id() const;
    // appFigures::bytes is called with both a plain and an optional count, and the return type
    // follows each: double here, optional<double> for realMB and privateMB.
    double memoryBytes() const { return appFigures::bytes(memoryMB); }
    std::optional<double> realBytes() const { return appFigures::bytes(realMB); }
    std::optional<double> privateBytes() const { return appFigures::bytes(privateMB); }
    // Converts the kilobyte-per-second rate through appFigures::bytesPerSecond and keeps it
    // optional.
    std::optional<double> diskBytesPerSecond() const {
        return appFigures::bytesPerSecond(diskKBps);
    }
};

/// One AI task at work: a process.
struct RemoteTask {
    std::int32_t pid = 0;
    std::string name;
    double cpu = 0;
    std::int64_t memoryMB = 0;
    ULMAR_RECORD(RemoteTask, pid, name, cpu, memoryMB)

    std::int32_t id() const { return pid; }
};

/// One disk in trouble; `id` is also the record's identity.
struct RemoteDiskTrouble {
    std::string id;
    std::string name;
    std::string level;
    std::string reason;
    ULMAR_RECORD(RemoteDiskTrouble, id, name, level, reason)
};

/// A Mac's snapshot for a peer that watches it: the answer to "brenn.status". The first
/// seventeen fields make it; the rest are filled in where the sender has them.
struct RemoteStatus {
    Date date;
    std::string macName;
    std::string level;
    std::vector<std::string> reasons;
    std::optional<std::int64_t> health;
    double cpu = 0;
    double freeCores = 0;
    std::int64_t cores = 0;
    double memoryUsed = 0;
    double memoryTotal = 0;
    std::string pressure;
    double swap = 0;
    double diskFree = 0;
    double diskTotal = 0;
    std::optional<double> cpuCelsius;
    std::vector<RemoteApp> apps;
    std::vector<RemoteTask> aiTasks;
    std::optional<std::vector<std::string>> reasonsRu;
    std::optional<std::vector<std::string>> reasonsHe;
    // The full monitor reading rides inside the status only when the sender adds it.
    std::optional<RemoteMonitor> monitor;
    std::optional<std::vector<std::string>> reasonsEn;
    std::optional<std::int64_t> queueRunning;
    std::optional<std::int64_t> queueWaiting;
    std::optional<std::int64_t> aiWaiting;
    std::optional<std::int64_t> aiWorking;
    std::optional<std::string> aiQuotaName;
    std::optional<std::int64_t> aiQuotaLeft;
    std::optional<bool> aiProposal;
    std::optional<bool> claudeRemote;
    std::optional<std::int64_t> claudeConnections;
    std::optional<Date> claudeLastCall;
    std::optional<std::string> brennVersion;
    std::optional<std::string> meterStyle;
    std::optional<std::vector<RemoteDiskTrouble>> diskTrouble;
    // The same RemotePower record can also appear inside monitor; each copy is optional on its
    // own.
    std::optional<RemotePower> power;
    std::optional<RemoteNetGuard> netGuard;
    // Lists all 36 members in declaration order, so the seventeen core fields come first.
    ULMAR_RECORD(RemoteStatus, date, macName, level, reasons, health, cpu, freeCores, cores,
                 memoryUsed, memoryTotal, pressure, swap, diskFree, diskTotal, cpuCelsius, apps,
                 aiTasks, reasonsRu, reasonsHe, monitor, reasonsEn, queueRunning, queueWaiting,
                 aiWaiting, aiWorking, aiQuotaName, aiQuotaLeft, aiProposal, claudeRemote,
                 claudeConnections, claudeLastCall, brennVersion, meterStyle, diskTrouble, power,
                 netGuard)
};

} // namespace ulmar

// Built by ULMAR_CODING_INSTANCE in WireBodies.cpp.
ULMAR_CODING_EXTERN(ulmar::RemoteStatus)
