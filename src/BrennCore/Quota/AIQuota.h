#pragma once

#include <string>
#include <vector>

namespace ulmar {

/// The AI subscriptions whose quota the family reads.
struct AIQuota {
    /// The known provider ids, in their fixed order; the default choice of the panel.
    static const std::vector<std::string>& providerIDs() {
        static const std::vector<std::string> ids{"claude", "codex", "agy"};
        return ids;
    }
};

} // namespace ulmar
