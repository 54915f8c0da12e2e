/*
 * Provides the JSON coding of DriveHealth that its header declares extern.
 */
#include "BrennCore/Metrics/DriveHealth.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::DriveHealth)
