#pragma once

// Small file-system reads the cleanup and the uninstaller share.

#include "BrennCore/Store/Date.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::Cleanup {

/// A folder, links followed.
bool isFolder(const std::string& path);
/// Something at the path, links followed.
bool exists(const std::string& path);
/// Anything at the path, a link itself included.
bool existsNoFollow(const std::string& path);
/// Entry names of a folder in listing order, at most `limit`; none when it cannot be listed.
std::vector<std::string> entryNames(const std::string& folder, std::size_t limit = 200000);
/// The modification date, of the link itself unless `followLink`.
std::optional<Date> modificationDate(const std::string& path, bool followLink);
/// Runs `work(i)` for every index on a few threads; returns when all are done.
void inParallel(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace ulmar::Cleanup
