/*
 * Instantiates the JSON coding for the system snapshot record and for its processor, memory and
 * volume parts.
 */
#include "BrennCore/Metrics/SystemMetrics.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::SystemMetrics::CPU)
ULMAR_CODING_INSTANCE(ulmar::SystemMetrics::Memory)
ULMAR_CODING_INSTANCE(ulmar::SystemMetrics::Volume)
ULMAR_CODING_INSTANCE(ulmar::SystemMetrics)
