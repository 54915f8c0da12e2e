/*
 * Emits the JSON coding for the cleanup suggestion record declared in its header.
 */
#include "BrennCore/Cleanup/CleanupSuggestion.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::CleanupSuggestion)
