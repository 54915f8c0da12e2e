/*
 * Finds the VPN tunnels that are up from a flat list of interface entries. reading groups the
 * entries of tunnel-named interfaces by name: whether the interface is up and running, its link
 * byte counters, an IPv4 address, and whether an IPv6 address marks it as Tailscale. It then keeps
 * each up interface that has an IPv4 address, is not Tailscale and is outside the benchmark range.
 * read feeds it the platform's list together with serviceNames, which here returns no names and no
 * underlay.
 */
#include "BrennCore/NetGuard/VPNDetect.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Text.h"

#include <algorithm>

namespace ulmar::VPNDetect {

namespace {

// An IPv6 address starting with this prefix, compared in lower case, marks its interface as
// Tailscale's.
constexpr std::string_view tailscalePrefix = "fd7a:115c:a1e0";

} // namespace

// The test is by prefix only, so "utun3" and "wg0" match but "eth0" does not.
bool isTunnelName(std::string_view bsdName) {
    return std::any_of(tunnelPrefixes.begin(), tunnelPrefixes.end(),
                       [&](std::string_view prefix) { return bsdName.starts_with(prefix); });
}

bool isBenchmarkAddress(std::string_view address) {
    return address.starts_with("198.18.") || address.starts_with("198.19.");
}

Reading reading(const std::vector<platform::InterfaceEntry>& entries,
                const ServiceNames& services) {
    using Family = platform::InterfaceEntry::Family;
    std::set<std::string> up, tailscale;
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counters;
    std::map<std::string, std::string> ipv4;
    for (const auto& entry : entries) {
        // Entries of the same interface arrive once per address family; entries without a family
        // carry nothing this needs.
        if (!isTunnelName(entry.name) || entry.family == Family::none) continue;
        if (entry.up && entry.running) up.insert(entry.name);
        // Counters come only from link entries, and the last such entry for a name wins.
        if (entry.family == Family::link && entry.bytes) {
            counters[entry.name] = *entry.bytes;
        } else if (entry.family == Family::ipv4 && entry.address) {
            ipv4[entry.name] = *entry.address;
        } else if (entry.family == Family::ipv6 && entry.address) {
            if (text::lowercased(*entry.address).starts_with(tailscalePrefix))
                tailscale.insert(entry.name);
        }
    }
    Reading result;
    result.underlay = services.underlay;
    // Walking the set gives the tunnels in name order, so "utun10" comes before "utun2".
    for (const auto& name : up) { // a std::set walks in plain text order
        auto address = ipv4.find(name);
        if (address == ipv4.end() || tailscale.contains(name) ||
            isBenchmarkAddress(address->second))
            continue;
        auto service = services.names.find(name);
        // A service whose name mentions tailscale in any case is skipped even when its address is
        // outside the Tailscale prefix.
        if (service != services.names.end() &&
            text::lowercased(service->second).find("tailscale") != std::string::npos)
            continue;
        auto bytes = counters.find(name);
        // A tunnel without counters reports 0 bytes each way; one without a service name becomes,
        // for example, "VPN (utun4)".
        result.tunnels.push_back(
            {name, service != services.names.end() ? service->second : "VPN (" + name + ")",
             bytes != counters.end() ? bytes->second.first : 0,
             bytes != counters.end() ? bytes->second.second : 0});
    }
    return result;
}

ServiceNames serviceNames() {
    return {};
}

Reading read() {
    auto entries = platform::interfaceEntries();
    // An unreadable list yields an empty reading, which a caller cannot tell apart from having no
    // tunnels.
    if (!entries) return {};
    return reading(*entries, serviceNames());
}

} // namespace ulmar::VPNDetect

ULMAR_CODING_INSTANCE(ulmar::VPNDrop)
