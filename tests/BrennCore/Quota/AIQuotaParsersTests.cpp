/*
 * Checks the AIQuota text parsers against fixed inputs: reset moments, percentages, the claude
 * JSON answer, usage lines, the tab-separated agy answer, Codex rate-limit records and record
 * dates. Most cases read time against one fixed moment and the Paris zone, so the expected values
 * are literal UTC strings. The describe overloads turn optionals, window lists and QuotaResult
 * values into one comparable text, with errors prefixed by "error: ", so each table row is just an
 * input and its expected text. The last test reruns the tables in a child process under a
 * decimal-comma locale and another TZ and requires identical text.
 */
#include "BrennCore/Quota/AIQuota.h"

#include "Platform/ProgramRunner.h"
#include "Support/Subprocess.h"
#include "Support/TempFolder.h"

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <sstream>

using namespace ulmar;
using Kind = AIQuota::Window::Kind;
using Window = AIQuota::Window;

namespace {

// Every case runs at 10 March 2026, 16:00 in Paris (15:00 UTC).
const Date now = *parseIso8601("2026-03-10T15:00:00Z");
// A reset text without a zone in parentheses, or with one the parser does not know (the Not/AZone
// row), is read in this zone.
constexpr std::string_view zone = "Europe/Paris";

// Dereferences the optional without a check, so it is only used for literals known to parse.
Date at(const char* iso) {
    return *parseIso8601(iso);
}

// A missing moment prints as "none", which is how the tables spell "no result".
std::string describe(const std::optional<Date>& date) {
    return date ? iso8601Text(*date) : "none";
}

// Each window becomes "id remaining reset;" with nothing else between windows, so the expected
// strings also pin the window order and the id form, kind, bar, then label, as in "week|large
// models".
std::string describe(const std::vector<Window>& windows) {
    std::ostringstream out;
    for (const auto& w : windows)
        out << w.id() << " " << w.remaining << " " << describe(w.resets) << ";";
    return out.str();
}

// An error is checked first; a string result is returned as it is, and any other result goes
// through the overloads above, so string answers and window lists share one form.
template <class T> std::string describe(const QuotaResult<T>& result) {
    if (auto* error = std::get_if<QuotaError>(&result)) return "error: " + error->message;
    if constexpr (std::is_same_v<T, std::string>)
        return std::get<T>(result);
    else
        return describe(std::get<T>(result));
}

struct ResetCase {
    const char* text;
    const char* expected; // "none" for nothing
};

// At now, 16:00 in Paris, "3pm" has already passed and moves to 15:00 Paris on 11 March, which is
// 14:00Z, while "5:30pm" is still ahead today. "12pm" and "12am" are noon and midnight, both
// passed, so both move a day. A date with no year stays in this year unless it is too far back:
// "Mar 9 at 10am", 30 hours back, moves to 2027. "Feb 31" rolls over to 3 March, weeks back in
// 2026, so the expected value is the 2027 roll-over, 01:00 Paris, 00:00Z. An unclosed zone
// parenthesis rejects the text.
const ResetCase resetCases[] = {
    {"3pm", "2026-03-11T14:00:00Z"},
    {"5:30pm", "2026-03-10T16:30:00Z"},
    {"  5:30 PM  ", "2026-03-10T16:30:00Z"},
    {"4pm", "2026-03-10T15:00:00Z"}, // exactly now stays today
    {"3pm (Asia/Tokyo)", "2026-03-11T06:00:00Z"},
    {"Mar 9 at 10am", "2027-03-09T09:00:00Z"}, // 30 hours back: next year
    {"Mar 10 at 9am", "2026-03-10T08:00:00Z"}, // within a day back: stays
    {"tomorrow at 3pm", "none"},
    {"25:00", "none"},
    {"-1:00", "none"},
    {"Sept 4 at 8:15am", "2026-09-04T06:15:00Z"},
    {"Jan 5 at 3pm (Not/AZone)", "2027-01-05T14:00:00Z"},
    {"Jan 5, at 3pm", "2027-01-05T14:00:00Z"},
    {"Mar 12, at 9am (Europe/Paris)", "2026-03-12T08:00:00Z"},
    {"Mar twelve at 9am", "none"},
    {"Smarch 12 at 9am", "none"},
    {"Mar at 9am", "none"},
    {"12pm", "2026-03-11T11:00:00Z"},
    {"12am", "2026-03-10T23:00:00Z"},
    {"15pm", "2026-03-11T14:00:00Z"},
    {"24", "2026-03-10T23:00:00Z"},     // lenient: midnight of the next day
    {"3:75pm", "2026-03-10T15:15:00Z"}, // the minute is not range-checked
    {"4:xxpm", "2026-03-10T15:00:00Z"}, // an unreadable minute is 0
    {"Feb 31 at 1am", "2027-03-03T00:00:00Z"},
    {"", "none"},
    {"pm", "none"},
    {"99999999999999999999pm", "none"},
    {"4pm (Europe/Paris", "none"},
};

} // namespace

