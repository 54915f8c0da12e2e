/*
 * Arithmetic for the power history's records: looking up a sample's value by measure, keeping
 * per-bucket energy meters, and measuring an outage's length. A bucket holds one optional Meter
 * per measure. credit adds a sample held for a number of seconds, and merge adds another bucket's
 * totals. Both create a meter only for a measure that actually has a value, so an absent meter
 * means no data, not zero.
 */
#include "BrennCore/Power/PowerRecords.h"
#include "BrennCore/Store/JsonCoding.h"

#include <algorithm>

namespace ulmar {

std::optional<double> PowerSample::value(PowerMeasure measure) const {
    switch (measure) {
    case PowerMeasure::ups:
        return ups;
    case PowerMeasure::mac:
        return mac;
    case PowerMeasure::charger:
        return charger;
    }
    return std::nullopt;
}

// For example, 10 Wh over 1800 s gives 10*3600/1800 = 20 W. A meter with no seconds gives none.
std::optional<double> PowerBucket::Meter::averageW() const {
    if (seconds > 0) return wh * 3600 / seconds;
    return std::nullopt;
}

PowerBucket PowerBucket::empty(Date start, std::int64_t length) {
    PowerBucket bucket;
    bucket.start = start;
    bucket.length = length;
    return bucket;
}

// The ups case falls through to the return after the switch, which also covers a value outside the
// enum.
const std::optional<PowerBucket::Meter>& PowerBucket::meter(PowerMeasure measure) const {
    switch (measure) {
    case PowerMeasure::mac:
        return mac;
    case PowerMeasure::charger:
        return charger;
    case PowerMeasure::ups:
        break;
    }
    return ups;
}

std::optional<PowerBucket::Meter>& PowerBucket::meter(PowerMeasure measure) {
    // Reuses the const lookup; casting the const away is sound because this object is not const.
    return const_cast<std::optional<Meter>&>(std::as_const(*this).meter(measure));
}

void PowerBucket::credit(const PowerSample& sample, double seconds) {
    covered += seconds;
    for (auto measure : allPowerMeasures) {
        auto watts = sample.value(measure);
        if (!watts) continue;
        auto& m = meter(measure);
        Meter next = m.value_or(Meter{});
        // Energy is watts*seconds/3600, so 120 W held for 30 s adds 1 Wh.
        next.wh += *watts * seconds / 3600;
        next.seconds += seconds;
        next.maxW = std::max(m ? m->maxW : 0.0, *watts);
        m = next;
    }
    if (sample.ups && sample.upsEstimated) upsEstimated = true;
    // onBattery becomes a value only once battery time is first credited.
    if (sample.onUPSBattery) onBattery = onBattery.value_or(0) + seconds;
}

void PowerBucket::merge(const PowerBucket& other) {
    covered += other.covered;
    for (auto measure : allPowerMeasures) {
        const auto& theirs = other.meter(measure);
        if (!theirs) continue;
        auto& mine = meter(measure);
        Meter sum = mine.value_or(Meter{});
        sum.wh += theirs->wh;
        sum.seconds += theirs->seconds;
        sum.maxW = std::max(mine ? mine->maxW : 0.0, theirs->maxW);
        mine = sum;
    }
    if (other.onBattery) onBattery = onBattery.value_or(0) + *other.onBattery;
    // upsEstimated is only ever raised to true here, never lowered.
    if (other.upsEstimated == true) upsEstimated = true;
}

std::optional<double> PowerOutage::duration() const {
    // An outage that has not ended has no duration.
    if (!end) return std::nullopt;
    return *end - start;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::PowerBucket::Meter)
ULMAR_CODING_INSTANCE(ulmar::PowerBucket)
ULMAR_CODING_INSTANCE(ulmar::PowerOutage)
