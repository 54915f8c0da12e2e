#pragma once

#include "Platform/ProcessInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulmar {

/// Process id → parent process id.
using ProcessParents = std::map<std::int32_t, std::int32_t>;

/// Process id → (parent process id, stopped by a signal).
using ProcessStates = std::map<std::int32_t, std::pair<std::int32_t, bool>>;

/// Where `runPs` finds ps; tests point it at a fake script.
inline constexpr const char* psPath = "/bin/ps";

/// What ps writes on standard output for these arguments (standard error dropped); nothing
/// when it cannot be started or its output is not complete within `timeout` seconds (its group
/// is killed then). The exit status is not looked at.
std::optional<std::string> runPs(const std::vector<std::string>& arguments, double timeout,
                                 const std::string& path = psPath);

/// The non-empty lines of ps output, decoded as UTF-8 with invalid bytes replaced.
std::vector<std::string> psLines(std::string_view output);

/// One ps line split at single spaces, empty pieces dropped (tabs are no separators).
std::vector<std::string_view> psFields(std::string_view line);

/// The parent map of "pid=,ppid=" output: lines of exactly two 32-bit numbers; a later line of
/// the same process wins.
ProcessParents parseProcessParents(std::string_view output);

/// Every process with its parent; empty when the process list cannot be read.
ProcessParents
readProcessParents(const platform::ProcessInfo& kernel = platform::ProcessInfo::system());

/// Every process with its parent and whether it is stopped.
ProcessStates
readProcessStates(const platform::ProcessInfo& kernel = platform::ProcessInfo::system());

/// The root, then its descendants breadth first, each once.
std::vector<std::int32_t> treePIDs(std::int32_t root, const ProcessParents& parents);

/// SIGTERM to every process of the tree, deepest first, then SIGCONT from the root down so that
/// stopped ones receive it. Ids below 1 are never signalled (they would name groups).
void terminateTree(const std::vector<std::int32_t>& tree,
                   const std::function<int(std::int32_t pid, int signal)>& send = nullptr);

} // namespace ulmar
