/*
 * Parses the tools' raw answers into quota windows. Claude answers with JSON whose result text
 * holds "Current …" usage lines; reset phrases in those lines are turned into moments through a
 * platform calendar. Agy answers with tab-separated limit lines. A Codex session file is scanned
 * from its end for the newest JSON line with rate limits. Local helpers split lines and fields,
 * read numbers that must fill their whole text, and round into 64 bits. Failures come back as
 * QuotaError messages or as nothing.
 */
#include "BrennCore/Quota/AIQuota.h"

#include "BrennCore/Store/JsonCoding.h"
#include "Platform/Calendar.h"
#include "Platform/Text.h"

#include <array>
#include <charconv>
#include <cmath>

namespace ulmar {

namespace {

using Window = AIQuota::Window;
using platform::Calendar;

// Caps how much of claude's error text is kept as the message.
constexpr std::size_t claudeErrorLength = 200;
constexpr double dayLength = 86400;
// Codex windows longer than 600 minutes count as week windows. For example, 300 minutes is
// five-hour and 10080 is week.
constexpr std::int64_t weekAboveMinutes = 600;
// Dates that quota.json can write and read back (years 1 to 9999).
constexpr double earliestDate = -62135596800;
// The upper bound is exclusive: it is the first second past the last writable year.
constexpr double latestDate = 253402300800;

// Lines at every newline character (CR LF counting as one); empty lines left out.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0, i = 0;
    auto cut = [&](std::size_t end, std::size_t next) {
        // Empty pieces are skipped, so "a\r\n\nb" gives "a" and "b".
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = i = next;
    };
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        // LF, VT, FF and CR each end a line.
        if (c >= 0x0a && c <= 0x0d) {
            // CR followed by LF is consumed as one break.
            bool crlf = c == 0x0d && i + 1 < text.size() && text[i + 1] == '\n';
            cut(i, i + (crlf ? 2 : 1));
        } else if (c == 0xc2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            // U+0085 is two bytes in UTF-8.
            cut(i, i + 2); // U+0085
        } else if (c == 0xe2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) & 0xfe) == 0xa8) {
            cut(i, i + 3); // U+2028, U+2029
        } else {
            ++i;
        }
    }
    // Flushes the text after the last break.
    cut(text.size(), text.size());
    return lines;
}

