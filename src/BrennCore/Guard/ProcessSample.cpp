/*
 * Instantiates the JSON coding of ProcessSample and AppGroup declared in the header.
 */
#include "BrennCore/Guard/ProcessSample.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::ProcessSample)
ULMAR_CODING_INSTANCE(ulmar::AppGroup)
