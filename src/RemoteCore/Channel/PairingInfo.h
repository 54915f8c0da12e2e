#pragma once

#include "BrennCore/Store/Bytes.h"
#include "BrennCore/Store/Record.h"
#include "Platform/WebURL.h"

#include <optional>
#include <string>
#include <string_view>

namespace ulmar {

/// One of the family's two kinds of link: its pairing links' scheme, its Bonjour service type
/// and the Noise prologue that binds a handshake to it.
struct LinkFlavor {
    std::string_view scheme;
    std::string_view bonjourType;
    std::string_view prologue;
    bool operator==(const LinkFlavor&) const = default;

    static const LinkFlavor brenn; ///< the companion program's links
    static const LinkFlavor kovel; ///< this program's links
};

inline constexpr LinkFlavor LinkFlavor::brenn{"ulmarbrenn", "_ulmarbrenn._tcp", "UlmarBrenn/1"};
inline constexpr LinkFlavor LinkFlavor::kovel{"ulmarkovel", "_ulmarkovel._tcp", "UlmarKovel/1"};

namespace RemoteService {
/// The companion program's Bonjour service type.
inline constexpr std::string_view type = "_ulmarbrenn._tcp";
} // namespace RemoteService

/// What a Mac offers for pairing; shown as a link (and QR code) and read back from it.
struct PairingInfo {
    std::string macID;
    std::string macName;
    Bytes key; ///< the Mac's 32-byte key-agreement public key
    std::string code;
    ULMAR_RECORD(PairingInfo, macID, macName, key, code)

    /// flavour-scheme://pair?v=1&id=…&name=…&key=…&code=…, the key in base64url.
    platform::WebURL url(const LinkFlavor& flavor = LinkFlavor::brenn) const;
    /// Nothing unless the link has the flavour's scheme, the host "pair", the four items with
    /// values (the first of each name counts) and a key of exactly 32 bytes.
    static std::optional<PairingInfo> fromURL(const platform::WebURL& url,
                                              const LinkFlavor& flavor);
};

/// Base64url without padding (RFC 4648, section 5).
std::string base64URLString(std::string_view bytes);
/// Nothing for a text that is not strict base64url (white space and wrong lengths included).
std::optional<std::string> base64URLData(std::string_view text);

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PairingInfo)
