/*
 * Compiles the single JSON coding that HungMark's header declares extern.
 */
#include "BrennCore/Store/HungMark.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::BrennStore::HungMark)
