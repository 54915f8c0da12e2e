/*
 * Provides the JSON coding of MonitorExtras that its header declares extern.
 */
#include "BrennCore/Metrics/MonitorExtras.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::MonitorExtras)
