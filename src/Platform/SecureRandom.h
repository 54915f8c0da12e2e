#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace ulmar::platform {

/// Fills the buffer from the kernel's random source; aborts when none can be had,
/// since a predictable key or identifier is worse than no program.
void secureRandomBytes(std::span<std::byte> buffer);

/// A new random (version 4) UUID in its 36-character upper-case text form.
std::string newUUID();

} // namespace ulmar::platform
