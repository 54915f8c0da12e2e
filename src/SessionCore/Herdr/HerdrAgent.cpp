/*
 * Emits the JSON coding of HerdrAgentList that the header declares extern.
 */
#include "SessionCore/Herdr/HerdrAgent.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::HerdrAgentList)
