// The static operations of HerdrSource that run the host's `hc` tool.
#include "SessionCore/Herdr/HerdrSource.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cmath>

namespace ulmar {

using json::Json;

namespace {

// Seconds allowed for listing templates, against the longer allowance for starting or killing a
// terminal.
constexpr double listLimit = 10;
constexpr double changeLimit = 30;
constexpr double terminateGrace = 2;
constexpr int timedOutStatus = 124;
// Characters of a failure line, the ellipsis included.
constexpr std::size_t failureTextLimit = 200;

std::string home() {
    return platform::homeFolder().string();
}

/// The pieces of the text between line feeds, empty ones left out.
std::vector<std::string_view> lines(std::string_view text) {
    return text::splitAt(text, '\n');
}

/// The "templates" array of `hc templates --json`, when the run succeeded and gave one whose
/// elements are all objects.
std::optional<Json> templatesOf(const std::optional<HerdrSource::HCRun>& run) {
    if (!run || run->status != 0) return std::nullopt;
    // The nesting limit keeps a hostile answer from recursing deep during parsing.
    auto answer = json::parse(run->output, HerdrSource::messageDepth);
    if (!answer || !answer->is_object()) return std::nullopt;
    auto list = answer->find("templates");
    if (list == answer->end() || !list->is_array()) return std::nullopt;
    // One element that is not an object rejects the whole list.
    for (const auto& element : *list)
        if (!element.is_object()) return std::nullopt;
    return *list;
}

bool hasErrorText(const Json& element) {
    auto error = element.find("error");
    return error != element.end() && error->is_string();
}

const std::string* nameOf(const Json& element) {
    auto name = element.find("name");
    return name != element.end() && name->is_string() ? &name->get_ref<const std::string&>()
                                                      : nullptr;
}

/// A name of letters, digits, ".", "_" and "-" that does not begin with "-" and has at most
/// `limit` characters.
bool isName(std::string_view name, std::size_t limit) {
    return HerdrTerminal::isAddressPart(name) && name.front() != '-' &&
           text::characterCount(name) <= limit;
}

} // namespace

std::vector<std::string>& HerdrSource::toolFolders() {
    // Built on the first call only; the returned reference lets a caller replace the folders
    // before use.
    static std::vector<std::string> folders = {home() + "/.local/bin", "/opt/homebrew/bin",
                                               "/usr/local/bin", home() + "/.npm-global/bin",
                                               home() + "/.bun/bin"};
    return folders;
}

bool HerdrSource::isValidAddress(std::string_view address) {
    // The whole address is capped at 128 characters before either part is checked on its own.
    if (address.empty() || text::characterCount(address) > 128) return false;
    auto slash = address.find('/');
    if (slash == std::string_view::npos) return isName(address, 128);
    auto second = address.substr(slash + 1);
    // A second "/" rejects the address, so "a/b/c" fails; "a/" fails because its empty part is no
    // name.
    return second.find('/') == std::string_view::npos && isName(address.substr(0, slash), 128) &&
           isName(second, 128);
}

bool HerdrSource::isValidAgent(std::string_view agent) {
    return isName(agent, 64);
}

std::optional<std::string> HerdrSource::findHC() {
    // An assigned path is returned as it stands, even when no file exists there.
    if (hcPath) return hcPath;
    for (const auto& candidate : {home() + "/.local/bin/hc", std::string("/opt/homebrew/bin/hc"),
                                  std::string("/usr/local/bin/hc")})
        if (platform::isExecutableFile(candidate)) return candidate;
    return std::nullopt;
}

std::optional<std::string> HerdrSource::findTool(std::string_view name) {
    for (const auto& folder : toolFolders()) {
        std::string candidate = folder + "/" + std::string(name);
        if (platform::isExecutableFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<HerdrSource::HCRun> HerdrSource::runHC(const std::vector<std::string>& arguments,
                                                     double limit) {
    // A set runner takes every call, ignores the time limit and needs no `hc` on disk.
    if (runner) return runner(arguments);
    auto hc = findHC();
    if (!hc) return std::nullopt;
    platform::RunOptions options;
    options.workingFolder = home();
    // The variable is removed from the child's environment, not set empty.
    options.environment = {{"HC_TERMINAL_ID", std::nullopt}};
    options.errorsIntoOutput = true;
    options.terminateGrace = terminateGrace;
    // What `hc` wrote before it ended is its answer, even when a process it left behind still
    // holds the pipe.
    options.keepUnfinishedStreams = true;
    // Output past the line limit is not kept, which bounds what a runaway `hc` can add to memory.
    options.outputLimit = lineLimit;
    auto result = platform::runBounded(*hc, arguments, limit, options);
    // A pid of zero means the program never started, which callers report as `noHerdr`.
    if (result.pid == 0) return std::nullopt;
    if (result.timedOut && result.status == -1) {
        // The limit is truncated for the message: 10.7 gives "hc did not answer within 10 s"; the
        // clamp keeps the cast to long long in range, and a non-finite limit shows as 0.
        double whole = std::isfinite(limit) ? std::trunc(std::clamp(limit, -1e15, 1e15)) : 0;
        return HCRun{timedOutStatus, "hc did not answer within " +
                                         std::to_string(static_cast<long long>(whole)) + " s"};
    }
    return HCRun{result.status, text::lossyUTF8(result.output)};
}

std::string HerdrSource::failureText(std::string_view output) {
    for (auto line : lines(output)) {
        auto trimmed = text::trimmedSpaces(line);
        if (trimmed.empty()) continue;
        // A longer line keeps 199 characters plus "…", so the result never passes 200 characters.
        if (text::characterCount(trimmed) <= failureTextLimit) return std::string(trimmed);
        return std::string(text::prefix(trimmed, failureTextLimit - 1)) + "\u2026";
    }
    return "hc failed";
}

std::vector<HerdrAgent> HerdrSource::templates() {
    // Without `hc` or a runner no template list is asked for and no known agents are probed, so
    // the result is empty.
    if (!findHC() && !runner) return {};
    std::vector<HerdrAgent> agents;
    if (auto list = templatesOf(runHC({"templates", "--json"}, listLimit))) {
        for (const auto& element : *list) {
            const std::string* name = nameOf(element);
            // Templates with no name, an empty name or an "error" text are skipped.
            if (!name || name->empty() || hasErrorText(element)) continue;
            std::optional<std::string> detail;
            if (auto d = element.find("description"); d != element.end() && d->is_string()) {
                auto trimmed = text::trimmed(d->get_ref<const std::string&>());
                if (!trimmed.empty()) detail = std::string(trimmed);
            }
            agents.push_back(HerdrAgent{*name, std::move(detail), true});
        }
    }
    // Known agents follow the templates in the order of `knownAgents`, each only when no template
    // has its name and its program lies in a tool folder.
    for (auto known : knownAgents) {
        bool listed = std::any_of(agents.begin(), agents.end(),
                                  [&](const HerdrAgent& a) { return a.name == known; });
        if (!listed && findTool(known))
            agents.push_back(HerdrAgent{std::string(known), std::nullopt, false});
    }
    return agents;
}

std::optional<std::string> HerdrSource::agentCommand(std::string_view agent) {
    if (std::find(knownAgents.begin(), knownAgents.end(), agent) == knownAgents.end())
        return std::nullopt;
    auto program = findTool(agent);
    if (!program) return std::nullopt;
    // A failed or malformed template listing counts as no template, so the program found on disk
    // is used.
    if (auto list = templatesOf(runHC({"templates", "--json"}, listLimit))) {
        for (const auto& element : *list) {
            const std::string* name = nameOf(element);
            // A usable template of the agent's name wins: nothing is returned, and `newTerminal`
            // then passes the agent's name itself.
            if (name && *name == agent && !hasErrorText(element)) return std::nullopt;
        }
    }
    return program;
}

std::variant<std::string, HerdrSource::Failure>
HerdrSource::newTerminal(const std::optional<std::string>& agent,
                         const std::optional<std::string>& folder) {
    if (agent && !isValidAgent(*agent)) return Failure::herdr("invalid agent");
    std::vector<std::string> arguments = {"run",         "--bg",    "--json",
                                          "--no-parent", "--label", "brenn=1"};
    if (folder) {
        arguments.push_back("--cwd");
        arguments.push_back(*folder);
    }
    if (agent) {
        arguments.push_back("--");
        // Either the program's full path or, failing that, the bare agent name follows "--".
        arguments.push_back(agentCommand(*agent).value_or(*agent));
    }
    auto run = runHC(arguments, changeLimit);
    if (!run) return Failure::noHerdr();
    if (run->status != 0) return Failure::herdr(failureText(run->output));
    // Only the first line that parses as a JSON object decides: a valid address there is the
    // answer, and anything else ends the search as a failure built from the whole output.
    for (auto line : lines(run->output)) {
        auto answer = json::parse(line, messageDepth);
        if (!answer || !answer->is_object()) continue;
        auto address = answer->find("address");
        if (address != answer->end() && address->is_string() &&
            isValidAddress(address->get_ref<const std::string&>()))
            return address->get<std::string>();
        break;
    }
    return Failure::herdr(failureText(run->output));
}

std::optional<HerdrSource::Failure> HerdrSource::kill(std::string_view address) {
    if (!isValidAddress(address)) return Failure::herdr("invalid address");
    auto run = runHC({"kill", "--json", std::string(address)}, changeLimit);
    if (!run) return Failure::noHerdr();
    if (run->status != 0) return Failure::herdr(failureText(run->output));
    return std::nullopt;
}

std::optional<std::string> HerdrSource::attachCommand(std::string_view address, bool observe,
                                                      std::optional<std::string> hc) {
    // `hc` defaults to `findHC()`, evaluated at each call, so a missing tool or an invalid address
    // gives nothing.
    if (!hc || !isValidAddress(address)) return std::nullopt;
    std::string line =
        text::shellQuoted(*hc) + " attach --history " + std::to_string(attachHistory) + " ";
    if (observe) line += "--observe ";
    // For example "'/usr/local/bin/hc' attach --history 1000 --observe 'w/t'", with each quoted
    // part in the form of `text::shellQuoted`.
    return line + text::shellQuoted(address);
}

std::optional<std::string> HerdrSource::attachAddress(const std::optional<std::string>& line) {
    if (!line) return std::nullopt;
    std::vector<std::string_view> pieces;
    std::string_view rest = *line;
    // Splits on single spaces and strips single quotes from both ends of each piece; runs of
    // spaces add no pieces.
    while (!rest.empty()) {
        auto space = rest.find(' ');
        auto piece = rest.substr(0, space);
        auto first = piece.find_first_not_of('\'');
        piece = first == std::string_view::npos
                    ? std::string_view{}
                    : piece.substr(first, piece.find_last_not_of('\'') - first + 1);
        if (!rest.substr(0, space).empty()) pieces.push_back(piece);
        if (space == std::string_view::npos) break;
        rest.remove_prefix(space + 1);
    }
    auto attach = std::find(pieces.begin(), pieces.end(), "attach");
    // "attach" must have a piece before it, and the last component of that piece must be "hc", so
    // "/usr/local/bin/hc attach w/t" gives "w/t".
    if (attach == pieces.end() || attach == pieces.begin()) return std::nullopt;
    if (lastPathComponent(*(attach - 1)) != "hc") return std::nullopt;
    std::string_view last = pieces.back();
    // The address must be the final piece; a trailing option or a bare "attach" gives nothing.
    if (last == "attach" || last.starts_with('-') || !isValidAddress(last)) return std::nullopt;
    return std::string(last);
}

std::optional<std::string> HerdrSource::companionCommand(std::string_view line,
                                                         std::string_view typed) {
    // Nothing happens until the typed bytes hold a carriage return or line feed, meaning the line
    // was submitted.
    if (typed.find_first_of("\r\n") == std::string_view::npos) return std::nullopt;
    auto address = attachAddress(std::string(line));
    if (!address) return std::nullopt;
    return "herdr " + *address;
}

} // namespace ulmar
