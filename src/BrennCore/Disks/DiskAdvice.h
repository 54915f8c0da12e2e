#pragma once

// The advice catalogue (what a folder or file is, how safely its space can be freed) and the
// choice of advice for a scanned size tree.

#include "BrennCore/Disks/DiskUsage.h"

#include <set>
#include <string>
#include <vector>

namespace ulmar::DiskUsage {

inline constexpr const char* storageSettingsURL =
    "x-apple.systempreferences:com.apple.settings.Storage";
inline constexpr const char* accountSettingsURL =
    "x-apple.systempreferences:com.apple.systempreferences.AppleIDSettings";
inline constexpr const char* accountLibraryWhat = "Settings and system data of your account";
inline constexpr const char* yourFilesWhat = "Your files";

/// Whether a bundle identifier is one the uninstaller never removes.
bool isProtectedBundle(const std::string& bundleID);

/// What the path is; always an answer (the last rule takes every path).
Kind classify(const std::string& path, const std::string& home);

inline constexpr std::int64_t smallestAdvisedFolder = 314572800;
inline constexpr std::int64_t smallestAdvisedFile = 1073741824;
inline constexpr int mostUninstalls = 8;

/// The advice of a report: safest first, then biggest, at most `limit`.
std::vector<Advice> advice(const Report& report, const std::string& home, std::size_t limit);

/// The recursive step of `advice` over one node.
void collectAdvice(const Node& node, const std::string& home,
                   const std::set<std::string>& containers, std::vector<Advice>& list,
                   int& uninstalls);

} // namespace ulmar::DiskUsage
