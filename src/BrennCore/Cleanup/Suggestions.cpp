#include "BrennCore/Cleanup/CleanupSuggestion.h"
#include "BrennCore/Cleanup/UninstallSuggestion.h"

#include "Platform/SecureRandom.h"

namespace ulmar {

CleanupSuggestion CleanupSuggestion::make(std::string reason, std::vector<std::string> itemIDs,
                                          const Clock& clock) {
    CleanupSuggestion suggestion;
    suggestion.id = platform::newUUID();
    suggestion.created = clock.now();
    suggestion.reason = std::move(reason);
    suggestion.itemIDs = std::move(itemIDs);
    suggestion.status = "pending";
    return suggestion;
}

UninstallSuggestion UninstallSuggestion::make(std::string reason, const Uninstall::App& app,
                                              const Clock& clock) {
    UninstallSuggestion suggestion;
    suggestion.id = platform::newUUID();
    suggestion.created = clock.now();
    suggestion.reason = std::move(reason);
    suggestion.appPath = app.path;
    suggestion.appName = app.name;
    suggestion.status = "pending";
    return suggestion;
}

} // namespace ulmar
