#pragma once

// The family's one order of version texts, used by the self-update and by the update checks of
// installed programs.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::AppUpdates {

/// The numbers of a version text: its maximal runs of number characters, each cut to its first
/// nine characters and read as a decimal number; runs that do not read (digits of another
/// script, fractions) are dropped. "1.2b3" gives 1, 2, 3.
std::vector<std::int64_t> versionNumbers(std::string_view version);

/// Whether version a is newer than version b: position by position, a missing position counting
/// as 0. False when either holds no number.
bool isNewer(std::string_view a, std::string_view b);

/// The running system's version (major, minor, patch).
struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
};

/// The system's version as "major.minor.patch" ("14.5.0").
std::string systemText(int major, int minor, int patch);
inline std::string systemText(SystemVersion system) {
    return systemText(system.major, system.minor, system.patch);
}

} // namespace ulmar::AppUpdates