// Every row is read against the same now and zone; the row's text is streamed into a failure so
// the failing input is named.
TEST(AIQuotaParsers, ResetMoments) {
    for (const auto& c : resetCases)
        EXPECT_EQ(describe(AIQuota::parseResetMoment(c.text, now, zone)), c.expected) << c.text;

    // Read on 30 December, "Jan 2" falls in the next year.
    Date lateDecember = at("2026-12-30T12:00:00Z");
    // 2 January 2026 lies far behind 30 December, so the year rolls over; read in UTC, 9am is
    // exactly 09:00Z.
    EXPECT_EQ(describe(AIQuota::parseResetMoment("Jan 2 at 9am", lateDecember, "UTC")),
              "2027-01-02T09:00:00Z");
}

TEST(AIQuotaParsers, PercentBeforeSign) {
    // Only the digits directly before the first % are read, so "used 10%, 20% left" gives 10, and
    // a space before the sign gives nothing. A fraction rounds half up: 12.5 gives 13, .5 gives 1,
    // 0.4 gives 0. A trailing dot is allowed ("5.%" is 5), but a second dot is not. A letter
    // before the digits does not matter ("a12%" is 12). Only ASCII digits count, and a value too
    // large for 64 bits gives nothing.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"used 10%, 20% left", 10},
        {"% used", std::nullopt},
        {"about 7 % used", std::nullopt},
        {"12.5%", 13},
        {"0.4%", 0},
        {".5%", 1},
        {"5.%", 5},
        {"1.2.3%", std::nullopt},
        {"no sign", std::nullopt},
        {"99999999999999999999999%", std::nullopt}, // past 64 bits
        {"\xd9\xa3%", std::nullopt},                // an Arabic-Indic digit does not read
        {"x\xc2\xbd%", std::nullopt},               // nor does a vulgar fraction
        {"a12%", 12},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(AIQuota::percentBeforeSign(text), expected) << text;
}

