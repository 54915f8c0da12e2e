#pragma once

// Moves a companion installed under its former name to its current name, after the program has
// quit, and re-points the command-line link to its tool.

#include "BrennCore/Updates/SelfUpdate.h"

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ulmar::Rename {

inline constexpr const char* formerBundleName = "Ulmar Brenn.app";
inline constexpr const char* formerName = "Ulmar Brenn";
/// The companion row's name + ".app".
std::string currentBundleName();

/// Where the running bundle should move, or nothing when it must stay: it carries the former
/// name, sits directly in one of the allowed folders, that folder is writable and nothing is at
/// the target yet.
std::optional<std::filesystem::path> target(const std::filesystem::path& bundle,
                                            const std::vector<std::filesystem::path>& allowedIn);

/// The script that waits for the process, moves the bundle, re-points the link and opens it.
std::string script(bool relaunch);

/// Starts the rename script and returns at once. Throws std::system_error when the shell cannot
/// be started.
void relaunch(const std::filesystem::path& from, const std::filesystem::path& to, pid_t pid,
              const std::filesystem::path& link, bool relaunch,
              const SelfUpdate::Environment& environment = SelfUpdate::Environment::standard());

} // namespace ulmar::Rename
