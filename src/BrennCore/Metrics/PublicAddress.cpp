/*
 * Provides the JSON coding of PublicAddress that its header declares extern.
 */
#include "BrennCore/Metrics/PublicAddress.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::PublicAddress)
