#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar {

/// One open pull request of the user with the check state of its last commit.
struct PullRequestCheck {
    enum class State { passed, failed, running, none };

    std::string repository; ///< owner, "/", name
    std::int64_t number = 0;
    std::string title;
    std::string url;
    State state = State::none;
    ULMAR_RECORD(PullRequestCheck, repository, number, title, url, state)

    /// The repository, "#" and the number.
    std::string id() const { return repository + "#" + std::to_string(number); }
};
ULMAR_ENUM_TEXT(PullRequestCheck::State, passed, failed, running, none)

namespace GitHubChecks {

/// One read of the pull requests; a reading with an error has no checks.
struct Reading {
    std::vector<PullRequestCheck> checks; ///< most recently updated first
    std::optional<Date> at;               ///< absent only before the first read
    /// "no-gh", "signed-out", "timeout", "gh failed", "unexpected answer"; absent on success.
    std::optional<std::string> error;
    bool operator==(const Reading&) const = default;
};

} // namespace GitHubChecks

} // namespace ulmar
