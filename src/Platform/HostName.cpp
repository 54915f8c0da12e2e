/*
 * Supplies the machine's names. The pretty name is a property read from the hostname1 service on
 * the system bus, the kernel name comes from gethostname, and a fixed fallback is used when both
 * are empty.
 */
#include "Platform/HostName.h"

#include <limits.h>
#include <sdbus-c++/sdbus-c++.h>
#include <unistd.h>

namespace ulmar::platform {

namespace {

// Two seconds, in the microseconds sdbus takes.
constexpr std::uint64_t busTimeoutMicroseconds = 2'000'000;

class SystemHostNames final : public HostNames {
public:
    std::optional<std::string> prettyHostname() const override {
        try {
            // A new connection for each call; any bus or type failure throws and becomes nothing.
            auto connection = sdbus::createSystemBusConnection();
            auto proxy = sdbus::createProxy(*connection, "org.freedesktop.hostname1",
                                            "/org/freedesktop/hostname1");
            sdbus::Variant value;
            proxy->callMethod("Get")
                .onInterface("org.freedesktop.DBus.Properties")
                .withArguments(std::string("org.freedesktop.hostname1"),
                               std::string("PrettyHostname"))
                .withTimeout(busTimeoutMicroseconds)
                .storeResultsTo(value);
            auto name = value.get<std::string>();
            // An unset pretty name reads as empty and counts as absent.
            if (!name.empty()) return name;
        } catch (const std::exception&) {
        }
        return std::nullopt;
    }

    std::optional<std::string> hostname() const override {
        char name[HOST_NAME_MAX + 1] = {};
        // Passing one byte less than the buffer keeps a final zero even when a truncated name is
        // left unterminated.
        if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
        return std::string(name);
    }
};

} // namespace

const HostNames& HostNames::system() {
    // One process-wide instance, built on first use.
    static SystemHostNames names;
    return names;
}

std::string localizedHostName(const HostNames& names) {
    if (auto pretty = names.prettyHostname(); pretty && !pretty->empty()) return *pretty;
    if (auto host = names.hostname(); host && !host->empty()) return *host;
    return "Mac";
}

} // namespace ulmar::platform
