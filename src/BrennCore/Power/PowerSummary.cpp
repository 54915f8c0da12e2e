/*
 * Builds a power summary for a period and answers questions about it. PowerHistory::summary clamps
 * the period to the history horizon, picks a bar length from the step and the span, gathers
 * buckets and outages, and hands them to makeSummary. makeSummary sums each measure into totals,
 * cuts the period into calendar-aligned bars, spreads bucket energy and coverage into those bars,
 * and keeps the outages that overlap the period, newest first. The PowerSummary accessors read
 * those fields: main picks the preferred total, orderedTotals puts it first, and coverage and
 * projectedKWh weigh covered or measured seconds against the elapsed time.
 */
#include "BrennCore/Power/PowerSummary.h"

#include "BrennCore/Power/PowerHistory.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ulmar {

namespace {

// Seconds in a week and in a day. defaultStep is five minutes in seconds; it serves both as the
// fallback step and as the shortest bar length.
constexpr double week = 604'800;
constexpr double day = 86'400;
constexpr double defaultStep = 300;
// Far more bars than any length chosen below gives; a guard against a calendar that stalls.
constexpr std::size_t barLimit = 10'000;

} // namespace

// The preference order is ups, then charger, then mac. A total counts only with positive seconds,
// so a listed total with zero seconds is passed over.
std::optional<PowerSummary::Total> PowerSummary::main() const {
    for (auto measure : {PowerMeasure::ups, PowerMeasure::charger, PowerMeasure::mac})
        for (const auto& total : totals)
            if (total.measure == measure && total.seconds > 0) return total;
    return std::nullopt;
}

std::vector<PowerSummary::Total> PowerSummary::orderedTotals() const {
    auto first = main();
    if (!first) return totals;
    std::vector<Total> result{*first};
    bool skipped = false;
    for (const auto& total : totals) {
        // Only the first total equal to main is skipped, so a second equal total still appears
        // later. Without a main total, the stored order is returned unchanged.
        if (!skipped && total == *first) {
            skipped = true;
            continue;
        }
        result.push_back(total);
    }
    return result;
}

double PowerSummary::coverage() const {
    // Capped at 1 in case covered exceeds elapsed. With no elapsed time the result is 0 instead of
    // a division by zero.
    if (elapsed > 0) return std::min(1.0, covered / elapsed);
    return 0;
}

