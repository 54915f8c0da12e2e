#pragma once

#include "BrennCore/Quota/AIQuota.h"
#include "BrennCore/Quota/AIQuotaHistory.h"

#include <optional>
#include <vector>

namespace ulmar::QuotaSpark {

/// The window drawn: the seven days that end at `now`.
inline constexpr double window = 604800;
inline constexpr double height = 12;
/// Fewer readings than this make no line worth showing.
inline constexpr std::size_t minimumPoints = 4;

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

/// The line's corners in a box `width` wide and `height` high, left to right in every
/// language: older readings sit on the left edge, 100 % left on the top edge.
std::vector<Point> path(const std::vector<AIQuotaHistory::Point>& points, Date now, double width,
                        double height = QuotaSpark::height);

/// The readings of the provider's first weekly main window, when there are at least four.
std::optional<std::vector<AIQuotaHistory::Point>>
series(const AIQuota::Provider& provider, const std::vector<AIQuotaHistory::Point>& history);

} // namespace ulmar::QuotaSpark
