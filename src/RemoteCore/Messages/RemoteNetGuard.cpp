/*
 * Compiles the JSON coding of the three network-guard records once.
 */
#include "RemoteCore/Messages/RemoteNetGuard.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::RemoteNetLink)
ULMAR_CODING_INSTANCE(ulmar::RemoteNetEvent)
ULMAR_CODING_INSTANCE(ulmar::RemoteNetGuard)
