/*
 * Inspects and stops a job's process tree through a Kernel interface. A process is identified by
 * its pid paired with its start time, so signals and liveness checks skip a pid that now belongs
 * to another process. stopTree records start times, signals the tree, waits the grace period,
 * picks up children born meanwhile and then kills every remembered process. measure sums the
 * tree's CPU, disk and output use and decides whether the job is paused. simulatorUse reads names
 * and arguments through ps to tell whether simulator tools run and which devices they name.
 */
#include "BrennCore/Queue/JobProbe.h"

#include "BrennCore/DevWatch/SimHealth.h"
#include "BrennCore/DevWatch/SimulatorUse.h"
#include "BrennCore/Guard/OverloadGuard.h"
#include "BrennCore/Lending/GuestJobs.h"
#include "Platform/Regex.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <sys/stat.h>
#include <thread>

namespace ulmar::JobProbe {

std::uint64_t startTime(std::int32_t pid, const Kernel& kernel) {
    auto process = kernel.open(pid);
    // 0 stands for unreadable; callers treat it as no identity.
    if (!process) return 0;
    auto stat = process->stat();
    return stat ? stat->startMicros : 0;
}

Remembered startTimes(const std::vector<std::int32_t>& pids, const Kernel& kernel) {
    Remembered remembered;
    for (std::int32_t pid : pids)
        if (!remembered.contains(pid)) remembered[pid] = startTime(pid, kernel);
    return remembered;
}

bool signalRemembered(std::int32_t pid, std::uint64_t start, int signal, const Kernel& kernel) {
    // For kill, pids below 1 address process groups or every process, and start 0 is unknown, so
    // neither is signalled. signalPinned checks the start time to confirm identity.
    if (pid < 1 || start == 0) return false;
    return platform::signalPinned(pid, signal, [&] { return startTime(pid, kernel) == start; });
}

void killRemembered(const Remembered& remembered, const Kernel& kernel) {
    for (const auto& [pid, start] : remembered)
        signalRemembered(pid, start, SIGKILL, kernel);
}

bool anyAlive(const Remembered& remembered, const Kernel& kernel) {
    return std::any_of(remembered.begin(), remembered.end(), [&](const auto& entry) {
        // Alive means the same pid still has the same start time; entries with start 0 never
        // count.
        return entry.second != 0 && startTime(entry.first, kernel) == entry.second;
    });
}

void stopTree(std::int32_t root, double grace, const Kernel& kernel) {
    // Pids 0 and 1 are never stopped.
    if (root < 2) return;
    auto tree = treePIDs(root, readProcessParents(kernel));
    auto remembered = startTimes(tree, kernel);
    terminateTree(tree, [&](std::int32_t pid, int signal) {
        // The callback returns 0 or −1, in the manner of kill.
        return signalRemembered(pid, remembered[pid], signal, kernel) ? 0 : -1;
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, grace)));
    std::uint64_t rootStart = remembered[root];
    // The tree is re-read only while the root is still the same process, so a reused root pid
    // cannot pull in unrelated children. Earlier pids keep their recorded start times.
    if (rootStart != 0 && startTime(root, kernel) == rootStart)
        for (std::int32_t pid : treePIDs(root, readProcessParents(kernel)))
            if (!remembered.contains(pid)) remembered[pid] = startTime(pid, kernel);
    // Processes that exited or were replaced fail the start-time check and are not killed.
    killRemembered(remembered, kernel);
}

