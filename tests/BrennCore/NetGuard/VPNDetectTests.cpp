/*
 * Tests how VPNDetect picks live tunnels out of interface entries. Each interface appears either
 * as a link entry with byte counters or as address entries with one address each. reading() joins
 * the entries by BSD name, names each tunnel from the service map or as "VPN (name)", and passes
 * through the underlay list given with the names.
 */
#include "BrennCore/NetGuard/VPNDetect.h"

#include <gtest/gtest.h>

using namespace ulmar;
using Entry = platform::InterfaceEntry;
using Family = Entry::Family;

namespace {

// Link entries carry the in and out byte counters and no address; address entries carry the
// address and no counters.
Entry link(std::string name, std::uint64_t in, std::uint64_t out, bool up = true,
           bool running = true) {
    return {name, up, running, Family::link, std::nullopt, std::pair{in, out}};
}
Entry address(std::string name, Family family, std::string text, bool up = true,
              bool running = true) {
    return {name, up, running, family, text, std::nullopt};
}

// Flattens a reading to "bsd=name" strings so the expected list compares in one step.
std::vector<std::string> names(const VPNDetect::Reading& reading) {
    std::vector<std::string> result;
    for (const auto& tunnel : reading.tunnels)
        result.push_back(tunnel.bsdName + "=" + tunnel.name);
    return result;
}

} // namespace

TEST(VPNDetect, TunnelsThatAreUp) {
    // Kept: ipsec1, utun10, utun4, utun9 and wg0. Left out: utun6 with only a link-local address,
    // utun7 and utun8 in the benchmark range, ppp0 that is not running, ipsec0 that is not up, en0
    // whose name is not a tunnel name, and utun12 with no address. utun11 and utun13 are left out
    // as well.
    std::vector<Entry> entries{
        link("utun4", 100, 200),
        address("utun4", Family::ipv4, "10.8.0.2"),
        address("utun10", Family::ipv4, "10.9.0.2"),
        address("utun6", Family::ipv6, "fe80::1%utun6"), // link-local only
        address("utun7", Family::ipv4, "198.18.0.1"),
        address("utun8", Family::ipv4, "198.19.255.254"),
        address("utun9", Family::ipv4, "198.180.1.1"),
        address("utun11", Family::ipv4, "100.64.0.1"),
        address("utun11", Family::ipv6, "FD7A:115C:A1E0::1"),
        address("ppp0", Family::ipv4, "10.0.0.1", true, false),
        address("ipsec0", Family::ipv4, "10.1.0.1", false, true),
        address("ipsec1", Family::ipv4, "10.2.0.1"),
        address("wg0", Family::ipv4, "10.3.0.1"),
        address("en0", Family::ipv4, "192.168.1.2"),
        {"utun12", true, true, Family::none, std::nullopt, std::nullopt},
        address("utun13", Family::ipv4, "10.4.0.1"),
    };
    VPNDetect::ServiceNames services;
    services.names = {{"utun4", "Office"}, {"utun13", "My Tailscale VPN"}};
    services.underlay = {"en0 192.168.1.1"};
    auto reading = VPNDetect::reading(entries, services);
    // The order is by BSD name compared as text, which puts utun10 before utun4.
    EXPECT_EQ(names(reading),
              (std::vector<std::string>{"ipsec1=VPN (ipsec1)", "utun10=VPN (utun10)",
                                        "utun4=Office", "utun9=VPN (utun9)", "wg0=VPN (wg0)"}));
    // utun4 takes its counters from its link entry; utun10 has no link entry and keeps zero.
    EXPECT_EQ(reading.tunnels[2], (VPNTunnel{"utun4", "Office", 100, 200}));
    EXPECT_EQ(reading.tunnels[1].inBytes, 0u);
    EXPECT_EQ(reading.underlay, services.underlay);
}

TEST(VPNDetect, NamesAndRanges) {
    EXPECT_TRUE(VPNDetect::isTunnelName("utun3"));
    EXPECT_TRUE(VPNDetect::isTunnelName("ppp0"));
    EXPECT_TRUE(VPNDetect::isTunnelName("tun0"));
    EXPECT_FALSE(VPNDetect::isTunnelName("en0"));
    EXPECT_FALSE(VPNDetect::isTunnelName("tailscale0"));
    EXPECT_TRUE(VPNDetect::isBenchmarkAddress("198.18.0.1"));
    EXPECT_FALSE(VPNDetect::isBenchmarkAddress("198.180.1.1"));
}

// Reads the live interfaces. The only rule checked is that every reported tunnel has a tunnel
// name, so the test also passes on a machine with no tunnels.
TEST(VPNDetect, ReadsTheSystemWithoutFailing) {
    auto reading = VPNDetect::read();
    for (const auto& tunnel : reading.tunnels)
        EXPECT_TRUE(VPNDetect::isTunnelName(tunnel.bsdName));
}
