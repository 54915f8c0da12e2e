/*
 * Declares the two records the monitor reports: one per process, and one for the processes of an
 * app bundle taken together. Every field of each is listed in its ULMAR_RECORD, and their coding
 * is instantiated in ProcessSample.cpp.
 */
#pragma once

#include "BrennCore/Guard/ProcessCategory.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace ulmar {

/// One process as the monitor reports it.
struct ProcessSample {
    // Signed 32-bit, like the other pid fields here (ppid, agentPid, mainPid).
    std::int32_t pid = 0;
    std::int32_t ppid = 0;
    std::string name;
    std::string path;
    std::string arguments;
    double cpuPercent = 0; ///< percent of one core, may exceed 100
    std::uint64_t memoryBytes = 0;
    // An unclassified process counts as system, while a group defaults to userApp.
    ProcessCategory category = ProcessCategory::system;
    std::optional<std::string> appName;
    std::optional<std::uint64_t> realBytes;
    std::optional<std::uint64_t> privateBytes;
    std::optional<double> diskReadPerSec;
    std::optional<double> diskWritePerSec;
    std::optional<std::string> bundleID;
    std::optional<std::int32_t> agentPid;
    bool orphaned = false;
    std::optional<std::int64_t> readyThreads;
    ULMAR_RECORD(ProcessSample, pid, ppid, name, path, arguments, cpuPercent, memoryBytes, category,
                 appName, realBytes, privateBytes, diskReadPerSec, diskWritePerSec, bundleID,
                 agentPid, orphaned, readyThreads)
};

/// The processes of one app bundle taken together.
struct AppGroup {
    std::string name;
    std::string bundlePath;
    std::optional<std::string> bundleID;
    std::int32_t mainPid = 0;
    std::int64_t processCount = 0;
    double cpuPercent = 0;
    std::uint64_t memoryBytes = 0;
    ProcessCategory category = ProcessCategory::userApp;
    std::optional<std::uint64_t> realBytes;
    std::optional<std::uint64_t> privateBytes;
    // A single per-second figure, where each process sample keeps reading and writing apart.
    std::optional<double> diskPerSec;
    ULMAR_RECORD(AppGroup, name, bundlePath, bundleID, mainPid, processCount, cpuPercent,
                 memoryBytes, category, realBytes, privateBytes, diskPerSec)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::ProcessSample)
ULMAR_CODING_EXTERN(ulmar::AppGroup)
