#include "BrennCore/Power/PowerReading.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::UPSShutdown)
ULMAR_CODING_INSTANCE(ulmar::PowerReading)
