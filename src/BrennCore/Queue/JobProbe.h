#pragma once

// The queue guard's probes on a running job's process tree: measure it, find its simulator use,
// and stop it without ever signalling a process that took over a remembered id.

#include "BrennCore/Queue/ProcessTree.h"
#include "BrennCore/Queue/QueueGuard.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ulmar::JobProbe {

/// Process id to its start in microseconds since 1970 (0: could not be read).
using Remembered = std::map<std::int32_t, std::uint64_t>;

using Kernel = platform::ProcessInfo;

/// Microseconds since 1970 of the process's start; 0 when it cannot be read.
std::uint64_t startTime(std::int32_t pid, const Kernel& kernel = Kernel::system());
/// Each id with its start (the first answer for an id listed twice).
Remembered startTimes(const std::vector<std::int32_t>& pids,
                      const Kernel& kernel = Kernel::system());

/// Sends `signal` to the remembered process only while it still runs under its start.
bool signalRemembered(std::int32_t pid, std::uint64_t start, int signal,
                      const Kernel& kernel = Kernel::system());
/// SIGKILL to every remembered process that still has its start.
void killRemembered(const Remembered& remembered, const Kernel& kernel = Kernel::system());
/// Some remembered process still runs under its start.
bool anyAlive(const Remembered& remembered, const Kernel& kernel = Kernel::system());

/// SIGTERM and SIGCONT to the tree of `root` (2 or more), `grace` seconds of sleep, then the
/// members born meanwhile are remembered too and SIGKILL goes to every remembered one that
/// still runs.
void stopTree(std::int32_t root, double grace, const Kernel& kernel = Kernel::system());

/// Where `measure` finds what the family's guards hold paused.
struct PausedSources {
    std::optional<std::set<std::int32_t>> paused; ///< given: no guard state is read
    std::filesystem::path guardFile;              ///< empty: guard.json of the data folder
    std::function<std::set<std::int32_t>()> guestPaused; ///< none: `GuestJobs::pausedPIDs`
};

/// One sample of the tree of `root` and the tree.
std::pair<JobActivitySample, std::vector<std::int32_t>>
measure(std::int32_t root, const std::vector<int>& outputs, const PausedSources& sources = {},
        const Kernel& kernel = Kernel::system());

/// Whether the tree runs a simulator tool, and the devices its command lines name.
std::pair<bool, std::map<std::string, std::string>>
simulatorUse(const std::vector<std::int32_t>& tree,
             const std::function<std::map<std::string, std::string>()>& deviceNames,
             const std::string& ps = psPath);

/// Size of a regular file behind the descriptor; nothing otherwise.
std::optional<std::uint64_t> fileSize(int fd);

/// Anonymous resident plus swapped bytes of the processes together.
std::uint64_t footprint(const std::vector<std::int32_t>& pids,
                        const Kernel& kernel = Kernel::system());

} // namespace ulmar::JobProbe
