/*
 * Builds the rolling metric series. Every append overload turns its input into a Point and passes
 * it to append(Point), which alone keeps the rules. append(Point) rejects dates that do not
 * advance, adds rate × gap to the traffic totals, then trims points that have left the window. The
 * totals only grow: trimming old points does not subtract their traffic.
 */
#include "BrennCore/Metrics/MetricHistory.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Metrics/BrennSnapshot.h"

#include <algorithm>

namespace ulmar {

namespace {

// A gap of 60 s or more adds no traffic, so a long pause is not filled in with the new point's
// rate.
constexpr double trafficGapLimit = 60;

MetricHistory::Point pointFrom(const SystemMetrics& metrics) {
    MetricHistory::Point point;
    point.date = metrics.timestamp;
    point.cpu = metrics.cpu.usage;
    // The max with 1 keeps a zero total from dividing by zero; the fraction is then usedBytes
    // itself.
    point.memory = static_cast<double>(metrics.memory.usedBytes) /
                   static_cast<double>(std::max<std::uint64_t>(metrics.memory.totalBytes, 1));
    point.cpuSystem = metrics.cpu.system;
    return point;
}

} // namespace

// Only points are stored, so replaying them through append rebuilds totalIn and totalOut and drops
// out-of-order points.
MetricHistory::MetricHistory(const std::vector<Point>& points) {
    for (const auto& point : points)
        append(point);
}

void MetricHistory::append(const Point& point) {
    if (!points.empty()) {
        double gap = point.date - points.back().date;
        // Also rejects a NaN gap; equal or earlier dates are ignored. The traffic uses the new
        // point's rate: 1000 B/s across a 10 s gap adds 10,000 bytes.
        if (!(gap > 0)) return;
        if (gap < trafficGapLimit) {
            totalIn += point.netIn * gap;
            totalOut += point.netOut * gap;
        }
    }
    points.push_back(point);
    // With window 600 and a new point at 1000, the cutoff is 400. Points are sorted by date, so
    // everything before the first date ≥ 400 is erased. The new point always survives.
    Date cutoff = point.date - window;
    auto kept = std::find_if(points.begin(), points.end(),
                             [&](const Point& p) { return p.date >= cutoff; });
    points.erase(points.begin(), kept);
}

void MetricHistory::append(const BrennSnapshot& snapshot) {
    Point point = pointFrom(snapshot.metrics);
    if (const auto& sensors = snapshot.sensors) {
        point.cpuCelsius = sensors->cpuCelsius;
        point.netIn = sensors->networkInBytesPerSec;
        point.netOut = sensors->networkOutBytesPerSec;
        // gpuPercent is a whole percent, so 45 becomes 0.45; gpu stays empty when the sensors give
        // no GPU value.
        if (sensors->gpuPercent) point.gpu = static_cast<double>(*sensors->gpuPercent) / 100;
        point.diskRead = sensors->diskReadBytesPerSec;
        point.diskWrite = sensors->diskWriteBytesPerSec;
        point.watts = sensors->systemWatts;
    }
    append(point);
}

void MetricHistory::append(const SystemMetrics& metrics, std::optional<double> cpuCelsius,
                           std::optional<std::pair<double, double>> network) {
    Point point = pointFrom(metrics);
    point.cpuCelsius = cpuCelsius;
    if (network) {
        point.netIn = network->first;
        point.netOut = network->second;
    }
    append(point);
}

double MetricHistory::span() const {
    return points.empty() ? 0 : points.back().date - points.front().date;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::MetricHistory::Point)
