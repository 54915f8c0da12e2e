#pragma once

#include <cstdint>
#include <optional>

namespace ulmar::Session {

/// The AI agent process under which the current process runs, or nothing. Worked out once, on
/// first use, from "config.json", the process table and the guest jobs; it never changes after.
std::optional<std::int32_t> agent();

} // namespace ulmar::Session
