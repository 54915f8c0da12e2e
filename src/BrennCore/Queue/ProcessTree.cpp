#include "BrennCore/Queue/ProcessTree.h"

#include "Platform/ProgramRunner.h"

#include <algorithm>
#include <csignal>

namespace ulmar {

std::optional<std::string> runPs(const std::vector<std::string>& arguments, double timeout) {
    auto result = platform::runBounded("/bin/ps", arguments, timeout);
    if (result.pid == 0 || result.timedOut) return std::nullopt;
    return std::move(result.output);
}

ProcessStates readProcessStates(const platform::ProcessInfo& kernel) {
    ProcessStates states;
    for (std::int32_t pid : kernel.allPIDs()) {
        auto process = kernel.open(pid);
        if (!process) continue; // gone meanwhile
        if (auto stat = process->stat()) states[pid] = {stat->ppid, stat->state == 'T'};
    }
    return states;
}

ProcessParents readProcessParents(const platform::ProcessInfo& kernel) {
    ProcessParents parents;
    for (const auto& [pid, state] : readProcessStates(kernel))
        parents.emplace_hint(parents.end(), pid, state.first);
    return parents;
}

std::vector<std::int32_t> treePIDs(std::int32_t root, const ProcessParents& parents) {
    std::vector<std::int32_t> tree{root};
    for (std::size_t at = 0; at < tree.size(); ++at)
        for (const auto& [pid, parent] : parents)
            if (parent == tree[at] && std::find(tree.begin(), tree.end(), pid) == tree.end())
                tree.push_back(pid);
    return tree;
}

void terminateTree(const std::vector<std::int32_t>& tree,
                   const std::function<int(std::int32_t, int)>& send) {
    auto signal = [&](std::int32_t pid, int number) {
        if (pid < 1) return;
        if (send)
            send(pid, number);
        else
            kill(pid, number);
    };
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        signal(*it, SIGTERM);
    for (std::int32_t pid : tree)
        signal(pid, SIGCONT);
}

} // namespace ulmar
