#pragma once

#include "SessionCore/Herdr/HerdrAgent.h"

#include <string>
#include <vector>

namespace ulmar {

/// The panel's menu for starting an agent: programs, groups of templates that share a name
/// prefix ("claude-fast", "claude-safe"), and the templates that fit no group.
struct HerdrAgentMenu {
    struct Item {
        HerdrAgent agent;
        std::string title; ///< the label inside the group
        const std::string& id() const { return agent.name; }
        bool operator==(const Item&) const = default;
    };

    struct Group {
        std::string name; ///< the shared prefix; the identity
        std::vector<Item> items;
        const std::string& id() const { return name; }
        bool operator==(const Group&) const = default;
    };

    std::vector<HerdrAgent> programs;
    std::vector<Group> groups;
    std::vector<HerdrAgent> loose;

    HerdrAgentMenu() = default;
    explicit HerdrAgentMenu(const std::vector<HerdrAgent>& agents);
    bool operator==(const HerdrAgentMenu&) const = default;
};

} // namespace ulmar
