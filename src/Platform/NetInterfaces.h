#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmar::platform {

/// One entry of the system's interface list; an interface has one entry per address.
struct InterfaceEntry {
    enum class Family { none, link, ipv4, ipv6, other };

    std::string name;
    bool up = false;
    bool running = false;
    Family family = Family::none; ///< `none`: the entry carries no address
    /// Numeric text of an IPv4 or IPv6 address; nothing when it cannot be formed.
    std::optional<std::string> address;
    /// A link entry's byte counters (received, sent), 32-bit counters that wrap.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> bytes;
};

/// The system's interface list (getifaddrs), or nothing when it cannot be read.
std::optional<std::vector<InterfaceEntry>> interfaceEntries();

} // namespace ulmar::platform
