/*
 * Builds row identities for running apps and history entries, and the actor label used when Claude
 * acted.
 */
#include "RemoteCore/Messages/RemoteCommands.h"

#include "Platform/Text.h"

namespace ulmar {

std::string RemoteRunningApp::id() const {
    return appFigures::rowID(bundlePath, pid);
}

std::string RemoteAction::id() const {
    return secondsText(date) + "-" + name;
}

std::string RemoteAction::claudeActor(std::string_view label) {
    if (label.empty()) return "Claude";
    // The match is case-insensitive, so "My CLAUDE bot" stays as it is, while "helper" becomes
    // "Claude (helper)".
    if (text::containsCaseInsensitive(label, "claude")) return std::string(label);
    return "Claude (" + std::string(label) + ")";
}

} // namespace ulmar
