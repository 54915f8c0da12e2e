/*
 * Provides the JSON coding of Latency that its header declares extern.
 */
#include "BrennCore/Metrics/Latency.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::Latency)
