#include "Platform/NetInterfaces.h"

#include <ifaddrs.h>
#include <linux/if_link.h>
#include <net/if.h>
#include <netdb.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace ulmar::platform {

std::optional<std::vector<InterfaceEntry>> interfaceEntries() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceEntry> entries;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceEntry item;
        item.name = entry->ifa_name ? entry->ifa_name : "";
        item.up = (entry->ifa_flags & IFF_UP) != 0;
        item.running = (entry->ifa_flags & IFF_RUNNING) != 0;
        if (entry->ifa_addr) {
            int family = entry->ifa_addr->sa_family;
            if (family == AF_PACKET) {
                item.family = InterfaceEntry::Family::link;
                if (entry->ifa_data) {
                    const auto* stats = static_cast<const rtnl_link_stats*>(entry->ifa_data);
                    item.bytes = {stats->rx_bytes, stats->tx_bytes};
                }
            } else if (family == AF_INET || family == AF_INET6) {
                item.family =
                    family == AF_INET ? InterfaceEntry::Family::ipv4 : InterfaceEntry::Family::ipv6;
                char host[1025] = {};
                socklen_t length = family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
                if (getnameinfo(entry->ifa_addr, length, host, sizeof host, nullptr, 0,
                                NI_NUMERICHOST) == 0)
                    item.address = host;
            } else {
                item.family = InterfaceEntry::Family::other;
            }
        }
        entries.push_back(std::move(item));
    }
    freeifaddrs(list);
    return entries;
}

} // namespace ulmar::platform
