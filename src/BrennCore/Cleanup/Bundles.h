#pragma once

// How an installed program looks here: a folder "<Name>.app" with "Contents/Info.plist" (an XML
// or binary property list) inside one of the program folders. The family's programs and every
// other program are found the same way.

#include "BrennCore/Cleanup/Uninstall.h"
#include "Platform/Defaults.h"
#include "Platform/PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::Bundles {

/// The folders that hold programs, in the order they are searched: "Applications" in the home
/// folder, then "/opt".
std::vector<std::filesystem::path> defaultProgramFolders();

/// The program folders of the settings: "programFolders" (a list of absolute paths) when set and
/// not empty, else the default ones.
std::vector<std::filesystem::path> programFolders(const platform::Defaults& settings);

/// The folder that holds a path, written without a trailing slash ("/" for a top-level path).
std::string folderHolding(const std::filesystem::path& path);

/// The dictionary at bundle + "/Contents/Info.plist"; nothing when missing, unreadable, not a
/// property list or not a dictionary.
std::optional<platform::PlistDict> readInfo(const std::filesystem::path& bundle);

/// The value under the key when it is text.
std::optional<std::string> text(const platform::PlistDict& info, const std::string& key);

} // namespace ulmar::Bundles
