#pragma once

#include <optional>
#include <string>

namespace ulmar::platform {

/// Where this machine's names come from.
class HostNames {
public:
    virtual ~HostNames() = default;
    /// The name the user gave the machine (hostnamed's PrettyHostname); nothing when unset or
    /// unavailable.
    virtual std::optional<std::string> prettyHostname() const = 0;
    /// The kernel's host name; nothing when unavailable.
    virtual std::optional<std::string> hostname() const = 0;

    /// hostname1 on the system bus, and gethostname.
    static const HostNames& system();
};

/// The name this machine shows to paired devices: the pretty name, else the host name, else
/// "Mac" (the family's fixed fallback).
std::string localizedHostName(const HostNames& names);

} // namespace ulmar::platform
