/*
 * Holds one active network interface as a plain record: its BSD and display names, a kind, the
 * primary flag, and measured inbound and outbound byte rates. The link rate, address and radio
 * details are optional. The types carry no behaviour, and the coding declarations at the end let
 * them move as JSON.
 */
#pragma once

#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// One active network interface with its rates.
struct NetworkConnection {
    // Listed case by case under the same names by the enum text declaration after the struct.
    enum class Kind { wifi, ethernet, iphone, thunderbolt, vpn, other };

    /// Radio details of the Wi-Fi interface.
    struct WiFi {
        std::optional<std::string> standard; ///< such as "Wi-Fi 5"
        std::optional<std::string> bandGHz;  ///< "2.4", "5" or "6"
        std::optional<std::int64_t> channel;
        std::optional<std::int64_t> widthMHz;
        std::optional<std::int64_t> rssi;
        std::optional<std::int64_t> noise;
        ULMAR_RECORD(WiFi, standard, bandGHz, channel, widthMHz, rssi, noise)
    };

    std::string bsdName;
    std::string name;
    Kind kind = Kind::other;
    std::optional<double> linkBitsPerSec;
    bool primary = false;
    double inBytesPerSec = 0;
    double outBytesPerSec = 0;
    std::optional<WiFi> wifi;
    std::optional<std::string> address;
    ULMAR_RECORD(NetworkConnection, bsdName, name, kind, linkBitsPerSec, primary, inBytesPerSec,
                 outBytesPerSec, wifi, address)
};
// Names must stay in the same order and spelling as the enum cases above.
ULMAR_ENUM_TEXT(NetworkConnection::Kind, wifi, ethernet, iphone, thunderbolt, vpn, other)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::NetworkConnection::WiFi)
ULMAR_CODING_EXTERN(ulmar::NetworkConnection)
