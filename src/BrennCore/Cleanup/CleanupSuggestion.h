#pragma once

#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// A cleanup proposed to the owner, waiting in cleanups/pending until answered.
struct CleanupSuggestion {
    std::string id; ///< also the file name without ".json"
    Date created;
    std::string reason;
    std::vector<std::string> itemIDs;
    std::string status; ///< "pending" until the answering side sets its own value
    std::vector<std::string> cleaned;
    std::int64_t freedBytes = 0;
    std::optional<Date> answeredAt;
    ULMAR_RECORD(CleanupSuggestion, id, created, reason, itemIDs, status, cleaned, freedBytes,
                 answeredAt)

    /// A new pending suggestion with a fresh id, made now.
    static CleanupSuggestion make(std::string reason, std::vector<std::string> itemIDs,
                                  const Clock& clock = Clock::system());
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::CleanupSuggestion)
