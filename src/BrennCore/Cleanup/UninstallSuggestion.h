#pragma once

#include "BrennCore/Cleanup/Uninstall.h"
#include "BrennCore/Store/Clock.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ulmar {

/// A proposal to uninstall a program, waiting in uninstalls/pending until answered.
struct UninstallSuggestion {
    std::string id; ///< also the file name without ".json"
    Date created;
    std::string reason;
    std::string appPath;
    std::string appName;
    std::string status; ///< "pending" until the answering program replaces it
    bool removed = false;
    std::optional<bool> deleted;
    std::int64_t bytes = 0;
    std::optional<Date> answeredAt;
    ULMAR_RECORD(UninstallSuggestion, id, created, reason, appPath, appName, status, removed,
                 deleted, bytes, answeredAt)

    /// A new pending suggestion for the program, with a fresh id, made now; its size is not copied.
    static UninstallSuggestion make(std::string reason, const Uninstall::App& app,
                                    const Clock& clock = Clock::system());
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::UninstallSuggestion)