TEST(AIQuotaParsers, ClaudeAnswer) {
    // Three hundred copies of a character made of several code points. The error text is cut at
    // 200 characters, 500 x's becoming 200, and first200 shows the cut falls between whole
    // characters, not inside one.
    std::string family;
    for (int i = 0; i < 300; ++i)
        family += "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9"; // one character of two emoji
    std::string first200;
    for (int i = 0; i < 200; ++i)
        first200 += "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9";
    // An is_error of true with a non-empty result becomes an error carrying that text; without
    // one, the generic "claude reported an error" is used. An is_error that is not a boolean is
    // ignored. A missing, empty or non-string result is "no result". Anything that is not a
    // complete, valid-UTF-8 JSON object is "not JSON".
    const std::pair<std::string, std::string> cases[] = {
        {R"({"result":"Current session: 5% used","is_error":false})", "Current session: 5% used"},
        {R"({"result":"Current session: 5% used","is_error":true})",
         "error: Current session: 5% used"},
        {R"({"is_error":true})", "error: claude reported an error"},
        {R"({"is_error":true,"result":""})", "error: claude reported an error"},
        {R"({"is_error":"yes","result":"text"})", "text"},
        {R"({"is_error":true,"result":")" + std::string(500, 'x') + R"("})",
         "error: " + std::string(200, 'x')},
        {R"({"is_error":true,"result":")" + family + R"("})", "error: " + first200},
        {R"({"result":5})", "error: no result"},
        {R"({"result":""})", "error: no result"},
        {"{}", "error: no result"},
        {"", "error: not JSON"},
        {"[1,2]", "error: not JSON"},
        {"\"text\"", "error: not JSON"},
        {R"({"result":"Current sess)", "error: not JSON"}, // cut short
        {"{\"result\":\"\xff\xfe\"}", "error: not JSON"},  // invalid UTF-8
        {std::string("\x7f"
                     "ELF\0\0\x01",
                     7),
         "error: not JSON"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(describe(AIQuota::parseClaudeAnswer(bytes)), expected) << bytes;
}

TEST(AIQuotaParsers, UsageLines) {
    // Remaining is 100 minus the rounded used percent, floored at 0: 12.5 rounds to 13, giving 87,
    // and 250 gives 0. A parenthesis right after "Current week" becomes the label, except "all
    // models" in any case, which gives none; a parenthesis after the colon, or one left unclosed,
    // is ignored. A line must start with "Current session:" or "Current week", say "% used", and
    // carry a readable number; a percent past 64 bits drops the line. If no line qualifies, the
    // result is an error.
    const std::pair<std::string, std::string> cases[] = {
        {"Current session: 12% used, resets 3pm (Europe/Paris)",
         "fiveHour| 88 2026-03-11T14:00:00Z;"},
        {"Current week (all models): 40% used", "week| 60 none;"},
        {"Current week (ALL MODELS): 40% used", "week| 60 none;"},
        {"Current week (large models): 75.5% used", "week|large models 24 none;"},
        {"Current week: 40% used (large models)", "week| 60 none;"},
        {"Current week (large models: 40% used", "week| 60 none;"},
        {"Current session: 100% used", "fiveHour| 0 none;"},
        {"Current session: 0% used", "fiveHour| 100 none;"},
        {"Current session: 12.5% used", "fiveHour| 87 none;"},
        {"Current session: 250% used", "fiveHour| 0 none;"},
        {"Current session: 99999999999999999999% used", "error: no usage lines in the answer"},
        {"current session: 12% used", "error: no usage lines in the answer"},
        {"Current session: 12% left", "error: no usage lines in the answer"},
        {"Current month: 10% used", "error: no usage lines in the answer"},
        {"Current session: 12", "error: no usage lines in the answer"}, // cut short
        {"Current session: 12% us", "error: no usage lines in the answer"},
        {"Текущая сессия: 12% использовано", "error: no usage lines in the answer"},
        {"", "error: no usage lines in the answer"},
        {"Current sessions 5% used", "error: no usage lines in the answer"}, // no colon
        // Spaces and tabs around a line; every kind of line break; empty lines.
        {"\t Current session: 5% used \t\r\n\r\nCurrent week (Opus): 10% used, resets 5:30pm"
         "\xe2\x80\xa8"
         "Current week: 1% used\xc2\x85"
         "Current session: 2% used\x0b"
         "Current session: 3% used\rCurrent session: 4% used\xe2\x80\xa9"
         "Current session: 6% used",
         "fiveHour| 95 none;week|Opus 90 2026-03-10T16:30:00Z;week| 99 none;fiveHour| 98 none;"
         "fiveHour| 97 none;fiveHour| 96 none;fiveHour| 94 none;"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(AIQuota::parseUsageLines(text, now, zone)), expected) << text;
}

TEST(AIQuotaParsers, AgyAnswer) {
    // Columns are model, label, percent remaining and an optional reset. A label with "Five hour"
    // or "5 hour" and "remaining" gives fiveHour; one with "Weekly" gives week. Cells are trimmed.
    // The percent is clamped to 0–100 and needs its sign and a finite number. A reset given at the
    // 1970 epoch, with fractional seconds, or not in ISO form gives none, and an offset is
    // converted to UTC. The first limit line's model is the main group with no label; other models
    // carry their name as the label, as in the A, B, A row.
    const std::pair<std::string, std::string> cases[] = {
        {"Gemini Pro\tFive hour limit remaining\t87.5%\t2026-03-11T15:00:00Z",
         "fiveHour| 88 2026-03-11T15:00:00Z;"},
        {"Pro\t5 hour remaining\t40%", "fiveHour| 40 none;"},
        {"Pro\tFive hour remaining\t40%\t1970-01-01T00:00:00Z", "fiveHour| 40 none;"},
        {"Pro\tFive hour remaining\t40%\tsoon\textra", "fiveHour| 40 none;"},
        {"Pro\tFive hour remaining\t40%\t2026-03-11T15:00:00.5Z", "fiveHour| 40 none;"},
        {" Pro \t Weekly limit remaining \t 40% \t 2026-03-11T17:00:00+02:00 ",
         "week| 40 2026-03-11T15:00:00Z;"},
        {"A\tFive hour limit remaining\t90%\nB\tWeekly limit remaining\t50%\n"
         "A\tWeekly limit remaining\t70%",
         "fiveHour| 90 none;week|B 50 none;week| 70 none;"},
        {"Pro\tFive hour limit used\t40%", "error: no limit lines in the answer"},
        {"Pro\tMonthly limit remaining\t40%", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining\t40", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining\tnan%", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining\t1e300%", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining\t%", "error: no limit lines in the answer"},
        {"Pro\tFive hour limit remaining\t-5%", "fiveHour| 0 none;"},
        {"Pro\tFive hour limit remaining\t+150%", "fiveHour| 100 none;"},
        {"Pro Five hour limit remaining 40%", "error: no limit lines in the answer"},
        {"Pro\tВосталось пять часов\t40%", "error: no limit lines in the answer"},
        {"", "error: no limit lines in the answer"},
        // A leading line that is not a limit does not make the main group.
        {"Model\tLabel\tLeft\nB\tWeekly limit remaining\t50%\r\nA\tWeekly limit remaining\t70%",
         "week| 50 none;week|A 70 none;"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(describe(AIQuota::parseAgyAnswer(text)), expected) << text;
}

namespace {

// "nothing" when no record was found; otherwise the windows and then the record's own moment.
std::string
describe(const std::optional<std::pair<std::vector<Window>, std::optional<Date>>>& record) {
    if (!record) return "nothing";
    return describe(record->first) + " at " + describe(record->second);
}

// Wraps a rate_limits value in one JSONL event line. A null timestamp leaves that field out, so
// the tests can build records with no moment of their own.
std::string line(const std::string& limits, const char* timestamp = "2026-03-10T14:00:00Z") {
    std::string stamp = timestamp ? std::string(R"("timestamp":")") + timestamp + "\"," : "";
    return "{" + stamp + R"("type":"event_msg","payload":{"type":"token_count","rate_limits":)" +
           limits + "}}";
}

} // namespace

TEST(AIQuotaParsers, CodexRecords) {
    // A weekly-only value shared by several rows; 30 used reads as 70 remaining.
    std::string weekly = R"({"secondary":{"used_percent":30,"window_minutes":10080}})";
    // window_minutes up to 600 gives fiveHour and 601 gives week, while 600.9 still counts as
    // fiveHour. resets_at is seconds since 1970: 1773162000.5 shows as 17:00:00Z on 10 March,
    // without the half second. Used 20.4 gives 80 and 61 gives 39. A null rate_limits on the last
    // line falls back to the line before it. An unreadable timestamp leaves the record moment
    // empty but keeps the windows. A string percent, a missing or huge window_minutes, or a
    // non-object gives nothing at all.
    const std::pair<std::string, std::string> cases[] = {
        // The newer form, with reset moments.
        {line(R"({"primary":{"used_percent":20.4,"window_minutes":300,"resets_at":1773162000.5},)"
              R"("secondary":{"used_percent":61,"window_minutes":10080,"resets_at":1773600000}})"),
         "fiveHour| 80 2026-03-10T17:00:00Z;week| 39 2026-03-15T18:40:00Z; at "
         "2026-03-10T14:00:00Z"},
        // The older form says how long until the reset instead; that is not read.
        {line(R"({"primary":{"used_percent":5,"window_minutes":299,"resets_in_seconds":100}})"),
         "fiveHour| 95 none; at 2026-03-10T14:00:00Z"},
        // The last line mentions the limits with no value; the one before has only a weekly one.
        {line(weekly, "2026-03-10T13:00:00Z") + "\n" + line("null", "2026-03-10T14:00:00Z"),
         "week| 70 none; at 2026-03-10T13:00:00Z"},
        {line(R"({"primary":{"used_percent":1,"window_minutes":600}})"),
         "fiveHour| 99 none; at 2026-03-10T14:00:00Z"},
        {line(R"({"primary":{"used_percent":1,"window_minutes":601}})"),
         "week| 99 none; at 2026-03-10T14:00:00Z"},
        {line(R"({"primary":{"used_percent":1,"window_minutes":600.9}})"),
         "fiveHour| 99 none; at 2026-03-10T14:00:00Z"},
        {line(weekly, nullptr), "week| 70 none; at none"},
        {line(weekly, "2026-03-10T16:00:00.123Z"), "week| 70 none; at 2026-03-10T16:00:00Z"},
        {line(weekly, "yesterday"), "week| 70 none; at none"},
        // Numbers at their limits.
        {line(R"({"primary":{"used_percent":1e300,"window_minutes":300},)"
              R"("secondary":{"used_percent":-50,"window_minutes":300,"resets_at":1e20}})"),
         "fiveHour| 100 none; at 2026-03-10T14:00:00Z"},
        {line(R"({"primary":{"used_percent":1,"window_minutes":1e300}})"), "nothing"},
        {line(R"({"primary":{"used_percent":"20","window_minutes":300}})"), "nothing"},
        {line(R"({"primary":{"used_percent":20}})"), "nothing"},
        {line(R"([1,2])"), "nothing"},
        // The name in a message text only, or a line cut at the front of the tail.
        {R"({"payload":{"text":"what are \"rate_limits\"?"}})", "nothing"},
        {R"(ts":"x","payload":{"rate_limits":{"primary":{"used_percent":1,"window_minutes":5}}}})",
         "nothing"},
        {line(weekly) + "\r\n\n\n", "week| 70 none; at 2026-03-10T14:00:00Z"},
        {"", "nothing"},
        {std::string("\0\xff\n\"rate_limits\"\xfe", 17), "nothing"},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(describe(AIQuota::parseCodexRecord(bytes)), expected) << bytes;
}

// Unlike the describe text, parseRecordDate keeps fractional seconds and applies an offset:
// 18:00:00.5+02:00 is 16:00:00.5Z. A dot with no digits after it, or a space in place of T, gives
// nothing.
TEST(AIQuotaParsers, RecordDates) {
    EXPECT_EQ(AIQuota::parseRecordDate("2026-03-10T16:00:00.123Z"),
              Date{at("2026-03-10T16:00:00Z").secondsSince1970 + 0.123});
    EXPECT_EQ(AIQuota::parseRecordDate("2026-03-10T16:00:00Z"), at("2026-03-10T16:00:00Z"));
    EXPECT_EQ(AIQuota::parseRecordDate("2026-03-10T18:00:00.5+02:00"),
              Date{at("2026-03-10T16:00:00Z").secondsSince1970 + 0.5});
    EXPECT_FALSE(AIQuota::parseRecordDate("2026-03-10T16:00:00.Z"));
    EXPECT_FALSE(AIQuota::parseRecordDate("2026-03-10 16:00:00Z"));
}

namespace {

// Every parser's outcome for the tables above, as one text.
std::string allOutcomes() {
    // Joins one outcome from each parser, fed fractions, clock times, dates with months, zones and
    // epoch seconds, the inputs a decimal comma or the process zone could change, into one
    // newline-separated text.
    std::string out;
    for (const auto& c : resetCases)
        out += describe(AIQuota::parseResetMoment(c.text, now, zone)) + "\n";
    out += describe(AIQuota::parseUsageLines(
        "Current session: 12.5% used, resets 3pm\nCurrent week (x): 0.5% used, resets Mar 12 at "
        "9:30am",
        now, zone));
    out += describe(AIQuota::parseAgyAnswer("A\tFive hour remaining\t87.5%\t2026-03-11T15:00:00Z"));
    out += describe(AIQuota::parseCodexRecord(
        line(R"({"primary":{"used_percent":20.5,"window_minutes":300,"resets_at":1773162000.5}})",
             "2026-03-10T16:00:00.25Z")));
    // value_or(-1) keeps a failed read distinct from a real 0 in the compared text.
    out += std::to_string(AIQuota::percentBeforeSign("used 1.5%").value_or(-1));
    return out;
}

} // namespace

// The parsers read numbers and moments without the process's locale or time zone.
TEST(AIQuotaParsers, SameOutcomesUnderADecimalCommaAndAnotherZone) {
    // localedef writes the de_DE locale into a temporary folder, so no system-wide install of that
    // locale is needed; runBounded caps the run at 120.
    test::TempFolder locales;
    auto made = platform::runBounded(
        "/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", (locales / "de_DE.UTF-8").string()},
        120);
    ASSERT_EQ(made.status, 0) << "localedef (Debian package locales) builds the test locale";
    // The reference is computed in the parent first, under the default locale and zone.
    std::string expected = allOutcomes();
    // The locale and TZ changes happen in a child process, so they cannot reach other tests. The
    // return codes 2 and 3 separate a failed setup from 1, a changed outcome.
    int status = test::runInChild([&] {
        setenv("LOCPATH", locales.path().c_str(), 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) return 2;
        // This confirms the locale really uses a decimal comma; otherwise, equal outcomes would
        // prove nothing.
        if (std::string(std::localeconv()->decimal_point) != ",") return 3;
        // Kathmandu's offset from UTC is not a whole number of hours, so any reliance on the
        // process zone would show up in the text. tzset makes the C library read the new TZ.
        setenv("TZ", "Asia/Kathmandu", 1);
        tzset();
        return allOutcomes() == expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}
