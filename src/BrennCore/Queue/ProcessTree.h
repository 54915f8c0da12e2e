#pragma once

#include "Platform/ProcessInfo.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulmar {

/// Process id → parent process id.
using ProcessParents = std::map<std::int32_t, std::int32_t>;

/// Process id → (parent process id, stopped by a signal).
using ProcessStates = std::map<std::int32_t, std::pair<std::int32_t, bool>>;

/// What "/bin/ps" writes on standard output for these arguments; nothing when it cannot be
/// started or does not finish within `timeout` seconds (it is killed then).
std::optional<std::string> runPs(const std::vector<std::string>& arguments, double timeout);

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
