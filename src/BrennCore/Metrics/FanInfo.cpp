/*
 * Provides the JSON coding of FanInfo that its header declares extern.
 */
#include "BrennCore/Metrics/FanInfo.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::FanInfo)
