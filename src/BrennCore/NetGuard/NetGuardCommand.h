#pragma once

// The one command file (netguard-command.json) through which the family's programs steer the
// internet failover guard: pause, resume, pin to a link, unpin.

#include "BrennCore/NetGuard/NetGuardStatus.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace ulmar {

struct NetGuardCommand {
    enum class Action { pause, resume, pin, unpin };
    enum class Refusal { off, time, unknown, notWorking };

    Action action = Action::pause;
    std::optional<std::string> service; ///< the link to pin to
    std::optional<std::int64_t> minutes;
    Date date;
    ULMAR_RECORD(NetGuardCommand, action, service, minutes, date)

    /// The durations senders offer and the guard accepts.
    static constexpr std::array<std::int64_t, 2> offeredMinutes{15, 60};

    /// Why the guard in that state would refuse the command; nothing when it may be sent.
    std::optional<Refusal> check(const NetGuardStatus& status) const;

    /// Writes the command whole and atomically, owner-only from the first byte, into the
    /// folder (which is not created); false when it could not be encoded or written.
    bool write(const std::filesystem::path& folder) const;
};
ULMAR_ENUM_TEXT(NetGuardCommand::Action, pause, resume, pin, unpin)
ULMAR_ENUM_TEXT(NetGuardCommand::Refusal, off, time, unknown, notWorking)

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::NetGuardCommand)
