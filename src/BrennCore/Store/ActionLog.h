#pragma once

// The family's shared journal of things done to the Mac on someone's behalf: actions.jsonl,
// one compact JSON record per line, only ever appended to.

#include "BrennCore/Store/BrennStore.h"
#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::BrennStore {

/// One record of the action log.
struct Action {
    Date date;
    std::string actor; ///< who acted, such as "owner" or "ai"
    std::string kind;  ///< what was done, such as "stop_ai_process"
    std::int32_t pid = 0;
    std::string name;
    std::string detail;
    ULMAR_RECORD(Action, date, actor, kind, pid, name, detail)

    /// Seconds since 1970 (shortest form, always with a fraction), pid, kind and name joined by
    /// "-".
    std::string id() const;
};

/// The kinds with which a remote Claude Code session's calls and reads are logged.
inline constexpr std::string_view remoteCallKind = "remote_call";
inline constexpr std::string_view remoteReadKind = "remote_read";

std::filesystem::path actionLogFile(const std::filesystem::path& store = folder());

/// Appends the record as one line in one write, so concurrent writers never mix their lines.
/// Creates the data folder when needed; every failure is silent.
void appendAction(const Action& action, const std::filesystem::path& store = folder());

/// A read window of the log's last bytes.
struct MaxBytes {
    std::size_t value = 0;
};

/// A count of the log's last non-empty lines.
struct Limit {
    std::size_t value = 0;
};

/// The records in the log's last `maxBytes` bytes, newest first. A line cut by the window's
/// start is dropped; lines that do not decode are skipped.
std::vector<Action> recentActions(MaxBytes maxBytes, const std::filesystem::path& store = folder());

/// The records of the log's last `limit` non-empty lines, newest first; undecodable lines are
/// skipped. Invalid UTF-8 is read as U+FFFD, so one torn write never hides the rest of the log.
std::vector<Action> recentActions(Limit limit, const std::filesystem::path& store = folder());

} // namespace ulmar::BrennStore

ULMAR_CODING_EXTERN(ulmar::BrennStore::Action)
