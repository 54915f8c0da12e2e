/*
 * Sorts an agent list into the three parts of HerdrAgentMenu. Non-templates become programs, in
 * their given order. Templates that share a dash prefix with at least one other template form a
 * group, titled by the rest of their names. The remaining templates stay loose. A program whose
 * name equals a group's prefix then moves to the front of that group.
 */
#include "SessionCore/Herdr/HerdrAgentMenu.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>

namespace ulmar {

namespace {

// The text before the first "-", when that "-" is neither the first nor the last character.
std::optional<std::string_view> groupPrefix(std::string_view name) {
    auto dash = name.find('-');
    // For example, "claude-fast" gives "claude", while "-x", "claude-" and "claude" give nothing.
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
    return name.substr(0, dash);
}

} // namespace

HerdrAgentMenu::HerdrAgentMenu(const std::vector<HerdrAgent>& agents) {
    std::vector<const HerdrAgent*> templates;
    for (const auto& agent : agents) {
        if (agent.isTemplate)
            templates.push_back(&agent);
        else
            programs.push_back(agent);
    }

    // Prefixes in the order of their first appearance, with their templates.
    std::vector<std::pair<std::string_view, std::vector<const HerdrAgent*>>> byPrefix;
    for (const HerdrAgent* agent : templates) {
        auto prefix = groupPrefix(agent->name);
        if (!prefix) continue;
        // A linear search over a vector of pairs keeps prefixes in first-appearance order, which a
        // map would not.
        auto found = std::find_if(byPrefix.begin(), byPrefix.end(),
                                  [&](const auto& entry) { return entry.first == *prefix; });
        if (found == byPrefix.end())
            byPrefix.push_back({*prefix, {agent}});
        else
            found->second.push_back(agent);
    }

    std::set<std::string_view> grouped;
    for (const auto& [prefix, members] : byPrefix) {
        // A prefix held by only one template makes no group, so that template ends up loose.
        if (members.size() < 2) continue;
        Group group{std::string(prefix), {}};
        for (const HerdrAgent* agent : members) {
            // The title drops the prefix and the dash, so "claude-fast" in group "claude" is
            // titled "fast".
            group.items.push_back({*agent, agent->name.substr(prefix.size() + 1)});
            grouped.insert(agent->name);
        }
        groups.push_back(std::move(group));
    }

    // Loose templates keep their input order.
    for (const HerdrAgent* agent : templates)
        if (!grouped.contains(agent->name)) loose.push_back(*agent);

    // A program named like a group leads that group; later namesakes stay programs.
    for (auto& group : groups) {
        auto program = std::find_if(programs.begin(), programs.end(),
                                    [&](const HerdrAgent& p) { return p.name == group.name; });
        if (program == programs.end()) continue;
        // The leading item is titled with the group name itself.
        group.items.insert(group.items.begin(), Item{*program, group.name});
        // Only the first match is erased, so later programs of the same name stay in programs.
        programs.erase(program);
    }
}

} // namespace ulmar
