#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <optional>
#include <utility>
#include <vector>

namespace ulmar {

struct BrennSnapshot;
struct SystemMetrics;

/// A rolling ten-minute series of one point per sampling pass, with the bytes received and
/// sent estimated from the network rates. Only the points are stored (history.json).
struct MetricHistory {
    struct Point {
        Date date;
        double cpu = 0;    ///< fraction 0 to 1
        double memory = 0; ///< used fraction of all memory
        std::optional<double> cpuCelsius;
        double netIn = 0;  ///< bytes per second
        double netOut = 0; ///< bytes per second
        std::optional<double> cpuSystem;
        std::optional<double> gpu; ///< fraction 0 to 1
        double diskRead = 0;
        double diskWrite = 0;
        std::optional<double> watts;
        ULMAR_RECORD(Point, date, cpu, memory, cpuCelsius, netIn, netOut, cpuSystem, gpu, diskRead,
                     diskWrite, watts)
    };

    static constexpr double window = 600;

    std::vector<Point> points; ///< oldest first, dates strictly increasing
    double totalIn = 0;
    double totalOut = 0;

    MetricHistory() = default;
    /// Appends the points one by one, so whatever the list holds the history obeys `append`.
    explicit MetricHistory(const std::vector<Point>& points);

    /// Ignores a point not later than the last one; counts traffic only across gaps under 60 s;
    /// drops points more than `window` seconds older than the new one.
    void append(const Point& point);
    void append(const BrennSnapshot& snapshot);
    void append(const SystemMetrics& metrics, std::optional<double> cpuCelsius,
                std::optional<std::pair<double, double>> network);

    /// Seconds from the first point to the last; 0 without points.
    double span() const;
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::MetricHistory::Point)
