#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar::DiskReport {

/// The allocated size of a file or folder in kilobytes, as "/usr/bin/du -sk" reports it; nothing
/// when du cannot start, outlives `timeLimit` seconds (it is then stopped) or prints no number.
/// Links are not followed; a folder that is partly unreadable gives what du could count.
std::optional<std::int64_t> measureKilobytes(const std::string& path, double timeLimit);

} // namespace ulmar::DiskReport
