/*
 * Provides the JSON coding of SensorReport with its nested Temperature and Battery.
 */
#include "BrennCore/Metrics/SensorReport.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::SensorReport::Temperature)
ULMAR_CODING_INSTANCE(ulmar::SensorReport::Battery)
ULMAR_CODING_INSTANCE(ulmar::SensorReport)