std::pair<JobActivitySample, std::vector<std::int32_t>>
measure(std::int32_t root, const std::vector<int>& outputs, const PausedSources& sources,
        const Kernel& kernel) {
    auto states = readProcessStates(kernel);
    ProcessParents parents;
    // Parents come from the same snapshot as the stop flags, so the tree and isStopped agree.
    for (const auto& [pid, state] : states)
        parents.emplace_hint(parents.end(), pid, state.first);
    auto tree = treePIDs(root, parents);

    std::set<std::int32_t> paused;
    std::optional<OverloadGuard> guard;
    // An explicit paused set replaces both the guard file and the guest list.
    if (sources.paused) {
        paused = *sources.paused;
    } else {
        guard = sources.guardFile.empty() ? OverloadGuard::load()
                                          : OverloadGuard::load(sources.guardFile);
        if (guard)
            for (const auto& held : guard->paused)
                paused.insert(held.pids.begin(), held.pids.end());
        auto guests = sources.guestPaused ? sources.guestPaused() : GuestJobs::pausedPIDs();
        paused.insert(guests.begin(), guests.end());
    }

    auto isStopped = [&](std::int32_t pid) {
        auto it = states.find(pid);
        return it != states.end() && it->second.second;
    };
    bool stopped = false;
    if (states.empty()) {
        // With no process snapshot, any paused pid at all counts as stopped.
        stopped = !paused.empty();
    } else {
        stopped = std::any_of(tree.begin(), tree.end(), [&](std::int32_t pid) {
            return paused.contains(pid) && isStopped(pid);
        });
        // The job is also stopped when the guard's entry for the root's parent lists the root of a
        // paused hold whose process is stopped.
        if (!stopped && guard && guard->turnDevices && !guard->turnDevices->empty())
            if (auto it = states.find(root); it != states.end())
                if (auto devices = guard->turnDevices->find(it->second.first);
                    devices != guard->turnDevices->end())
                    for (const auto& held : guard->paused)
                        if (std::find(devices->second.begin(), devices->second.end(), held.root) !=
                                devices->second.end() &&
                            isStopped(held.root))
                            stopped = true;
    }

    JobActivitySample sample;
    for (std::int32_t pid : tree) {
        auto process = kernel.open(pid);
        if (!process) continue;
        // CPU time includes reaped children; disk time adds both storage byte counts.
        if (auto stat = process->stat()) sample.cpuNanos += stat->cpuNanos + stat->childCpuNanos;
        if (auto bytes = process->storageBytes()) sample.diskBytes += bytes->first + bytes->second;
    }
    sample.uptime = platform::uptimeSeconds();
    // outputBytes stays unset without outputs; a descriptor that is not a regular file adds 0.
    if (!outputs.empty()) {
        std::uint64_t total = 0;
        for (int fd : outputs)
            total += fileSize(fd).value_or(0);
        sample.outputBytes = total;
    }
    sample.stopped = stopped;
    return {sample, tree};
}

std::pair<bool, std::map<std::string, std::string>>
simulatorUse(const std::vector<std::int32_t>& tree,
             const std::function<std::map<std::string, std::string>()>& deviceNames,
             const std::string& ps) {
    if (tree.empty()) return {false, {}};
    std::string list;
    for (std::int32_t pid : tree) {
        if (!list.empty()) list += ',';
        list += std::to_string(pid);
    }
    auto names = runPs({"-o", "comm=", "-p", list}, 10, ps);
    if (!names) return {false, {}};
    bool tool = false;
    for (const auto& line : psLines(*names)) {
        std::string_view name = line;
        // ps pads its fields, so each name is trimmed and cut to its last path component before
        // the tool lookup.
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t'))
            name.remove_prefix(1);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t' || name.back() == '\r'))
            name.remove_suffix(1);
        if (auto slash = name.rfind('/'); slash != std::string_view::npos)
            name.remove_prefix(slash + 1);
        if (SimulatorUse::tools().contains(std::string(name))) tool = true;
    }
    if (!tool) return {false, {}};
    // Arguments are read only when a tool runs; if this second ps call fails, there are no lines
    // and no devices.
    auto lines = psLines(runPs({"-o", "args=", "-p", list}, 10, ps).value_or(""));
    auto uuid = platform::Regex::compile(
        "[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    // deviceNames is called only when some argument line has name= or a UUID.
    bool names_device = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find("name=") != std::string::npos || (uuid && uuid->firstMatch(line));
    });
    if (!names_device) return {true, {}};
    return {true, SimHealth::findDevices(lines, deviceNames())};
}

std::optional<std::uint64_t> fileSize(int fd) {
    struct stat st {};
    // Only regular files report a size; pipes and terminals give none.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::uint64_t footprint(const std::vector<std::int32_t>& pids, const Kernel& kernel) {
    std::uint64_t total = 0;
    for (std::int32_t pid : pids)
        if (auto process = kernel.open(pid))
            if (auto memory = process->memory()) total += memory->second;
    return total;
}

} // namespace ulmar::JobProbe
