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

/// Per-user state such as logs ($XDG_STATE_HOME, default ~/.local/state).
std::filesystem::path stateFolder();

/// The user's own folders of the desktop, as the XDG user-directories settings name them.
enum class UserFolder { desktop, documents, downloads };

/// The folder of that kind (GLib's reading of user-dirs.dirs when GLib can be loaded), else
/// ~/Desktop, ~/Documents or ~/Downloads.
std::filesystem::path userFolder(UserFolder kind);

} // namespace ulmar::platform
