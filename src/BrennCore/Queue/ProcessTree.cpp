/*
 * Runs ps and parses its output, reads the kernel's process table, and walks and signals process
 * trees. A parent map, from parseProcessParents or readProcessParents, feeds treePIDs, whose list
 * of the root and its descendants is what terminateTree signals. ps runs with a time bound, and a
 * failed start or a timeout gives nothing instead of partial output.
 */
#include "BrennCore/Queue/ProcessTree.h"

#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <algorithm>
#include <charconv>
#include <csignal>

namespace ulmar {

std::optional<std::string> runPs(const std::vector<std::string>& arguments, double timeout,
                                 const std::string& path) {
    platform::RunOptions options;
    options.outputWithinLimit = true;
    options.discardErrors = true;
    auto result = platform::runBounded(path, arguments, timeout, options);
    // A pid of 0 means the program was not started. A non-zero exit status still returns the
    // output.
    if (result.pid == 0 || result.timedOut) return std::nullopt;
    return std::move(result.output);
}

// Lines are split at '\n' only, so a '\r' stays part of its line. A last line without a newline is
// kept, and the empty line between "\n\n" is dropped.
std::vector<std::string> psLines(std::string_view output) {
    std::vector<std::string> lines;
    std::string text = text::lossyUTF8(output);
    std::string_view rest = text;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return lines;
}

// For example, " 12  1" gives ["12", "1"], because runs of spaces and leading spaces make only
// empty pieces.
std::vector<std::string_view> psFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string_view::npos) end = line.size();
        if (end > at) fields.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return fields;
}

namespace {

// One leading '+' is stripped, which from_chars would reject. A lone "+", trailing characters, or
// a value outside the 32-bit range give nothing. "-5" parses as -5.
std::optional<std::int32_t> pidNumber(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

ProcessParents parseProcessParents(std::string_view output) {
    ProcessParents parents;
    for (const auto& line : psLines(output)) {
        auto fields = psFields(line);
        // A header such as "PID PPID" has two fields but fails the number parse, so it is skipped
        // too.
        if (fields.size() != 2) continue;
        auto pid = pidNumber(fields[0]);
        auto parent = pidNumber(fields[1]);
        if (pid && parent) parents[*pid] = *parent;
    }
    return parents;
}

ProcessStates readProcessStates(const platform::ProcessInfo& kernel) {
    ProcessStates states;
    for (std::int32_t pid : kernel.allPIDs()) {
        auto process = kernel.open(pid);
        if (!process) continue; // gone meanwhile
        // A process counts as stopped when its state letter is 'T'. A process whose stat cannot be
        // read is left out.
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

// For example, with parents {5:1, 7:5, 9:5, 11:7} and root 1, the result is [1, 5, 7, 9, 11]. The
// root is included even when it is absent from the map. The membership check stops a loop in the
// parent map from repeating ids forever. Each listed id rescans the whole map.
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
    // Going backwards over the breadth-first list signals children before their parents: for [1,
    // 5, 7], SIGTERM goes to 7, 5, 1 and SIGCONT then to 1, 5, 7. The return value of send is
    // ignored.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        signal(*it, SIGTERM);
    for (std::int32_t pid : tree)
        signal(pid, SIGCONT);
}

} // namespace ulmar
