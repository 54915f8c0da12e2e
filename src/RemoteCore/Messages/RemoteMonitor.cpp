/*
 * Compiles the JSON coding of the monitor's records once, matching the extern declarations in
 * RemoteMonitor.h.
 */
#include "RemoteCore/Messages/RemoteMonitor.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::RemoteDrive)
ULMAR_CODING_INSTANCE(ulmar::RemoteHDD)
ULMAR_CODING_INSTANCE(ulmar::RemoteConnection)
ULMAR_CODING_INSTANCE(ulmar::RemoteBattery)
ULMAR_CODING_INSTANCE(ulmar::RemoteReading)
ULMAR_CODING_INSTANCE(ulmar::RemoteDevice)
ULMAR_CODING_INSTANCE(ulmar::RemotePower)
ULMAR_CODING_INSTANCE(ulmar::RemoteMonitor)
