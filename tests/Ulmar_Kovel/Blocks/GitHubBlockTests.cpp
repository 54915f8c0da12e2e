/*
 * Checks, through table-driven gtest cases, how GitHubBlock::content turns the pull-request checks
 * in RevurState into an error line, rows and a bottom summary, and how MacsBlock::rows words each
 * Mac's status. Each case builds a fresh RevurState, fills only the fields under test, calls the
 * static builder and compares its output, so no state carries over between cases.
 */
#include "Ulmar_Kovel/Blocks/GitHubBlock.h"
#include "Ulmar_Kovel/Blocks/MacsBlock.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using State = PullRequestCheck::State;

// Running entries are built first, then passed, failed and none, even though passed comes first in
// the argument list. The counter n runs across all groups, so each entry gets a distinct number,
// title and URL. Example: checks(2, 1) gives PR 0 running, then PR 1 and PR 2 passed.
std::vector<PullRequestCheck> checks(int passed, int running, int failed = 0, int none = 0) {
    std::vector<PullRequestCheck> list;
    int n = 0;
    auto add = [&](int count, State state) {
        for (int i = 0; i < count; ++i, ++n)
            list.push_back({"me/app", n, "PR " + std::to_string(n),
                            "https://github.com/me/app/pull/" + std::to_string(n), state});
    };
    add(running, State::running);
    add(passed, State::passed);
    add(failed, State::failed);
    add(none, State::none);
    return list;
}

// In these cases the row count follows the running checks, capped at three: four running still
// give 3 rows but add the bottom summary, and a failed-only list gives no rows and no bottom. An
// error with earlier data keeps both the rows and the counts.
TEST(GitHubBlock, Lines) {
    struct Case {
        const char* name;
        std::optional<std::string> error;
        bool read;
        std::vector<PullRequestCheck> list;
        std::optional<std::string> errorLine;
        std::size_t rows;
        std::optional<std::string> bottom;
    } cases[] = {
        {"never asked", std::nullopt, false, {}, std::nullopt, 0, "Ещё не спрашивали."},
        {"no tool",
         "no-gh",
         true,
         {},
         "Программа gh не установлена: проверки спросить нечем.",
         0,
         std::nullopt},
        {"signed out",
         "signed-out",
         true,
         {},
         "gh не вошёл в GitHub. В терминале: \u2068gh auth login\u2069",
         0,
         std::nullopt},
        {"old numbers", "timeout", true, checks(2, 1), "GitHub не ответил, цифры прежние.", 1,
         "Прошли: 2, идут: 1"},
        {"three running", std::nullopt, true, checks(0, 3), std::nullopt, 3, std::nullopt},
        {"four running", std::nullopt, true, checks(0, 4), std::nullopt, 3, "Прошли: 0, идут: 4"},
        {"failed only", std::nullopt, true, checks(0, 0, 2), std::nullopt, 0, std::nullopt},
        {"no pull requests", std::nullopt, true, {}, std::nullopt, 0, "Открытых pull request нет."},
        {"without checks", std::nullopt, true, checks(1, 0, 0, 2), std::nullopt, 0,
         "Прошли: 1, идут: 0"},
    };
    for (const auto& c : cases) {
        RevurState state;
        state.checks.checks = c.list;
        state.checks.error = c.error;
        // Without a read time the block reports that nothing was asked yet, whatever the list
        // holds.
        if (c.read) state.checks.at = Date{100};
        auto content = GitHubBlock::content(state);
        EXPECT_EQ(content.error, c.errorLine) << c.name;
        EXPECT_EQ(content.rows.size(), c.rows) << c.name;
        EXPECT_EQ(content.bottom, c.bottom) << c.name;
    }
}

// The reference and title come back wrapped in Unicode directional isolates (U+2068 and U+2069).
// The markup-like "<i>" stays literal, and the URL passes through unchanged.
TEST(GitHubBlock, RowTexts) {
    RevurState state;
    state.checks.at = Date{1};
    state.checks.checks = {
        {"me/app", 42, "Fix <i>", "https://github.com/me/app/pull/42", State::running}};
    auto row = GitHubBlock::content(state).rows.at(0);
    EXPECT_EQ(row.reference, "\u2068me/app#42\u2069");
    EXPECT_EQ(row.title, "\u2068Fix <i>\u2069");
    EXPECT_EQ(row.url, "https://github.com/me/app/pull/42");
}

// An unreachable Mac reads the same whatever its level, turning amber only for "critical".
// Reachable "critical" and "overloaded" share one word. The AI task count follows a middle dot
// only when it is nonzero, and a missing level reads like "ok".
TEST(MacsBlock, StatusTexts) {
    struct Case {
        bool reachable;
        std::optional<std::string> level;
        std::int64_t tasks;
        const char* text;
        Tint tint;
    } cases[] = {
        {false, std::nullopt, 3, "не на связи", Tint::secondary},
        {false, "critical", 0, "не на связи", Tint::amber},
        {true, "critical", 2, "перегружен \u00b7 задач ИИ: 2", Tint::amber},
        {true, "overloaded", 0, "перегружен", Tint::amber},
        {true, "busy", 1, "занят \u00b7 задач ИИ: 1", Tint::secondary},
        {true, std::nullopt, 0, "в порядке", Tint::secondary},
        {true, "ok", 0, "в порядке", Tint::secondary},
    };
    for (const auto& c : cases) {
        RevurState state;
        MacsBeacon::Mac mac;
        mac.id = "m";
        mac.name = "Studio";
        mac.reachable = c.reachable;
        mac.level = c.level;
        mac.aiTasks = c.tasks;
        state.macs = {mac};
        auto rows = MacsBlock::rows(state);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].status, c.text);
        EXPECT_EQ(rows[0].statusTint, c.tint);
    }
    RevurState many;
    many.macs.resize(20);
    EXPECT_EQ(MacsBlock::rows(many).size(), 20u); // no limit of its own
}

} // namespace
} // namespace ulmar
