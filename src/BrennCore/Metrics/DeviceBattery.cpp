/*
 * Provides the JSON coding of DeviceBattery that its header declares extern.
 */
#include "BrennCore/Metrics/DeviceBattery.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::DeviceBattery)
