#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/RecordCoding.h"
#include "BrennCore/Store/Record.h"

#include <optional>
#include <vector>

namespace ulmar {

/// A Mac's recent metric history: the answer to "brenn.metrics".
struct RemoteMetrics {
    /// One sample; as a peer makes it from a status, `memory` and `gpu` are fractions.
    struct Point {
        Date date;
        double cpu = 0;
        std::optional<double> cpuSystem;
        double memory = 0;
        double netIn = 0;
        double netOut = 0;
        double diskRead = 0;
        double diskWrite = 0;
        std::optional<double> gpu;
        std::optional<double> watts;
        std::optional<double> celsius;
        ULMAR_RECORD(Point, date, cpu, cpuSystem, memory, netIn, netOut, diskRead, diskWrite, gpu,
                     watts, celsius)

        Date id() const { return date; }
    };

    std::vector<Point> points;
    std::vector<double> latency;
    ULMAR_RECORD(RemoteMetrics, points, latency)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::RemoteMetrics)
