/*
 * Gathers everything one sampling pass produced into one codable record. It holds the system
 * metrics, the assessment, the process, app and AI-task lists, and optional reports: sensors,
 * health, zombies, long-CPU processes and the slower extras. ULMAR_RECORD names all ten members
 * for coding. The coding itself is instantiated once in the matching .cpp.
 */
#pragma once

#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Guard/ProcessSample.h"
#include "BrennCore/Metrics/Health.h"
#include "BrennCore/Metrics/LongCPUProcess.h"
#include "BrennCore/Metrics/MonitorExtras.h"
#include "BrennCore/Metrics/SensorReport.h"
#include "BrennCore/Metrics/SystemMetrics.h"
#include "BrennCore/Metrics/ZombieReport.h"
#include "BrennCore/Store/Record.h"

#include <optional>
#include <vector>

namespace ulmar {

/// One sampling pass of the monitor, stored as status.json; `metrics.timestamp` dates it.
struct BrennSnapshot {
    SystemMetrics metrics;
    Assessment assessment;
    std::vector<ProcessSample> processes;
    std::vector<AppGroup> apps;
    std::vector<ProcessSample> aiTasks;
    std::optional<SensorReport> sensors;
    std::optional<Health> health;
    std::optional<ZombieReport> zombies;
    // An optional vector, so an absent list and an empty list are distinct values.
    std::optional<std::vector<LongCPUProcess>> longCPU;
    std::optional<MonitorExtras> extras;
    ULMAR_RECORD(BrennSnapshot, metrics, assessment, processes, apps, aiTasks, sensors, health,
                 zombies, longCPU, extras)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::BrennSnapshot)
