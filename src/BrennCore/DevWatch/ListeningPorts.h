#pragma once

#include <cstdint>
#include <string>

namespace ulmar {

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

} // namespace ulmar
