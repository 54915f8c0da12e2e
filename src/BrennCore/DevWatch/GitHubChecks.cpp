/*
 * Asks the GitHub command-line tool `gh` for the user's open pull requests with one fixed GraphQL
 * query and turns the JSON answer into PullRequestCheck values. findGh picks the executable from a
 * fixed list of paths. read runs it with a time and output bound, turns each failure into an error
 * key, and passes the output to parse. parse walks data.viewer.pullRequests.nodes and hands each
 * node to parseNode. needingAttention then picks and orders the results for display.
 */
#include "BrennCore/DevWatch/GitHubChecks.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Files.h"
#include "Platform/Folders.h"
#include "Platform/ProgramRunner.h"
#include "Platform/Text.h"

#include <nlohmann/json.hpp>

namespace ulmar::GitHubChecks {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

/// The answer nests five levels deep; outside text may not nest without end.
constexpr std::size_t answerDepth = 64;

// The "query=" prefix makes `-f` send the text as a field named query. The answer holds at most 30
// requests, newest update first, and commits(last: 1) gives only each request's newest commit.
constexpr const char* query =
    "query=query { viewer { pullRequests(states: OPEN, first: 30, orderBy: {field: UPDATED_AT, "
    "direction: DESC}) { nodes { number title url isDraft repository { nameWithOwner } "
    "commits(last: 1) { nodes { commit { statusCheckRollup { state } } } } } } } }";

/// Only pages of the public GitHub web site are listed.
constexpr std::string_view pagePrefix = "https://github.com/";

// Besides '\n' this accepts the other Unicode line terminators. A CR LF pair therefore leaves an
// empty line between its two breaks, which take skips as blank.
bool isLineBreak(char32_t c) {
    return c == U'\n' || c == U'\v' || c == U'\f' || c == U'\r' || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

/// The first line that is not blank, cut to 120 characters; nothing when there is none.
std::optional<std::string> firstLine(const std::string& text) {
    // `start` is where the current line begins. `i` is the read position, which nextScalar moves
    // forward one whole scalar at a time.
    std::size_t i = 0, start = 0;
    auto take = [&](std::size_t end) -> std::optional<std::string> {
        auto line = std::string_view(text).substr(start, end - start);
        if (text::trimmed(line).empty()) return std::nullopt;
        return std::string(text::prefix(line, 120));
    };
    while (i < text.size()) {
        // The position before the break scalar, so the line ends before the break. After take,
        // `start` moves past the break to `i`. For "\n  \nerror: x" the first two lines are blank
        // and "error: x" is returned.
        std::size_t at = i;
        char32_t c = text::nextScalar(text, i);
        if (!isLineBreak(c)) continue;
        if (auto line = take(at)) return line;
        start = i;
    }
    // The last line, which has no break after it.
    return take(text.size());
}

// Gives null for a non-object or a missing key, so a chain of lookups stops at the first bad level
// without throwing.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Integers are taken as they are. Floats go through wholeNumber, and an empty result from it
// rejects the field.
std::optional<std::int64_t> integer(const json* value) {
    if (!value) return std::nullopt;
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float())
        return ulmar::json::wholeNumber<std::int64_t>(value->get<double>());
    return std::nullopt;
}

// Points into the parsed document, so the text lives only as long as that document. parseNode
// copies it before it returns.
const std::string* textOf(const json* value) {
    return value && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

} // namespace

// findGh returns the first executable entry, so this order decides which `gh` wins.
std::vector<fs::path> ghCandidates(const fs::path& home) {
    return {"/opt/homebrew/bin/gh", "/usr/local/bin/gh", fs::path(home.string() + "/.local/bin/gh"),
            "/usr/bin/gh"};
}

std::optional<std::string> findGh() {
    return findGh(ghCandidates(platform::homeFolder()));
}

std::optional<std::string> findGh(const std::vector<fs::path>& candidates) {
    for (const auto& candidate : candidates)
        if (platform::isExecutableFile(candidate)) return candidate.string();
    return std::nullopt;
}

// Every reading, failed or not, carries `now` as its time.
Reading read(Date now, const std::optional<std::string>& gh, double timeLimit) {
    if (!gh) return {{}, now, "no-gh"};
    platform::RunOptions options;
    // 8 MiB. A cut output is reported as an unexpected answer below and is never parsed in part.
    options.outputLimit = 8u << 20;
    auto run = platform::runBounded(*gh, {"api", "graphql", "-f", query}, timeLimit, options);
    if (run.timedOut) return {{}, now, "timeout"};
    // A timeout is checked first. Any other non-zero exit is reported as signed-out when stderr
    // has a sign-in phrase, else as the first non-blank stderr line, or "gh failed" when stderr is
    // blank.
    if (run.status != 0) {
        auto errors = text::lossyUTF8(run.errors);
        for (const char* signedOut : {"gh auth login", "authentication", "HTTP 401"})
            if (errors.find(signedOut) != std::string::npos) return {{}, now, "signed-out"};
        return {{}, now, firstLine(errors).value_or("gh failed")};
    }
    if (run.outputCut) return {{}, now, "unexpected answer"};
    auto checks = parse(run.output);
    if (!checks) return {{}, now, "unexpected answer"};
    return {std::move(*checks), now, std::nullopt};
}

std::optional<std::vector<PullRequestCheck>> parse(std::string_view output) {
    auto parsed = ulmar::json::parse(output, answerDepth);
    if (!parsed) return std::nullopt;
    const json& answer = *parsed;
    const json* nodes = &answer;
    // Each level before "nodes" must be an object. The "nodes" value itself is checked to be an
    // array after the loop.
    for (const char* key : {"data", "viewer", "pullRequests", "nodes"}) {
        nodes = member(*nodes, key);
        if (!nodes || (std::string_view(key) != "nodes" && !nodes->is_object()))
            return std::nullopt;
    }
    if (!nodes->is_array()) return std::nullopt;
    std::vector<PullRequestCheck> checks;
    for (const auto& node : *nodes) {
        // A node that is not an object rejects the whole answer, while an object lacking fields is
        // only skipped by parseNode.
        if (!node.is_object()) return std::nullopt;
        if (auto check = parseNode(node)) checks.push_back(std::move(*check));
    }
    return checks;
}

std::optional<PullRequestCheck> parseNode(const json& node) {
    if (!node.is_object() || node.empty()) return std::nullopt;
    auto number = integer(member(node, "number"));
    auto title = textOf(member(node, "title"));
    auto url = textOf(member(node, "url"));
    auto repository = member(node, "repository");
    auto name = repository && repository->is_object() ? textOf(member(*repository, "nameWithOwner"))
                                                      : nullptr;
    if (!number || !title || !url || !name) return std::nullopt;
    if (url->rfind(pagePrefix, 0) != 0) return std::nullopt;

    // The state stays none when there are no commits, the rollup is missing, or its state is not
    // one of the listed strings.
    auto state = PullRequestCheck::State::none;
    const json* commits = member(node, "commits");
    const json* nodes = commits ? member(*commits, "nodes") : nullptr;
    if (nodes && nodes->is_array() && !nodes->empty()) {
        const json* commit = member(nodes->back(), "commit");
        const json* rollup = commit ? member(*commit, "statusCheckRollup") : nullptr;
        if (auto text = rollup ? textOf(member(*rollup, "state")) : nullptr) {
            if (*text == "SUCCESS")
                state = PullRequestCheck::State::passed;
            else if (*text == "FAILURE" || *text == "ERROR")
                state = PullRequestCheck::State::failed;
            else if (*text == "PENDING" || *text == "EXPECTED")
                state = PullRequestCheck::State::running;
        }
    }
    return PullRequestCheck{*name, *number, *title, *url, state};
}

// Two passes, failed first and then running; passed and none are dropped. For [running A, failed
// B, passed C, failed D] the result is [B, D, A].
std::vector<PullRequestCheck> needingAttention(const std::vector<PullRequestCheck>& checks) {
    std::vector<PullRequestCheck> result;
    for (auto wanted : {PullRequestCheck::State::failed, PullRequestCheck::State::running})
        for (const auto& check : checks)
            if (check.state == wanted) result.push_back(check);
    return result;
}

} // namespace ulmar::GitHubChecks

ULMAR_CODING_INSTANCE(ulmar::PullRequestCheck)
