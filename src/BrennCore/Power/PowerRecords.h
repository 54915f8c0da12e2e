#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// The three meters of the power history, in the order they are walked.
enum class PowerMeasure { ups, mac, charger };
ULMAR_ENUM_TEXT(PowerMeasure, ups, mac, charger)

inline constexpr PowerMeasure allPowerMeasures[] = {PowerMeasure::ups, PowerMeasure::mac,
                                                    PowerMeasure::charger};

/// One measurement; never stored.
struct PowerSample {
    std::optional<double> ups;
    bool upsEstimated = false;
    std::optional<double> mac;
    std::optional<double> charger;
    bool onUPSBattery = false;
    bool operator==(const PowerSample&) const = default;

    bool isEmpty() const { return !ups && !mac && !charger; }
    std::optional<double> value(PowerMeasure measure) const;
};

/// One time bucket of the history.
struct PowerBucket {
    /// The energy of one measure inside one bucket.
    struct Meter {
        double wh = 0;
        double seconds = 0;
        double maxW = 0;
        ULMAR_RECORD(Meter, wh, seconds, maxW)

        std::optional<double> averageW() const;
    };

    Date start;
    std::int64_t length = 300;
    double covered = 0;
    std::optional<Meter> ups;
    std::optional<Meter> mac;
    std::optional<Meter> charger;
    std::optional<double> onBattery;
    std::optional<bool> upsEstimated;
    ULMAR_RECORD(PowerBucket, start, length, covered, ups, mac, charger, onBattery, upsEstimated)

    static PowerBucket empty(Date start, std::int64_t length);
    const std::optional<Meter>& meter(PowerMeasure measure) const;
    std::optional<Meter>& meter(PowerMeasure measure);
    /// Credits the interval of `seconds` that ends at the sample.
    void credit(const PowerSample& sample, double seconds);
    /// Adds the other bucket into this one; start and length stay.
    void merge(const PowerBucket& other);
};

/// One mains failure seen on the UPS.
struct PowerOutage {
    Date start;
    std::optional<Date> end;
    std::string ups;
    std::int64_t startPercent = 0;
    std::int64_t lowest = 0;
    std::optional<std::int64_t> endPercent;
    Date lastSeen;
    std::optional<Date> offFrom;
    ULMAR_RECORD(PowerOutage, start, end, ups, startPercent, lowest, endPercent, lastSeen, offFrom)

    Date id() const { return start; }
    std::optional<double> duration() const;
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PowerBucket::Meter)
ULMAR_CODING_EXTERN(ulmar::PowerBucket)
ULMAR_CODING_EXTERN(ulmar::PowerOutage)
