/*
 * Keeps a rolling history of quota readings in quota-history.json and forecasts from it whether a
 * window runs out before its reset. `append` adds one point per window of a fresh, successful
 * reading, drops expired points and points from a set-back clock, and rewrites the file only on
 * change. `forecast` takes the points of the window's current reset period through `series` and
 * extrapolates a straight line from the first point to the last.
 */
#include "BrennCore/Quota/AIQuotaHistory.h"
#include "BrennCore/Store/JsonCoding.h"

#include "BrennCore/Store/BrennStore.h"

#include <algorithm>
#include <cmath>

namespace ulmar::AIQuotaHistory {

namespace fs = std::filesystem;

namespace {

// Two readings whose reset moments differ by less than ten minutes belong to the same reset
// period.
constexpr double samePeriod = 600;
// A forecast needs its newest point to be under an hour old.
constexpr double freshFor = 3600;
// The least time between the first and last points of a period: two hours for a week window,
// twenty minutes for a five-hour window.
constexpr double weekSpan = 7200;
constexpr double fiveHourSpan = 1200;
// The least drop, in percentage points, that is extrapolated at all.
constexpr double leastDrop = 2;

std::string keyOf(const std::string& providerID, const AIQuota::Window& window) {
    return providerID + "|" + window.id();
}

// Matches the whole seconds the file keeps, so a fractional readAt compares equal to its stored
// copy.
Date wholeSeconds(Date date) {
    return Date{std::floor(date.secondsSince1970)};
}

bool fromSetBackClock(const Point& point, Date now) {
    return point.at > now + clockSlack;
}

} // namespace

fs::path fileURL(const fs::path& folder) {
    return folder / "quota-history.json";
}

fs::path fileURL() {
    return fileURL(BrennStore::folder());
}

std::vector<Point> load(const fs::path& file) {
    // A missing or undecodable file gives an empty list, so the next write starts it afresh.
    return BrennStore::readJSON<std::vector<Point>>(file).value_or(std::vector<Point>{});
}

void append(const AIQuota::Provider& provider, Date now, const fs::path& file) {
    // Failed or never-read providers add nothing and also leave old points in place, because the
    // function returns before pruning.
    if (provider.error || !provider.readAt) return;
    Date readAt = *provider.readAt;
    auto points = load(file);
    std::size_t loaded = points.size();
    // A reading dated ahead of the clock is not recorded: it would outlive every later one.
    if (readAt <= now + clockSlack) {
        for (const auto& window : provider.windows) {
            std::string key = keyOf(provider.id, window);
            // Searches from the newest stored point for this window's key.
            auto last = std::find_if(points.rbegin(), points.rend(),
                                     [&](const Point& p) { return p.key == key; });
            // The file keeps whole seconds: a reading with a fraction is the same reading.
            if (last != points.rend() && last->at >= wholeSeconds(readAt) &&
                !fromSetBackClock(*last, now))
                continue;
            // Stored at full precision here; whole seconds apply once the file is written.
            points.push_back({key, readAt, window.remaining, window.resets});
        }
    }
    std::size_t appended = points.size();
    // Prunes points at least eight days old and points dated more than a minute ahead of now.
    std::erase_if(points,
                  [&](const Point& p) { return now - p.at >= keep || fromSetBackClock(p, now); });
    // Comparing both counts catches a round that added one point and pruned another, where the
    // final size equals the loaded size.
    if (points.size() != loaded || appended != loaded) BrennStore::writeJSON(points, file);
}

std::vector<Point> series(const std::string& key, const std::vector<Point>& points) {
    std::vector<Point> matching;
    for (const auto& p : points)
        if (p.key == key) matching.push_back(p);
    // Stable, so points with equal times keep their file order.
    std::stable_sort(matching.begin(), matching.end(),
                     [](const Point& a, const Point& b) { return a.at < b.at; });
    return matching;
}

std::optional<Forecast> forecast(const AIQuota::Window& window, const std::string& providerID,
                                 const std::vector<Point>& points, Date now) {
    // A window without a future reset has no period to forecast.
    if (!window.resets || *window.resets <= now) return std::nullopt;
    Date resets = *window.resets;
    std::vector<Point> period;
    for (auto& p : series(keyOf(providerID, window), points))
        if (p.resets && std::fabs(*p.resets - resets) < samePeriod && !fromSetBackClock(p, now))
            period.push_back(p);
    if (period.empty()) return std::nullopt;
    const Point& first = period.front();
    const Point& last = period.back();
    // A stale newest point means usage since then is unknown.
    if (now - last.at >= freshFor) return std::nullopt;
    double span = last.at - first.at;
    double drop = static_cast<double>(first.remaining) - static_cast<double>(last.remaining);
    double leastSpan = window.kind == AIQuota::Window::Kind::week ? weekSpan : fiveHourSpan;
    // For example, 80 then 60 over one hour is too short a span for a week window, but enough for
    // a five-hour window.
    if (span < leastSpan || drop < leastDrop) return std::nullopt;
    double rate = drop / span;
    // Continuing that example: a rate of 20 per 3600 s gives a run-out 60 × 180 s = 3 h after the
    // last point. A reset 2 h away therefore yields `lasts`.
    Date runOut = last.at + static_cast<double>(last.remaining) / rate;
    // A run-out already past is reported as now.
    if (runOut < resets) return Forecast::runsOut(runOut > now ? runOut : now);
    return Forecast::lasts();
}

} // namespace ulmar::AIQuotaHistory

ULMAR_CODING_INSTANCE(ulmar::AIQuotaHistory::Point)
