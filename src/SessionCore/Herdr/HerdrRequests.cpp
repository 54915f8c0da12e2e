/*
 * Emits the JSON coding for the two herdr terminal requests, HerdrNew and HerdrOpen.
 */
#include "SessionCore/Herdr/HerdrRequests.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::HerdrNew)
ULMAR_CODING_INSTANCE(ulmar::HerdrOpen)
