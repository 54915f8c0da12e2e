/*
 * Prepares the weekly quota sparkline. series picks the readings of a provider's weekly window,
 * and path maps them to corners inside a box of the given size.
 */
#include "Ulmar_Kovel/Blocks/QuotaSpark.h"

#include <algorithm>

namespace ulmar::QuotaSpark {

std::vector<Point> path(const std::vector<AIQuotaHistory::Point>& points, Date now, double width,
                        double height) {
    Date start = now - window;
    std::vector<Point> corners;
    corners.reserve(points.size());
    for (const auto& point : points) {
        // Readings older than the window are clamped to x 0 on the left edge, and a reading at now
        // lands at width. Example: a reading 3.5 days old in a 100-wide box gives x 50.
        double x = std::max(point.at - start, 0.0) / window * width;
        // y grows downward: 25 % remaining in a 12-high box gives 9.
        double y = (1 - static_cast<double>(point.remaining) / 100) * height;
        corners.push_back({x, y});
    }
    return corners;
}

std::optional<std::vector<AIQuotaHistory::Point>>
series(const AIQuota::Provider& provider, const std::vector<AIQuotaHistory::Point>& history) {
    // Only the first weekly main window is tried. If it has too few points, the result is empty
    // and later windows are not consulted.
    for (const auto& window : provider.mainWindows()) {
        if (window.kind != AIQuota::Window::Kind::week) continue;
        auto points = AIQuotaHistory::series(provider.id + "|" + window.id(), history);
        if (points.size() < minimumPoints) return std::nullopt;
        return points;
    }
    return std::nullopt;
}

} // namespace ulmar::QuotaSpark
