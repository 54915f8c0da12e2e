/*
 * Builds pending cleanup and uninstall suggestions. Each one starts as a new store request stamped
 * by the given clock, takes the reason and either the item IDs or the app's path and name, and
 * gets the status "pending".
 */
#include "BrennCore/Cleanup/CleanupSuggestion.h"
#include "BrennCore/Cleanup/UninstallSuggestion.h"

#include "BrennCore/Store/NewRequest.h"

namespace ulmar {

CleanupSuggestion CleanupSuggestion::make(std::string reason, std::vector<std::string> itemIDs,
                                          const Clock& clock) {
    auto suggestion = BrennStore::newRequest<CleanupSuggestion>(clock);
    suggestion.reason = std::move(reason);
    suggestion.itemIDs = std::move(itemIDs);
    suggestion.status = "pending";
    return suggestion;
}

UninstallSuggestion UninstallSuggestion::make(std::string reason, const Uninstall::App& app,
                                              const Clock& clock) {
    auto suggestion = BrennStore::newRequest<UninstallSuggestion>(clock);
    suggestion.reason = std::move(reason);
    suggestion.appPath = app.path;
    suggestion.appName = app.name;
    suggestion.status = "pending";
    return suggestion;
}

} // namespace ulmar
