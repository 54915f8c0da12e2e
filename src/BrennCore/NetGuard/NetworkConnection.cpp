/*
 * Instantiates the JSON coding for network connections and their Wi-Fi details.
 */
#include "BrennCore/NetGuard/NetworkConnection.h"
#include "BrennCore/Store/JsonCoding.h"

ULMAR_CODING_INSTANCE(ulmar::NetworkConnection::WiFi)
ULMAR_CODING_INSTANCE(ulmar::NetworkConnection)
