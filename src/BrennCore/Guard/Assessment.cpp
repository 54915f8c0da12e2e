/*
 * Provides the JSON coding instance for Assessment that its header declares extern.
 */
#include "BrennCore/Guard/Assessment.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::Assessment)