std::optional<double> PowerSummary::projectedKWh(const Total& total) const {
    double span = to - from;
    // Projects only when there is an average, some time has elapsed, and the measured seconds
    // reach a quarter of the period or six hours, whichever is less. Example: a week spans 604,800
    // s, so 21,600 s of data suffices, and 50 W projects 50 × 604,800 / 3,600,000 = 8.4 kWh.
    if (total.averageW && elapsed > 0 && total.seconds >= std::min(0.25 * span, 21'600.0))
        return *total.averageW * span / 3'600'000;
    return std::nullopt;
}

PowerSummary PowerHistory::summary(Date from, Date to, const std::optional<std::string>& timeZone,
                                   Date now, const std::filesystem::path& directory, double step,
                                   const FileReader& reader) {
    platform::Calendar calendar =
        timeZone ? platform::Calendar(*timeZone) : platform::Calendar::current();
    // from is pulled forward to no earlier than to − horizon and then capped at to, so the span is
    // never negative. A reversed pair gives start = to and an empty span.
    Date start = std::min(std::max(from, to - horizon), to);
    double span = to - start;
    // A step that is no finite positive number of seconds counts as the bucket's length.
    if (!std::isfinite(step) || step <= 0) step = defaultStep;
    // For steps of a minute or less the ratio counts minutes. Past 100 steps, bars become whole
    // weeks, enough to keep about 100 bars. Example: 200 days at a 300 s step gives ratio 57,600,
    // and 17,280,000 / 100 / 604,800 ≈ 0.29 rounds up to one-week bars.
    double ratio = step <= 60 ? span / 60 : span / step;
    double least = defaultStep;
    if (ratio > 100) least = std::max(1.0, std::ceil(span / 100 / week)) * week;
    // Otherwise the shortest length is defaultStep, so a step under five minutes still yields
    // five-minute bars.
    double length = std::max(step, least);
    auto list = buckets(start, to, directory, {}, reader);
    auto outs = outages(start, to, now, directory, reader);
    return makeSummary(list, outs, start, to, now, calendar, length);
}

PowerSummary PowerHistory::makeSummary(const std::vector<PowerBucket>& buckets,
                                       const std::vector<PowerOutage>& outages, Date from, Date to,
                                       Date now, const platform::Calendar& calendar,
                                       double length) {
    struct Sum {
        double wh = 0, seconds = 0, maxW = 0;
    };
    std::array<Sum, 3> sums{};
    bool estimated = false;
    double covered = 0;
    for (const auto& bucket : buckets) {
        covered += bucket.covered;
        for (auto measure : allPowerMeasures) {
            const auto& meter = bucket.meter(measure);
            if (!meter) continue;
            auto& sum = sums[static_cast<std::size_t>(measure)];
            sum.wh += meter->wh;
            sum.seconds += meter->seconds;
            sum.maxW = std::max(sum.maxW, meter->maxW);
            // Sticky: once any bucket with ups data marks it estimated, the ups total is flagged
            // as estimated.
            if (measure == PowerMeasure::ups && bucket.upsEstimated)
                estimated = estimated || *bucket.upsEstimated;
        }
    }

    std::vector<Date> starts;
    if (std::isfinite(length) && length > 0) {
        // barLimit ends the loop even if the calendar keeps returning tiny steps.
        for (Date cursor = from; cursor < to && starts.size() < barLimit;) {
            starts.push_back(cursor);
            Date next = cursor + length;
            // For lengths of a day or more, the next start is the local midnight of the cursor's
            // day plus the rounded day count, so bars follow the calendar across clock changes.
            // The 100,000-day cap keeps the int32 cast in range. The first bar runs from `from` to
            // a midnight, so it is shorter unless `from` is itself a midnight.
            double days = std::round(length / day);
            if (length >= day && days <= 100'000) {
                auto midnight = calendar.startOfDay(cursor.secondsSince1970);
                auto moved =
                    midnight ? calendar.addingDays(*midnight,
                                                   static_cast<std::int32_t>(std::max(1.0, days)))
                             : std::nullopt;
                if (moved) next = Date::fromSeconds1970(*moved);
            }
            // If the calendar gives no later date, fall back to fixed seconds. If even that does
            // not advance, stop instead of spinning.
            if (!(next > cursor)) next = cursor + length;
            if (!(next > cursor)) break;
            cursor = next;
        }
    }
    std::vector<PowerSummary::Bar> bars;
    std::vector<double> barCovered(starts.size(), 0);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        PowerSummary::Bar bar;
        bar.start = starts[i];
        // Each bar ends where the next one starts, and the last ends at to, so the last bar may be
        // short.
        bar.length = (i + 1 < starts.size() ? starts[i + 1] : to) - starts[i];
        bars.push_back(bar);
    }

    // Bar coverage follows one measure, chosen in the same order as main. With no measure data it
    // falls back to the buckets' own coverage.
    std::optional<PowerMeasure> covering;
    for (auto measure : {PowerMeasure::ups, PowerMeasure::charger, PowerMeasure::mac})
        if (!covering && sums[static_cast<std::size_t>(measure)].seconds > 0) covering = measure;

    for (const auto& bucket : buckets) {
        // A bucket goes wholly into the last bar starting at or before its start, even if it spans
        // a boundary. Buckets that start before the first bar are dropped.
        auto after = std::upper_bound(starts.begin(), starts.end(), bucket.start);
        if (after == starts.begin()) continue;
        std::size_t index = static_cast<std::size_t>(after - starts.begin()) - 1;
        if (covering) {
            const auto& meter = bucket.meter(*covering);
            barCovered[index] += meter ? meter->seconds : 0;
        } else {
            barCovered[index] += bucket.covered;
        }
        for (auto measure : allPowerMeasures)
            if (const auto& meter = bucket.meter(measure)) bars[index].wh[measure] += meter->wh;
    }
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Coverage is measured against time up to now, so a bar in progress is judged on its past
        // part, and a future bar gets 0.
        double elapsed = std::min(now, bars[i].start + bars[i].length) - bars[i].start;
        bars[i].coverage = elapsed > 0 ? std::min(1.0, barCovered[i] / elapsed) : 0;
    }

    PowerSummary summary;
    summary.from = from;
    summary.to = to;
    for (auto measure : allPowerMeasures) {
        const auto& sum = sums[static_cast<std::size_t>(measure)];
        if (!(sum.seconds > 0)) continue;
        // kWh is Wh / 1000 and the average is Wh × 3600 / seconds. Example: 500 Wh over 7,200 s
        // gives 0.5 kWh at 250 W.
        summary.totals.push_back({measure, sum.wh / 1000, sum.seconds, sum.wh * 3600 / sum.seconds,
                                  sum.maxW, measure == PowerMeasure::ups && estimated});
    }
    summary.bars = std::move(bars);
    summary.covered = covered;
    // elapsed stops at now and never goes below 0.
    summary.elapsed = std::max(0.0, std::min(to, now) - from);
    for (const auto& outage : outages) {
        // An open outage ends at its last sighting once that is older than staleAfter. Otherwise
        // it is treated as ongoing, with an infinite end. The test then keeps the outages that
        // overlap [from, to).
        Date end = outage.end                           ? *outage.end
                   : now - outage.lastSeen > staleAfter ? outage.lastSeen
                                                        : Date::fromSeconds1970(INFINITY);
        if (outage.start < to && end > from) summary.outages.push_back(outage);
    }
    // Newest first; stable_sort keeps outages with equal starts in their input order.
    std::stable_sort(summary.outages.begin(), summary.outages.end(),
                     [](const auto& a, const auto& b) { return a.start > b.start; });
    return summary;
}

} // namespace ulmar
