/*
 * Instantiates the coding of job loads, queue tickets and runner offers, whose instances the
 * header declares extern.
 */
#include "BrennCore/Queue/QueueRecords.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::JobLoad)
ULMAR_CODING_INSTANCE(ulmar::QueueTicket)
ULMAR_CODING_INSTANCE(ulmar::RunnerOffer)
