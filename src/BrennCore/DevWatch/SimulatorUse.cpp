/*
 * Recognises simulator use in other processes' command lines with a few fixed regular expressions,
 * each compiled once into a mutex-guarded table and run with a step limit. usesSimulator,
 * bootTargets and stopsService test single command lines. SimHealth::udids pulls device
 * identifiers out of text, and findDevices combines those with name mentions to map upper-case
 * UDIDs to display names. SimService::users reads ps output and the queue's running tickets to
 * list the devices, jobs and apps using the simulator service; devices and apps pass through sets,
 * so they come out sorted and without duplicates.
 */
#include "BrennCore/DevWatch/SimulatorUse.h"

#include "Platform/Regex.h"

#include <algorithm>
#include <mutex>
#include <optional>

namespace ulmar {

namespace {

using platform::Regex;

// Steps of the match engine (a few milliseconds each): enough for any honest command line,
// short for one built to make a pattern backtrack.
constexpr std::int32_t searchLimit = 200;

// The table is keyed by the pattern alone, so `matching` takes effect only on the first call for a
// pattern. A pattern that fails to compile is stored as empty, is not compiled again, and always
// yields nullptr.
const Regex* compiled(std::string_view pattern, Regex::Case matching = Regex::Case::sensitive) {
    // Compiled once per pattern; the table holds the few fixed patterns of this file.
    static std::mutex mutex;
    static std::map<std::string, std::optional<Regex>, std::less<>> table;
    std::lock_guard lock(mutex);
    auto it = table.find(pattern);
    if (it == table.end())
        it = table.emplace(std::string(pattern), Regex::compile(pattern, matching, searchLimit))
                 .first;
    // The pointer stays valid after the lock is released because std::map nodes never move and no
    // entry is ever erased.
    return it->second ? &*it->second : nullptr;
}

// False both when the pattern did not compile and when firstMatch finds nothing.
bool matches(std::string_view pattern, std::string_view text) {
    const Regex* regex = compiled(pattern);
    return regex && regex->firstMatch(text).has_value();
}

// Matches simctl as a whole word anywhere, so "xcrun simctl list" counts.
constexpr std::string_view usePattern1 = R"re(\bsimctl\b)re";
// Case-insensitive: a simulator destination for one of the four platforms, or a simulator SDK
// name.
constexpr std::string_view usePattern2 =
    R"re((?i)platform=(iOS|watchOS|tvOS|visionOS) Simulator|iphonesimulator|watchsimulator)re";
// Matches xcodebuild followed by test or test-without-building within the same command segment,
// since ; & | end the gap between them.
constexpr std::string_view usePattern3 = R"re(\bxcodebuild\b[^;&|]*\btest(-without-building)?\b)re";
// Three alternative groups: double-quoted, single-quoted, or a bare word that ends at whitespace,
// a separator or a quote. Exactly one group takes part in each match.
constexpr std::string_view bootPattern =
    R"re(\bsimctl\s+boot\s+(?:"([^"]+)"|'([^']+)'|([^\s;&|"']+)))re";
constexpr std::string_view udidPattern =
    R"re([0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12})re";
// Four alternatives: killall or pkill naming CoreSimulator at a command start (optionally after
// sudo or /usr/bin/); launchctl with a service verb and CoreSimulator; kill of a $(...)
// substitution mentioning CoreSimulator; simctl shutdown all at a command start.
constexpr std::string_view stopPattern =
    R"re((?:^|[;&|\n(])\s*(?:sudo\s+)?(?:/usr/bin/)?(killall|pkill)\b[^;&|\n]*CoreSimulator|\blaunchctl\b[^;&|\n]*\b(kickstart|stop|bootout|kill|remove)\b[^;&|\n]*CoreSimulator|\bkill\b[^;&|\n]*\$\([^)]*CoreSimulator|(?:^|[;&|\n(])\s*(?:xcrun\s+)?simctl\s+shutdown\s+all\b)re";

// ASCII-only case mapping, independent of the locale; other bytes pass unchanged.
std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return result;
}

std::string lower(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

} // namespace

namespace SimulatorUse {

const std::set<std::string>& tools() {
    static const std::set<std::string> names{"simctl", "xcodebuild", "xctest"};
    return names;
}

bool usesSimulator(const std::vector<std::string>& arguments) {
    // Arguments that contain spaces join into the same text as separate words, so {"a b"} and
    // {"a","b"} test alike.
    std::string joined;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0) joined += ' ';
        joined += arguments[i];
    }
    return matches(usePattern1, joined) || matches(usePattern2, joined) ||
           matches(usePattern3, joined);
}

