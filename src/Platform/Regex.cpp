/*
 * Compiles patterns with ICU's C regular-expression functions, loaded at run time, and matches
 * them over UTF-8 text. compile converts the UTF-8 pattern to UTF-16 with two fromUTF8 calls and
 * opens it once. The compiled pattern lives in a shared Compiled that closes it when the last
 * Regex copy is gone. Each search clones that pattern into a matcher of its own over a UTF-8
 * UText, so the shared pattern is only read. firstMatch and allMatches both go through search and
 * differ only in the limit they pass.
 */
#include "Platform/Regex.h"

#include "Platform/Icu.h"

#include <limits>

namespace ulmar::platform {

// Keeps the function table it was opened with, so the destructor can close the pattern. A pattern
// left null after a failed open is not closed.
struct Regex::Compiled {
    const icu::RegexFunctions& f;
    URegularExpression* pattern = nullptr;
    std::int32_t timeLimit = 0;
    ~Compiled() {
        if (pattern) f.close(pattern);
    }
};

bool Regex::available() {
    return icu::functions() && icu::regexFunctions();
}

std::optional<Regex> Regex::compile(std::string_view pattern, Case matching,
                                    std::int32_t timeLimit) {
    const icu::Functions* text = icu::functions();
    const icu::RegexFunctions* f = icu::regexFunctions();
    // Refusing patterns over half of INT32_MAX bytes keeps the size casts to int32_t below in
    // range.
    if (!text || !f || pattern.size() > std::numeric_limits<int32_t>::max() / 2)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Preflight with no buffer: ICU puts the needed UTF-16 length in `length` and reports
    // U_BUFFER_OVERFLOW_ERROR, which is expected here rather than a failure.
    text->fromUTF8(nullptr, 0, &length, pattern.data(), static_cast<int32_t>(pattern.size()),
                   &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    std::u16string units(static_cast<std::size_t>(length), u'\0');
    // Reset is required, because ICU functions return at once when handed a status that already
    // holds the preflight's overflow error.
    status = U_ZERO_ERROR;
    text->fromUTF8(reinterpret_cast<UChar*>(units.data()), length, &length, pattern.data(),
                   static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;

    uint32_t flags = matching == Case::ignoringCase ? UREGEX_CASE_INSENSITIVE : 0;
    UParseError where{};
    std::shared_ptr<Compiled> compiled(new Compiled{*f});
    compiled->pattern =
        f->open(reinterpret_cast<const UChar*>(units.data()), length, flags, &where, &status);
    // Returning here destroys `compiled`, whose destructor closes the pattern if one was opened.
    if (U_FAILURE(status) || !compiled->pattern) return std::nullopt;
    compiled->timeLimit = timeLimit;
    return Regex(std::move(compiled));
}

std::optional<Regex::Match> Regex::firstMatch(std::string_view utf8) const {
    // A limit of 1 stops search after the first match.
    auto matches = search(utf8, 1);
    if (matches.empty()) return std::nullopt;
    return std::move(matches.front());
}

std::vector<Regex::Match> Regex::allMatches(std::string_view utf8, std::size_t limit) const {
    return search(utf8, limit);
}

std::vector<Regex::Match> Regex::search(std::string_view utf8, std::size_t limit) const {
    std::vector<Match> matches;
    const icu::Functions* text = icu::functions();
    const icu::RegexFunctions& f = compiled_->f;
    // A limit of 0 gives no matches. The size check keeps the cast to int64_t below in range.
    if (!text || limit == 0 ||
        utf8.size() > static_cast<std::size_t>(std::numeric_limits<int64_t>::max()))
        return matches;
    UErrorCode status = U_ZERO_ERROR;
    // A matcher keeps its position and text, so each search works on its own copy.
    URegularExpression* matcher = f.clone(compiled_->pattern, &status);
    // The UText reads the caller's bytes in place, so `utf8` must stay valid until closeText at
    // the end.
    UText* subject =
        text->openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    if (U_SUCCESS(status) && compiled_->timeLimit > 0)
        f.setTimeLimit(matcher, compiled_->timeLimit, &status);
    if (U_SUCCESS(status)) f.setUText(matcher, subject, &status);
    // Each step runs only while status is still success. A search that passes the time limit fails
    // with an error status, so the loop ends and keeps the matches found so far.
    bool found = U_SUCCESS(status) && f.find(matcher, 0, &status) && U_SUCCESS(status);
    while (found) {
        // The count excludes group 0, hence `<=` below. For "(a)(b)?" groups is 2 and each Match
        // gets 3 entries.
        int32_t groups = f.groupCount(matcher, &status);
        Match match;
        for (int32_t group = 0; U_SUCCESS(status) && group <= groups; ++group) {
            // Over a UTF-8 text ICU reports native indexes: byte offsets.
            int64_t begin = f.start(matcher, group, &status);
            int64_t end = f.end(matcher, group, &status);
            // ICU gives -1 for a group that took no part, which becomes an empty entry. The bounds
            // check also keeps the casts to size_t in range.
            if (begin < 0 || end < begin || static_cast<std::size_t>(end) > utf8.size())
                match.emplace_back();
            else
                match.push_back(
                    Range{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
        }
        // A failure partway through a match drops that partial match.
        if (U_FAILURE(status)) break;
        matches.push_back(std::move(match));
        if (matches.size() >= limit) break;
        found = f.findNext(matcher, &status) && U_SUCCESS(status);
    }
    // Both handles are closed on every path. The null checks cover a failed clone or open.
    if (matcher) f.close(matcher);
    if (subject) text->closeText(subject);
    return matches;
}

std::string Regex::escaped(std::string_view literal) {
    std::string pattern;
    for (char c : literal) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     static_cast<unsigned char>(c) >= 0x80;
        if (!plain) pattern += '\\';
        pattern += c;
    }
    return pattern;
}

} // namespace ulmar::platform
