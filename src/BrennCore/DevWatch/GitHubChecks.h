#pragma once

#include "BrennCore/Store/Date.h"
#include "BrennCore/Store/Record.h"

#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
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

/// The places `gh` is looked for, in order: the Part's three, then where Debian keeps it.
std::vector<std::filesystem::path> ghCandidates(const std::filesystem::path& home);

/// The first executable candidate (tested afresh every call), or nothing.
std::optional<std::string> findGh();
std::optional<std::string> findGh(const std::vector<std::filesystem::path>& candidates);

/// Asks `gh` (15 s limit) for the signed-in user's open pull requests; every failure is an
/// error key in the reading, never a thrown error. Blocks while `gh` runs.
Reading read(Date now, const std::optional<std::string>& gh, double timeLimit = 15);

/// The checks of `gh`'s GraphQL answer; nothing when it has another shape.
std::optional<std::vector<PullRequestCheck>> parse(std::string_view output);
/// One pull request of the answer; nothing when a field is missing or it is not on github.com.
std::optional<PullRequestCheck> parseNode(const nlohmann::json& node);
/// The failed checks, then the running ones, each in input order.
std::vector<PullRequestCheck> needingAttention(const std::vector<PullRequestCheck>& checks);

} // namespace GitHubChecks

} // namespace ulmar

ULMAR_CODING_EXTERN(ulmar::PullRequestCheck)
