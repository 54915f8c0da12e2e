#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"
#include "RemoteCore/Language/AppLanguage.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

/// One terminal of the herdr host, as the client reads it from the host's event stream and as
/// it travels to the phone under "brenn.herdr" (dates in the link's ISO-8601 form).
struct HerdrTerminal {
    std::string address; ///< "workspace/name" or a single name; the identity
    std::optional<std::string> name;
    std::string agent; ///< the program in the terminal (a shell's name for a plain shell)
    std::optional<std::string> state; ///< "working", "blocked", "done", "idle", "error" or other
    std::optional<std::string> kind;  ///< what a blocked agent waits for: "permission", ...
    std::optional<std::string> msg;
    std::optional<std::string> cwd;
    std::optional<Date> since;
    std::optional<bool> brenn; ///< started by one of the family's programs
    std::optional<std::int32_t> pid;
    std::optional<std::int64_t> cols;
    std::optional<std::int64_t> rows;
    ULMAR_RECORD(HerdrTerminal, address, name, agent, state, kind, msg, cwd, since, brenn, pid,
                 cols, rows)

    /// The state line's words in the three languages.
    struct StateTexts {
        std::string_view en, ru, he;
        bool operator==(const StateTexts&) const = default;
    };

    const std::string& id() const { return address; }

    /// The part of the address before its first "/"; nothing when it holds no "/".
    std::optional<std::string> workspace() const;
    /// The name when present and not empty, else the last non-empty part of the address.
    std::string displayName() const;
    bool isBlocked() const;
    /// A plain shell: no agent state, and the agent (less "-" at both ends) names a shell.
    bool isShell() const;
    /// Nothing for a state word the table does not know (or no state).
    std::optional<StateTexts> stateTexts() const;
    /// The state words and the trimmed message, joined by " · "; empty when neither exists.
    std::string stateText(AppLanguage language) const;
    /// blocked 0, error 1, working 2, done 3, anything else 4.
    int stateRank() const;

    /// Terminals without a workspace first, then by workspace, then by state rank, then by
    /// address with numbers compared by value.
    static bool precedes(const HerdrTerminal& a, const HerdrTerminal& b);
    /// A stable sort by `precedes`.
    static std::vector<HerdrTerminal> ordered(std::vector<HerdrTerminal> terminals);

    /// Maps a process to its parent process, or nothing.
    using ParentLookup = std::function<std::optional<std::int32_t>(std::int32_t)>;
    /// The terminal whose process is `pid` or one of its ancestors.
    static std::optional<HerdrTerminal> owning(std::int32_t pid,
                                               const std::vector<HerdrTerminal>& terminals,
                                               const ParentLookup& parent);

    /// The terminal address named by a companion command "herdr <address>": one or two parts
    /// split by "/", each made of letters, digits, ".", "_" and "-".
    static std::optional<std::string> addressInCommand(std::string_view command);

    /// A non-empty name made only of letters and digits of any script, ".", "_" and "-": one
    /// part of an address, or an agent's name.
    static bool isAddressPart(std::string_view part);
};

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::HerdrTerminal)
