#pragma once

#include "BrennCore/Power/PowerRecords.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <map>
#include <optional>
#include <vector>

namespace ulmar {

/// How much power the machine and its UPS used in a period, and when mains was out.
struct PowerSummary {
    struct Total {
        PowerMeasure measure = PowerMeasure::ups;
        double kwh = 0;
        double seconds = 0;
        std::optional<double> averageW;
        double maxW = 0;
        bool estimated = false;
        ULMAR_RECORD(Total, measure, kwh, seconds, averageW, maxW, estimated)
    };

    struct Bar {
        Date start;
        double length = 0;
        std::map<PowerMeasure, double> wh;
        double coverage = 0;
        ULMAR_RECORD(Bar, start, length, wh, coverage)

        Date id() const { return start; }
    };

    Date from;
    Date to;
    std::vector<Total> totals;
    std::vector<Bar> bars;
    double covered = 0;
    double elapsed = 0;
    std::vector<PowerOutage> outages;
    ULMAR_RECORD(PowerSummary, from, to, totals, bars, covered, elapsed, outages)

    /// The first total with data of ups, charger, mac.
    std::optional<Total> main() const;
    /// The totals with the main one first.
    std::vector<Total> orderedTotals() const;
    double coverage() const;
    /// kWh at the total's average power over the whole period, when enough of it has data.
    std::optional<double> projectedKWh(const Total& total) const;
};

} // namespace ulmar