// For example, "a::b" split at ':' gives "a", "b", or "a", "", "b" when empty pieces are kept.
std::vector<std::string_view> splitAt(std::string_view text, char separator, bool keepEmpty) {
    std::vector<std::string_view> pieces;
    for (;;) {
        std::size_t at = text.find(separator);
        std::string_view piece = text.substr(0, at);
        if (keepEmpty || !piece.empty()) pieces.push_back(piece);
        // The last piece runs to the end of the text.
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// A decimal number that fills the whole text; an optional sign, "inf" and "nan" read too.
std::optional<double> parseDecimal(std::string_view text) {
    // from_chars rejects a leading '+', so it is dropped. "+-" keeps the plus so that the text
    // fails.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    double value = 0;
    // from_chars ignores the locale and accepts "inf" and "nan" for doubles.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trailing characters make the whole text fail, so "12x" gives nothing.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal integer with an optional sign that fills the whole text and fits 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Rounded half away from zero; nothing when not finite or past 64 bits.
std::optional<std::int64_t> rounded(double value) {
    double r = std::round(value);
    // 2^63 itself does not fit, so the upper bound is exclusive.
    if (!std::isfinite(r) || r < -0x1p63 || r >= 0x1p63) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// Removes punctuation characters at both ends.
std::string_view trimPunctuation(std::string_view text) {
    std::size_t begin = 0, end = 0;
    bool leading = true;
    // `nextScalar` advances `i` past one scalar. `begin` ends just after the last leading
    // punctuation, and `end` just after the last non-punctuation scalar.
    for (std::size_t i = 0; i < text.size();) {
        bool punctuation = text::isPunctuation(text::nextScalar(text, i));
        if (leading && punctuation) begin = i;
        if (!punctuation) {
            leading = false;
            end = i;
        }
    }
    // Text made only of punctuation gives an empty view. For example, "9," gives "9".
    return leading ? std::string_view() : text.substr(begin, end - begin);
}

std::optional<Calendar> calendarFor(std::string_view zone) {
    if (!zone.empty())
        if (auto named = Calendar::named(zone)) return named;
    return Calendar::current();
}

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // A pointer into `object`, valid only while it lives.
    return it == object.end() ? nullptr : &*it;
}

// One entry ("primary" or "secondary") of a Codex record's rate limits.
std::optional<Window> codexWindow(const nlohmann::json& limits, const char* key) {
    const auto* entry = member(limits, key);
    if (!entry || !entry->is_object()) return std::nullopt;
    const auto* used = member(*entry, "used_percent");
    const auto* minutes = member(*entry, "window_minutes");
    // Both fields must be numbers, or the entry is skipped.
    if (!used || !used->is_number() || !minutes || !minutes->is_number()) return std::nullopt;
    auto wholeMinutes = rounded(std::trunc(minutes->get<double>()));
    // For example, 37.6% used leaves 62.4, which rounds to 62. The Window constructor clamps the
    // value into 0 to 100.
    auto left = rounded(100 - used->get<double>());
    if (!wholeMinutes || !left) return std::nullopt;
    std::optional<Date> resets;
    if (const auto* at = member(*entry, "resets_at"); at && at->is_number()) {
        double seconds = at->get<double>();
        // An out-of-range reset time is left out, but the window is still kept.
        if (seconds >= earliestDate && seconds < latestDate)
            resets = Date::fromSeconds1970(seconds);
    }
    auto kind = *wholeMinutes > weekAboveMinutes ? Window::Kind::week : Window::Kind::fiveHour;
    return Window(kind, std::nullopt, *left, resets);
}

} // namespace

QuotaResult<std::string> AIQuota::parseClaudeAnswer(std::string_view bytes) {
    auto answer = json::parse(bytes);
    // A valid JSON value that is not an object counts as not JSON.
    if (!answer || !answer->is_object()) return QuotaError{"not JSON"};
    std::string result;
    if (const auto* r = member(*answer, "result"); r && r->is_string())
        result = r->get<std::string>();
    if (const auto* flag = member(*answer, "is_error");
        flag && flag->is_boolean() && flag->get<bool>()) {
        if (result.empty()) return QuotaError{"claude reported an error"};
        // With an error flag set, claude's own result text, shortened, becomes the message.
        return QuotaError{std::string(text::prefix(result, claudeErrorLength))};
    }
    if (result.empty()) return QuotaError{"no result"};
    return result;
}

QuotaResult<std::vector<AIQuota::Window>> AIQuota::parseUsageLines(std::string_view text, Date now,
                                                                   std::string_view zone) {
    std::vector<Window> windows;
    constexpr std::string_view lead = "Current ";
    // For example, "Current session: 25% used, resets 3pm (Europe/Paris)" gives a five-hour window
    // with 75 left and a reset at 15:00 in that zone.
    for (std::string_view raw : splitLines(text)) {
        std::string_view line = text::trimmedSpaces(raw);
        std::size_t colon = line.find(':');
        // The line must start with "Current " and contain a colon; the label is the text between
        // them.
        if (!line.starts_with(lead) || colon == std::string_view::npos) continue;
        std::string label = text::lowercased(line.substr(lead.size(), colon - lead.size()));
        std::string_view rest = line.substr(colon + 1);
        auto used = percentBeforeSign(rest);
        // Lines without "used" after the colon are skipped.
        if (!used || !contains(rest, "used")) continue;
        Window::Kind kind;
        std::optional<std::string> scope;
        if (label.starts_with("session")) {
            kind = Window::Kind::fiveHour;
        } else if (label.starts_with("week")) {
            kind = Window::Kind::week;
            // Only a parenthesis that opens before the colon names a scope.
            std::size_t open = line.find('(');
            std::size_t close = open == std::string_view::npos ? open : line.find(')', open);
            if (close != std::string_view::npos && open < colon) {
                std::string_view name = line.substr(open + 1, close - open - 1);
                // "All models" in any case marks the week's main limit; any other name becomes the
                // scope.
                if (text::lowercased(name) != "all models") scope = std::string(name);
            }
        } else {
            continue;
        }
        std::optional<Date> resets;
        constexpr std::string_view resetsWord = "resets ";
        if (std::size_t at = rest.find(resetsWord); at != std::string_view::npos)
            resets = parseResetMoment(rest.substr(at + resetsWord.size()), now, zone);
        // A use above 100% gives a negative value, which the constructor clamps to 0.
        windows.emplace_back(kind, std::move(scope), 100 - *used, resets);
    }
    if (windows.empty()) return QuotaError{"no usage lines in the answer"};
    return windows;
}

std::optional<std::int64_t> AIQuota::percentBeforeSign(std::string_view text) {
    std::size_t sign = text.find('%');
    if (sign == std::string_view::npos) return std::nullopt;
    std::size_t runStart = sign;
    bool inRun = false;
    // Tracks the last run of digits and dots. The run must reach the sign itself, so "50 %" gives
    // nothing, while "12.5%" gives 12.5, which rounds to 13.
    for (std::size_t i = 0; i < sign;) {
        std::size_t start = i;
        char32_t c = text::nextScalar(text, i);
        bool part = c == '.' || text::isNumeric(c);
        if (part && !inRun) runStart = start;
        inRun = part;
    }
    if (!inRun) return std::nullopt;
    // A run such as "1.2.3" fails to parse. So does a digit that `isNumeric` accepts but
    // from_chars does not.
    auto number = parseDecimal(text.substr(runStart, sign - runStart));
    if (!number) return std::nullopt;
    return rounded(*number);
}

std::optional<Date> AIQuota::parseResetMoment(std::string_view text, Date now,
                                              std::string_view zone) {
    std::string_view t = text::trimmedSpaces(text);
    auto calendar = calendarFor(zone);
    // The last parenthesised text may name a zone that overrides `zone`. It is cut off either way,
    // even when the name is unknown.
    std::size_t open = t.rfind('('), close = t.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && open < close) {
        if (auto named = Calendar::named(t.substr(open + 1, close - open - 1)))
            calendar = named;
        t = text::trimmedSpaces(t.substr(0, open));
    }
    if (!calendar) return std::nullopt;

    std::optional<std::pair<std::int64_t, std::int64_t>> monthDay;
    std::string_view timeText = t;
    constexpr std::string_view at = " at ";
    // The " at " form carries a date. The month is matched by its first three letters in any case,
    // and the day drops punctuation, so "Mar 9, at 10am" reads as March 9.
    if (std::size_t pos = t.find(at); pos != std::string_view::npos) {
        auto words = splitAt(t.substr(0, pos), ' ', false);
        if (words.size() < 2) return std::nullopt;
        static constexpr std::array<std::string_view, 12> months{
            "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
        std::string month = text::lowercased(text::prefix(words[0], 3));
        auto found = std::find(months.begin(), months.end(), month);
        if (found == months.end()) return std::nullopt;
        auto day = parseInteger(trimPunctuation(words[1]));
        if (!day) return std::nullopt;
        monthDay = {found - months.begin() + 1, *day};
        timeText = t.substr(pos + at.size());
    }

    // Spaces are removed and am/pm is stripped. For example, "10:30 am" becomes hour 10, minute
    // 30, and "12am" becomes hour 0.
    std::string clock = text::lowercased(timeText);
    std::erase(clock, ' ');
    bool afternoon = clock.ends_with("pm"), morning = clock.ends_with("am");
    if (afternoon || morning) clock.resize(clock.size() - 2);
    auto pieces = splitAt(clock, ':', false);
    if (pieces.empty()) return std::nullopt;
    auto hour = parseInteger(pieces[0]);
    // Hour 24 is accepted and handed to the calendar as it is.
    if (!hour || *hour < 0 || *hour > 24) return std::nullopt;
    // An unreadable minute reads as 0.
    std::int64_t minute = pieces.size() > 1 ? parseInteger(pieces[1]).value_or(0) : 0;
    if (afternoon && *hour < 12) *hour += 12;
    if (morning && *hour == 12) *hour = 0;

    // Starts from today's fields in the chosen calendar, then replaces the time of day.
    auto fields = calendar->fields(now.secondsSince1970);
    if (!fields) return std::nullopt;
    fields->hour = *hour;
    fields->minute = minute;
    fields->second = 0;
    if (!monthDay) {
        auto moment = calendar->moment(*fields);
        if (!moment) return std::nullopt;
        // A time already passed today means tomorrow. For example, "3pm" read at 16:00 gives 15:00
        // the next day.
        if (*moment < now.secondsSince1970)
            moment = calendar->adding(*moment, Calendar::Unit::day, 1).value_or(*moment);
        return Date::fromSeconds1970(*moment);
    }
    fields->month = monthDay->first;
    fields->day = monthDay->second;
    auto moment = calendar->moment(*fields);
    if (!moment) return std::nullopt;
    // A date more than a day past moves to next year. For example, "Jan 2 at 9am" read in late
    // December gives the coming January.
    if (*moment < now.secondsSince1970 - dayLength)
        moment = calendar->adding(*moment, Calendar::Unit::year, 1).value_or(*moment);
    return Date::fromSeconds1970(*moment);
}

QuotaResult<std::vector<AIQuota::Window>> AIQuota::parseAgyAnswer(std::string_view text) {
    std::vector<Window> windows;
    std::optional<std::string_view> mainGroup;
    for (std::string_view line : splitLines(text)) {
        // Columns are group, label, percent left ending in "%", and an optional reset time. Empty
        // columns are kept so that positions hold.
        auto columns = splitAt(line, '\t', true);
        for (auto& column : columns)
            column = text::trimmedSpaces(column);
        if (columns.size() < 3 || !columns[2].ends_with('%')) continue;
        auto left = parseDecimal(columns[2].substr(0, columns[2].size() - 1));
        auto percent = left ? rounded(*left) : std::nullopt;
        if (!percent) continue;
        std::string label = text::lowercased(columns[1]);
        // Only labels containing "remaining" are read, so each percent is already the amount left.
        if (!contains(label, "remaining")) continue;
        Window::Kind kind;
        if (contains(label, "five hour") || contains(label, "5 hour"))
            kind = Window::Kind::fiveHour;
        else if (contains(label, "week"))
            kind = Window::Kind::week;
        else
            continue;
        // The first accepted line's group counts as the main limit; any other group becomes the
        // window's scope.
        if (!mainGroup) mainGroup = columns[0];
        std::optional<std::string> scope;
        if (columns[0] != *mainGroup) scope = std::string(columns[0]);
        std::optional<Date> resets;
        if (columns.size() > 3)
            if (auto date = parseIso8601(columns[3]); date && date->secondsSince1970 >= dayLength)
                resets = date;
        windows.emplace_back(kind, std::move(scope), *percent, resets);
    }
    if (windows.empty()) return QuotaError{"no limit lines in the answer"};
    return windows;
}

std::optional<std::pair<std::vector<AIQuota::Window>, std::optional<Date>>>
AIQuota::parseCodexRecord(std::string_view bytes) {
    constexpr std::string_view needle = "\"rate_limits\"";
    std::size_t end = bytes.size();
    // Walks lines from the end so that the newest record wins. `end` moves to each newline in
    // turn.
    while (end > 0) {
        std::size_t newline = bytes.rfind('\n', end - 1);
        std::size_t start = newline == std::string_view::npos ? 0 : newline + 1;
        std::string_view line = bytes.substr(start, end - start);
        end = newline == std::string_view::npos ? 0 : newline;
        // The cheap substring test spares a JSON parse of lines without rate limits.
        if (!contains(line, needle)) continue;
        auto record = json::parse(line);
        if (!record || !record->is_object()) continue;
        const auto* payload = member(*record, "payload");
        if (!payload || !payload->is_object()) continue;
        const auto* limits = member(*payload, "rate_limits");
        if (!limits || !limits->is_object()) continue;
        std::vector<Window> windows;
        for (const char* key : {"primary", "secondary"})
            if (auto window = codexWindow(*limits, key)) windows.push_back(*window);
        // A record without a usable window is passed over for an older one.
        if (windows.empty()) continue;
        std::optional<Date> date;
        if (const auto* stamp = member(*record, "timestamp"); stamp && stamp->is_string())
            date = parseRecordDate(stamp->get_ref<const std::string&>());
        return std::pair{std::move(windows), date};
    }
    return std::nullopt;
}

std::optional<Date> AIQuota::parseRecordDate(std::string_view text) {
    // The form with a fraction of a second is tried first, then the plain form.
    if (auto date = parseIso8601WithFraction(text)) return date;
    return parseIso8601(text);
}

} // namespace ulmar
