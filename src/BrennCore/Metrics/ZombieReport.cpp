/*
 * Instantiates the JSON coding for the zombie report and its parent entries.
 */
#include "BrennCore/Metrics/ZombieReport.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::ZombieReport::Parent)
ULMAR_CODING_INSTANCE(ulmar::ZombieReport)
