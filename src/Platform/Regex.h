#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

struct URegularExpression;

namespace ulmar::platform {

/// A regular expression in ICU's syntax (`\s` is any Unicode white space), matched over UTF-8
/// text. Positions are byte offsets into that text, so a cut at them never splits a character.
/// One compiled pattern may be matched from many threads at once.
class Regex {
public:
    /// `ignoringCase` matches by Unicode case folding ("AT", "В" and "pm" match "at", "в", "PM").
    enum class Case { sensitive, ignoringCase };

    struct Range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const Range&) const = default;
    };

    /// The whole match first, then one entry per capture group; a group that took no part in
    /// the match has none.
    using Match = std::vector<std::optional<Range>>;

    /// ICU's regular expressions can be loaded.
    static bool available();

    /// Nothing when the pattern does not compile or ICU is missing. With a `timeLimit` (in the
    /// engine's steps of a few milliseconds; 0: none) a search that runs longer, as a
    /// backtracking pattern can over outside text, ends as no match.
    static std::optional<Regex> compile(std::string_view pattern, Case matching = Case::sensitive,
                                        std::int32_t timeLimit = 0);

    /// The first match anywhere in the text, or nothing.
    std::optional<Match> firstMatch(std::string_view utf8) const;

    /// Every match, left to right, each after the end of the one before; up to `limit` of them.
    /// A search that reaches the time limit ends the list there.
    std::vector<Match> allMatches(std::string_view utf8, std::size_t limit = 10'000) const;

    /// The text as a pattern that matches only itself.
    static std::string escaped(std::string_view literal);

private:
    struct Compiled;
    explicit Regex(std::shared_ptr<Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::vector<Match> search(std::string_view utf8, std::size_t limit) const;
    std::shared_ptr<Compiled> compiled_;
};

} // namespace ulmar::platform
