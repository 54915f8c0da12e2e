#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulmar {

namespace platform {
class ProcessInfo;
}

/// A TCP port on which one of the user's programs listens.
struct ListeningPort {
    std::int64_t port = 0;
    std::int32_t pid = 0;
    std::string name;       ///< the process's name
    std::string detail;     ///< a hint of what runs there, at most 40 characters; may be empty
    bool localOnly = false; ///< bound to the loopback address only
    bool operator==(const ListeningPort&) const = default;

    /// The port and the process id, "port/pid".
    std::string id() const { return std::to_string(port) + "/" + std::to_string(pid); }
};

namespace ListeningPorts {

/// One listening socket of one process, before filtering.
struct Raw {
    std::int64_t port = 0;
    std::int32_t pid = 0;
    std::string name;
    std::string path;      ///< the executable
    std::string arguments; ///< the argument vector joined by spaces
    bool localOnly = false;
    bool operator==(const Raw&) const = default;
};

/// The listening TCP sockets (IPv4 and IPv6) of the user's processes, from the kernel's socket
/// tables and each process's descriptors; one row per socket, in descriptor order.
std::vector<Raw> readRaw(const platform::ProcessInfo& kernel, uid_t user);
std::vector<Raw> readRaw();

/// The rows worth showing (port 1024 and up, a readable path, not inside an application bundle
/// or a system folder), one per port and process, ordered by port then pid.
std::vector<ListeningPort> ports(const std::vector<Raw>& rows);

/// A short hint of what a server runs, from its arguments ("server.js", "http.server").
std::string detail(const Raw& row);

/// The ports, or nothing when the scan did not finish within `timeLimit` seconds.
std::optional<std::vector<ListeningPort>> scan(double timeLimit);

/// Sends SIGTERM when that process still listens on that port after a fresh scan; true when
/// the signal was sent. The process is pinned before the scan, so a reused id is never hit.
bool stop(const ListeningPort& port);
bool stop(const ListeningPort& port, const platform::ProcessInfo& kernel, uid_t user);

} // namespace ListeningPorts

} // namespace ulmar
