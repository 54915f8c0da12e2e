/*
 * Provides the JSON coding of LongCPUProcess that its header declares extern.
 */
#include "BrennCore/Metrics/LongCPUProcess.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::LongCPUProcess)
