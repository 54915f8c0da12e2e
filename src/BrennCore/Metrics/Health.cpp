/*
 * Provides the JSON coding of Health and its nested Deduction.
 */
#include "BrennCore/Metrics/Health.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::Health::Deduction)
ULMAR_CODING_INSTANCE(ulmar::Health)
