/*
 * Provides the JSON coding of BrennSnapshot that its header declares extern.
 */
#include "BrennCore/Metrics/BrennSnapshot.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::BrennSnapshot)
