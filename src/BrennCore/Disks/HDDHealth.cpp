/*
 * Provides the JSON coding instance for HDDHealth that its header declares extern.
 */
#include "BrennCore/Disks/HDDHealth.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::HDDHealth)
