/*
 * Instantiates the JSON coding declared extern for UninstallSuggestion.
 */
#include "BrennCore/Cleanup/UninstallSuggestion.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::UninstallSuggestion)