std::vector<std::string> bootTargets(std::string_view commandLine) {
    std::vector<std::string> targets;
    const Regex* regex = compiled(bootPattern);
    if (!regex) return targets;
    // For `simctl boot "My Phone"; simctl boot ABC` group 1 gives My Phone, then group 3 gives
    // ABC. The first group that took part is taken and the rest are skipped.
    for (const auto& match : regex->allMatches(commandLine))
        for (std::size_t group = 1; group < match.size() && group <= 3; ++group)
            if (match[group]) {
                targets.emplace_back(
                    commandLine.substr(match[group]->begin, match[group]->end - match[group]->begin));
                break;
            }
    return targets;
}

bool stopsService(std::string_view commandLine) {
    return matches(stopPattern, commandLine);
}

} // namespace SimulatorUse

// Each UDID is upper-cased and kept in text order; duplicates stay.
std::vector<std::string> SimHealth::udids(std::string_view text) {
    std::vector<std::string> found;
    const Regex* regex = compiled(udidPattern);
    if (!regex) return found;
    for (const auto& match : regex->allMatches(text))
        found.push_back(upper(text.substr(match[0]->begin, match[0]->end - match[0]->begin)));
    return found;
}

// Two devices both called "iPhone 15" drop that name, so a mention of it is not pinned to either
// UDID.
std::set<std::string> SimHealth::uniqueNames(const std::map<std::string, std::string>& names) {
    std::map<std::string, int> counts;
    for (const auto& [udid, name] : names)
        ++counts[name];
    std::set<std::string> unique;
    for (const auto& [name, count] : counts)
        if (count == 1) unique.insert(name);
    return unique;
}

std::map<std::string, std::string>
SimHealth::findDevices(const std::vector<std::string>& commandLines,
                       const std::map<std::string, std::string>& names) {
    std::map<std::string, std::string> result;
    auto unique = uniqueNames(names);
    // One pattern per unique name, built once for all lines.
    std::vector<std::pair<std::string, std::optional<Regex>>> mentions;
    // The pattern needs end of line, a comma, a quote or " -" after the name. So with unique names
    // "iPhone 15" and "iPhone 15 Pro", the line "name=iPhone 15 Pro" matches only the second: " P"
    // follows "iPhone 15".
    if (!unique.empty())
        for (const auto& [udid, name] : names)
            if (unique.contains(name))
                mentions.emplace_back(udid, Regex::compile("name=" + Regex::escaped(name) +
                                                               R"re(($|,|"|'| -))re",
                                                           Regex::Case::sensitive, searchLimit));
    for (const auto& line : commandLines) {
        for (const auto& id : udids(line)) {
            auto it = names.find(id);
            // Keys of `names` may be upper or lower case. A UDID that is found under neither maps
            // to itself.
            if (it == names.end()) it = names.find(lower(id));
            result[id] = it == names.end() ? id : it->second;
        }
        for (const auto& [udid, pattern] : mentions) {
            const std::string& name = names.at(udid);
            // A double-quoted name counts even without name=, and also when the name's pattern
            // failed to compile. Keys are upper-cased, so a UDID hit and a name hit for one device
            // share an entry.
            bool named = (pattern && pattern->firstMatch(line)) ||
                         line.find('"' + name + '"') != std::string::npos;
            if (named) result[upper(udid)] = name;
        }
    }
    return result;
}

namespace SimService {

Users users(const std::vector<QueueTicket>& tickets,
            const std::map<std::string, std::string>& names, const std::string& ps) {
    Users users;
    std::set<std::string> devices, apps;
    // When ps fails, devices and apps stay empty, but jobs are still gathered from the tickets.
    if (auto output = runPs({"-axo", "comm=,args="}, 10, ps))
        for (const auto& line : psLines(*output)) {
            // Each booted device has a launchd_sim process. The first UDID in its line names the
            // device, shown by name when known. Lines without a UDID add nothing.
            if (line.starts_with("launchd_sim") || line.find("/launchd_sim ") != std::string::npos) {
                auto ids = SimHealth::udids(line);
                if (ids.empty()) continue;
                auto it = names.find(ids.front());
                devices.insert(it == names.end() ? ids.front() : it->second);
            } else if (line.find("/Xcode.app/Contents/MacOS/Xcode") != std::string::npos) {
                apps.insert("Xcode");
            } else if (line.find("/Simulator.app/Contents/MacOS/Simulator") != std::string::npos) {
                apps.insert("Simulator");
            } else if (line.find("claude-ios-sim") != std::string::npos ||
                       line.find("FBSimulatorControl") != std::string::npos) {
                apps.insert("Claude");
            }
        }
    for (const auto& ticket : tickets) {
        // Only tickets that are running, need a simulator and have runner unset are counted.
        if (ticket.state != QueueTicket::State::running || ticket.runner || !ticket.needsSimulator())
            continue;
        auto folder = ticket.folderName();
        users.jobs.push_back(folder ? *folder + ": " + ticket.label : ticket.label);
    }
    users.devices.assign(devices.begin(), devices.end());
    users.apps.assign(apps.begin(), apps.end());
    return users;
}

} // namespace SimService

} // namespace ulmar
