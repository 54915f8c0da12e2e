#pragma once

// Which VPN tunnels are up now, and the record of a VPN session that dropped.

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "Platform/NetInterfaces.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One tunnel that is up.
struct VPNTunnel {
    std::string bsdName;
    std::string name; ///< the VPN service's name, else "VPN (" + BSD name + ")"
    std::uint64_t inBytes = 0;
    std::uint64_t outBytes = 0;
    bool operator==(const VPNTunnel&) const = default;
};

/// One dropped VPN session, an element of vpn-drops.json.
struct VPNDrop {
    enum class Cause { sleep, network, quiet, unknown };

    std::string name;
    Date date; ///< when a look first missed the tunnel
    double lasted = 0;
    Cause cause = Cause::unknown;
    std::uint64_t recentBytes = 0;
    std::int64_t sameLength = 0;
    ULMAR_RECORD(VPNDrop, name, date, lasted, cause, recentBytes, sameLength)
};
ULMAR_ENUM_TEXT(VPNDrop::Cause, sleep, network, quiet, unknown)

namespace VPNDetect {

/// Interface names of tunnels: the other platform's three, then Linux's tun and WireGuard.
inline constexpr std::array<std::string_view, 5> tunnelPrefixes{"utun", "ppp", "ipsec", "tun",
                                                                "wg"};

struct Reading {
    std::vector<VPNTunnel> tunnels; ///< by BSD name in plain text order
    /// Each physical service with a router: its interface, one blank, the router's address.
    std::set<std::string> underlay;
    bool operator==(const Reading&) const = default;
};

/// The network services' view: tunnel interface to VPN service name, and the underlay.
struct ServiceNames {
    std::map<std::string, std::string> names;
    std::set<std::string> underlay;
};

bool isTunnelName(std::string_view bsdName);
/// 198.18.0.0/15, the benchmark range that proxies use for their own tunnels.
bool isBenchmarkAddress(std::string_view address);

/// The tunnels that are up in an interface list, named from the services.
Reading reading(const std::vector<platform::InterfaceEntry>& entries, const ServiceNames& services);

/// The service names of tunnels and the underlay. This system's network services are not
/// read yet: no names (tunnels keep their interface names) and an empty underlay.
ServiceNames serviceNames();

/// The tunnels up now; an empty reading when the interface list cannot be read.
Reading read();

} // namespace VPNDetect

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::VPNDrop)
