#pragma once

#include <filesystem>

namespace ulmar::platform {

/// The user's home folder: $HOME, else the password database's entry.
std::filesystem::path homeFolder();

/// Per-user application data ($XDG_DATA_HOME, default ~/.local/share).
std::filesystem::path applicationSupportFolder();

/// Per-user caches ($XDG_CACHE_HOME, default ~/.cache).
std::filesystem::path cachesFolder();

/// Per-user configuration ($XDG_CONFIG_HOME, default ~/.config).
std::filesystem::path configFolder();

} // namespace ulmar::platform
