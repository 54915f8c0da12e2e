#pragma once

#include "BrennCore/Quota/AIQuota.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::AIQuotaHistory {

/// One successful reading of one window (quota-history.json holds a list of them).
struct Point {
    std::string key; ///< provider id, "|", the window's id
    Date at;         ///< the provider's readAt
    std::int64_t remaining = 0;
    std::optional<Date> resets;
    ULMAR_RECORD(Point, key, at, remaining, resets)
};

/// The window's expected run-out before its reset, or that it lasts until then.
struct Forecast {
    enum class Case { runsOut, lasts };
    Case outcome = Case::lasts;
    Date date; ///< only for `runsOut`

    static Forecast runsOut(Date date) { return {Case::runsOut, date}; }
    static Forecast lasts() { return {Case::lasts, Date{}}; }
    bool operator==(const Forecast& other) const {
        return outcome == other.outcome && (outcome == Case::lasts || date == other.date);
    }
};

/// Points older than this many seconds are dropped (eight days).
inline constexpr double keep = 691200;
/// A point dated further than this past the current moment is from a clock that was set back;
/// it neither blocks new points nor counts for a forecast.
inline constexpr double clockSlack = 60;

/// quota-history.json in the data folder.
std::filesystem::path fileURL();
std::filesystem::path fileURL(const std::filesystem::path& folder);

/// The stored points; empty when the file is missing or does not decode.
std::vector<Point> load(const std::filesystem::path& file);

/// Records a freshly asked provider's windows (only a successful reading) and drops old
/// points; the file is written only when its list changed. Callers hold quota.lock.
void append(const AIQuota::Provider& provider, Date now, const std::filesystem::path& file);

/// The points with exactly this key, oldest first.
std::vector<Point> series(const std::string& key, const std::vector<Point>& points);

/// Extrapolates the window's readings of its current reset period.
std::optional<Forecast> forecast(const AIQuota::Window& window, const std::string& providerID,
                                 const std::vector<Point>& points, Date now);

} // namespace ulmar::AIQuotaHistory

ULMAR_CODING_EXTERN(ulmar::AIQuotaHistory::Point)
