/*
 * Checks a guard command against the guard's published status and writes it to the command file.
 * check lets callers learn in advance whether the guard would refuse the command. write then
 * encodes the command with the guard's coder and saves it atomically.
 */
#include "BrennCore/NetGuard/NetGuardCommand.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Files.h"

#include <algorithm>

namespace ulmar {

// The tests run in a fixed order, so a disabled guard is reported as off before any other reason
// applies.
std::optional<NetGuardCommand::Refusal> NetGuardCommand::check(const NetGuardStatus& status) const {
    if (!status.enabled) return Refusal::off;
    // Resume and unpin carry no duration or target, so they pass whenever the guard is on.
    if (action == Action::resume || action == Action::unpin) return std::nullopt;
    auto wanted = minutes.value_or(0);
    // A missing duration counts as 0, which is not offered, so a pause or pin without minutes is
    // refused for time; 30 minutes is refused too.
    if (std::find(offeredMinutes.begin(), offeredMinutes.end(), wanted) == offeredMinutes.end())
        return Refusal::time;
    if (action == Action::pause) return std::nullopt;
    // Only a pin gets this far; without a service no link matches, and the result is unknown.
    auto link = std::find_if(status.links.begin(), status.links.end(),
                             [&](const auto& l) { return service && l.service.id == *service; });
    if (link == status.links.end() || !link->enabled) return Refusal::unknown;
    if (link->health != NetGuardHealth::ok) return Refusal::notWorking;
    return std::nullopt;
}

bool NetGuardCommand::write(const std::filesystem::path& folder) const {
    auto bytes = NetGuardFiles::coder.encode(*this);
    if (!bytes) return false;
    // Mode 0600 is applied rather than inherited from an existing file.
    return platform::writeFileAtomically(folder / NetGuardFiles::command, *bytes,
                                         {.mode = 0600, .keepMode = false});
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::NetGuardCommand)
