/*
 * Sorts every process of one process-table reading into a category and ties AI tasks to their
 * agent. The constructor precomputes the agent pids, the ancestor chain of the current process,
 * the first agent on that chain, and the guest jobs with their descendants. classify then tries
 * rules in a fixed order: other users and system slices, then agents, guest tasks, agent
 * descendants and adopted orphans, then apps and bundles. owningBundle maps a process to a macOS
 * bundle or a Linux desktop application, and lineage prints the whole decision for one pid.
 */
#include "BrennCore/Guard/Classifier.h"

#include "BrennCore/Lending/GuestJobs.h"
#include "BrennCore/Store/Record.h"
#include "Platform/Text.h"

#include <array>
#include <string_view>
#include <unistd.h>

namespace ulmar {

namespace {

// Interpreters whose arguments are searched for agent markers.
constexpr std::array<std::string_view, 6> interpreters{"node",   "bun",     "deno",
                                                       "python", "python3", "Python"};
bool isInterpreter(const std::string& name) {
    for (auto interpreter : interpreters)
        if (name == interpreter) return true;
    // Any name starting with "python" also counts, e.g. "python3.12".
    return name.starts_with("python");
}

/// "LM Studio.app" → "lm studio".
std::string bundleName(const std::string& bundle) {
    // With no slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is kept.
    std::string name = bundle.substr(bundle.rfind('/') + 1);
    // The dot > 0 check keeps a name that starts with its only dot whole: ".app" stays ".app"
    // instead of becoming empty.
    if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
    return text::lowercased(name);
}

std::string pidText(std::optional<std::int32_t> pid) {
    return pid ? std::to_string(*pid) : "-";
}

} // namespace

Classifier::Classifier(BrennConfig config, Readings readings, std::int32_t ownPid,
                       const std::set<std::int32_t>& guests, const LinuxApps& apps)
    : config_(std::move(config)), readings_(std::move(readings)), linuxApps_(apps), me_(getuid()) {
    commands_.insert(config_.agentCommands.begin(), config_.agentCommands.end());
    // Lowercased to match bundleName's lowercased result, so "LM Studio" is stored as "lm studio".
    for (const auto& app : config_.aiApps)
        apps_.insert(text::lowercased(app));

    std::vector<std::int32_t> chain;
    // Walks up from the current process; the failed insert stops a cycle, and pid 1 or below ends
    // the walk. E.g. 500 with parent 400, whose parent is 1, gives chain 500, 400. A pid with no
    // reading is kept but ends the walk.
    for (std::int32_t id = ownPid; id > 1;) {
        if (!selfChain_.insert(id).second) break;
        chain.push_back(id);
        auto it = readings_.find(id);
        if (it == readings_.end()) break;
        id = it->second.ppid;
    }

    // Agents are found over the whole table before the chain is scanned, because that scan looks
    // them up.
    for (const auto& [pid, reading] : readings_)
        if (isAgent(reading)) agents_.insert(pid);

    // The nearest agent on the chain, starting at the current process itself, becomes myAgent_.
    for (std::int32_t id : chain)
        if (agents_.count(id)) {
            myAgent_ = id;
            break;
        }

    // Only guests still present in the reading are passed, with a pid-to-parent map of the whole
    // reading, to GuestJobs::withDescendants; its result forms guestTree_.
    if (!guests.empty()) {
        std::set<std::int32_t> present;
        for (std::int32_t id : guests)
            if (readings_.count(id)) present.insert(id);
        std::map<std::int32_t, std::int32_t> parents;
        for (const auto& [pid, reading] : readings_)
            parents[pid] = reading.ppid;
        for (std::int32_t id : GuestJobs::withDescendants(present, parents))
            guestTree_.insert(id);
    }
}

bool Classifier::isAgent(const ProcessReading& reading) const {
    // A name in agentCommands is enough; otherwise only an interpreter whose arguments hold a
    // marker counts, so a non-interpreter with the same arguments is not an agent.
    if (commands_.count(reading.name)) return true;
    if (!isInterpreter(reading.name)) return false;
    for (const auto& marker : config_.agentArgumentMarkers)
        if (reading.arguments.find(marker) != std::string::npos) return true;
    return false;
}

bool Classifier::appBundleIsAI(const std::string& path) const {
    auto bundle = ProcessTable::bundlePath(path);
    // The bundle's file name, with its extension dropped and lowercased, must be among the aiApps.
    return bundle && apps_.count(bundleName(*bundle));
}

bool Classifier::ownAppIsAI(const ProcessReading& reading) const {
    if (appBundleIsAI(reading.path)) return true;
    // Fallback through the desktop application: any of its names found among the lowercased aiApps
    // counts.
    auto app = linuxApps_.application(reading);
    if (!app) return false;
    for (const auto& name : linuxApps_.names(*app, reading))
        if (apps_.count(name)) return true;
    return false;
}

bool Classifier::isAIApp(const ProcessReading& reading) const {
    if (ownAppIsAI(reading)) return true;
    // A process also counts when its responsible process is an AI app; this goes one hop only, and
    // a process responsible for itself is not checked twice.
    if (reading.responsiblePid == reading.pid) return false;
    auto it = readings_.find(reading.responsiblePid);
    return it != readings_.end() && ownAppIsAI(it->second);
}

bool Classifier::isAdopted(const ProcessReading& reading) const {
    if (reading.ppid == 1) return true;
    auto parent = readings_.find(reading.ppid);
    return parent != readings_.end() && parent->second.uid == me_ &&
           LinuxApps::isServiceManager(parent->second);
}

std::optional<std::int32_t> Classifier::agentAncestor(const ProcessReading& reading) const {
    // visited stops a parent loop, and a pid below 2 or one missing from the reading ends the walk
    // with nothing. The walk starts at the parent, so a process is never its own ancestor.
    std::unordered_set<std::int32_t> visited;
    for (std::int32_t id = reading.ppid;;) {
        if (id < 2 || visited.count(id)) return std::nullopt;
        auto it = readings_.find(id);
        if (it == readings_.end()) return std::nullopt;
        if (agents_.count(id)) return id;
        visited.insert(id);
        id = it->second.ppid;
    }
}

Classifier::Result Classifier::classify(const ProcessReading& reading,
                                        std::optional<std::int32_t> remembered) const {
    // The first matching rule wins: another user's processes and those in a system slice are
    // system before any AI test.
    if (reading.uid != me_ || LinuxApps::inSystemSlice(reading.controlGroup))
        return {ProcessCategory::system, std::nullopt, false};
    // The current process and its ancestors are never tasks: they are agents when they look like
    // one, otherwise AI infrastructure, and never tied to an agent.
    if (selfChain_.count(reading.pid)) {
        bool agent = isAgent(reading) || ownAppIsAI(reading);
        return {agent ? ProcessCategory::aiAgent : ProcessCategory::aiInfra, std::nullopt, false};
    }
    // agents_ already covers the table; the isAgent call also covers a reading that is not in it.
    if (agents_.count(reading.pid) || isAgent(reading))
        return {ProcessCategory::aiAgent, std::nullopt, false};
    // Checked before ancestry, so a guest process under an agent is an aiTask with no agent pid.
    if (guestTree_.count(reading.pid)) return {ProcessCategory::aiTask, std::nullopt, false};

    auto descendant = [&](std::int32_t agent, bool orphaned) {
        // A descendant whose name or arguments contain "mcp" in any case, e.g. "node
        // mcp-server.js", is aiInfra; otherwise it is aiTask, and either way it is tied to the
        // agent.
        bool server = text::lowercased(reading.name + " " + reading.arguments).find("mcp") !=
                      std::string::npos;
        return Result{server ? ProcessCategory::aiInfra : ProcessCategory::aiTask, agent, orphaned};
    };
    if (auto ancestor = agentAncestor(reading)) return descendant(*ancestor, false);
    // An adopted process with no agent ancestor keeps the agent an earlier pass remembered. It is
    // orphaned unless that pid is still present and still an agent, e.g. a remembered 700 gone
    // from the table gives orphaned true.
    if (remembered && isAdopted(reading)) {
        auto it = readings_.find(*remembered);
        bool alive = it != readings_.end() && isAgent(it->second);
        return descendant(*remembered, !alive);
    }
    // Tested after the descendant rules, so a task under an agent is not counted as an app.
    if (isAIApp(reading)) return {ProcessCategory::aiAgent, std::nullopt, false};
    if (auto bundle = owningBundle(reading, readings_, linuxApps_)) {
        // Bundles under /System/Library/ or /Library/Apple/ are system; any other bundle is a user
        // app.
        bool system =
            bundle->starts_with("/System/Library/") || bundle->starts_with("/Library/Apple/");
        return {system ? ProcessCategory::system : ProcessCategory::userApp, std::nullopt, false};
    }
    // With no owning bundle, an empty path or a system program path is system; anything else is a
    // user app.
    if (reading.path.empty() || LinuxApps::isSystemProgram(reading.path))
        return {ProcessCategory::system, std::nullopt, false};
    return {ProcessCategory::userApp, std::nullopt, false};
}

std::optional<std::string> Classifier::owningBundle(const ProcessReading& reading,
                                                    const Readings& readings,
                                                    const LinuxApps& apps) {
    // Anything under CoreSimulator is attributed to the Simulator app.
    if (reading.path.find("/CoreSimulator/") != std::string::npos) return std::string(simulatorApp);
    auto it = readings.find(reading.responsiblePid);
    // When the responsible pid has no reading, the process stands in for it.
    const ProcessReading& responsible = it != readings.end() ? it->second : reading;
    // Candidates are tried in order, responsible process first and paths before arguments; only
    // strings starting with "/" are looked at.
    for (const std::string* candidate :
         {&responsible.path, &responsible.arguments, &reading.path, &reading.arguments})
        if (candidate->starts_with("/"))
            if (auto bundle = ProcessTable::bundlePath(*candidate)) return bundle;
    // On Linux, the responsible process's desktop application comes first, then the process's own.
    if (auto app = apps.application(responsible)) return app;
    return apps.application(reading);
}

std::string Classifier::lineage(std::int32_t pid) {
    // Takes a fresh process-table reading, the stored config, this process's pid and the guest job
    // pids.
    return lineage(pid, ProcessTable::shared().read(2.0), BrennConfig::load(), getpid(),
                   GuestJobs::pids());
}

std::string Classifier::lineage(std::int32_t pid, const Readings& readings,
                                const BrennConfig& config, std::int32_t ownPid,
                                const std::set<std::int32_t>& guests, const LinuxApps& apps) {
    auto it = readings.find(pid);
    if (it == readings.end()) return "no such pid";
    const ProcessReading reading = it->second;
    Classifier classifier(config, readings, ownPid, guests, apps);
    // No remembered agent is given, so the adopted-orphan rule never applies here.
    Result result = classifier.classify(reading, std::nullopt);
    auto responsible = readings.find(reading.responsiblePid);
    auto yes = [](bool b) { return b ? "true" : "false"; };

    std::string text = reading.name + " pid " + std::to_string(reading.pid) + " ppid " +
                       std::to_string(reading.ppid) + " uid " + std::to_string(reading.uid);
    text += "\npath: " + reading.path;
    text += "\nargs: " + reading.arguments;
    // "?" marks a responsible pid that has no reading.
    text += "\nresponsible: " + std::to_string(reading.responsiblePid) + " " +
            (responsible != readings.end() ? responsible->second.path : "?");
    text += "\nowning bundle: " + owningBundle(reading, readings, apps).value_or("-");
    text += std::string("\nagent CLI: ") + yes(classifier.isAgent(reading)) +
            ", AI app: " + yes(classifier.isAIApp(reading)) +
            ", agent ancestor: " + pidText(classifier.agentAncestor(reading));
    // The arrow line shows the category and, for descendants, the agent pid and whether it is
    // orphaned.
    text += "\n\u2192 " + std::string(enumText(result.category));
    if (result.agent)
        text += " (agent " + std::to_string(*result.agent) + (result.orphaned ? ", orphaned" : "") +
                ")";
    // The agent of the current process, or "-" when there is none.
    text += "; my agent: " + pidText(classifier.myAgent());
    return text;
}

} // namespace ulmar
