#pragma once

#include "BrennCore/Store/Record.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One entry of the agent menu: a program, or a template of the host's `hc` tool.
struct HerdrAgent {
    std::string name; ///< the identity
    std::optional<std::string> detail;
    bool isTemplate = false;

    const std::string& id() const { return name; }

    // "template" is the key on the wire.
    template <class Self, class F> static void forEachField(Self& self, F&& field) {
        field("name", self.name);
        field("detail", self.detail);
        field("template", self.isTemplate);
    }
    bool operator==(const HerdrAgent&) const = default;
};

/// The answer of "brenn.herdr.agents".
struct HerdrAgentList {
    bool hc = false; ///< the Mac found the host's `hc` tool
    std::vector<HerdrAgent> agents;
    ULMAR_RECORD(HerdrAgentList, hc, agents)
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::HerdrAgentList)
