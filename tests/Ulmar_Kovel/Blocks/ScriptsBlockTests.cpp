/*
 * Checks how ScriptsBlock turns RevurState activities into rows, and how QuotaSpark maps quota
 * history points to drawing corners. Activities are placed relative to one fixed moment, so
 * elapsed times come out exact.
 */
#include "Ulmar_Kovel/Blocks/QuotaSpark.h"
#include "Ulmar_Kovel/Blocks/ScriptsBlock.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

const Date now{1'800'000'000};

// startedAgo is subtracted from now, so a negative value puts the start in the future.
RevurActivity activity(std::string id, RevurActivity::State state, double startedAgo,
                       std::optional<std::int64_t> percent = {},
                       std::optional<std::string> detail = {}) {
    RevurActivity a;
    a.id = id;
    a.title = "Task " + id;
    a.state = state;
    a.started = now - startedAgo;
    a.percent = percent;
    a.detail = std::move(detail);
    return a;
}

// The failed activity sits first, so rows.front() being "0" shows that failed entries are dropped
// before the cap of five is applied. The remaining entries keep their order.
TEST(ScriptsBlock, RowsSkipFailedAndStopAtFive) {
    RevurState state;
    state.activities = {activity("f", RevurActivity::State::failed, 1)};
    EXPECT_FALSE(ScriptsBlock::isShown(state));
    for (int i = 0; i < 7; ++i)
        state.activities.push_back(activity(std::to_string(i), RevurActivity::State::running, 10));
    EXPECT_TRUE(ScriptsBlock::isShown(state));
    auto rows = ScriptsBlock::rows(state);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows.front().id, "0");
    EXPECT_EQ(rows.back().id, "4");
}

// Without a percent, the trailing text is whole elapsed minutes: 59 s gives 0, 61 s gives 1, and a
// future start still gives 0. With a percent, the text shows the raw value, even 250, while the
// bar fill is clamped: 50% of 44 is 22, 100% and above stop at 44, and 0% or 1% still fill 3. A
// done activity shows its word and no bar.
TEST(ScriptsBlock, TrailingPart) {
    using S = RevurActivity::State;
    struct Case {
        RevurActivity item;
        std::string trailing;
        std::optional<double> bar;
    } cases[] = {
        {activity("a", S::running, 59), "идёт 0 мин", std::nullopt},
        {activity("b", S::running, 61), "идёт 1 мин", std::nullopt},
        {activity("c", S::running, -30), "идёт 0 мин", std::nullopt},
        {activity("d", S::running, 5, 0), "0%", 3},
        {activity("e", S::running, 5, 1), "1%", 3},
        {activity("f", S::running, 5, 50), "50%", 22},
        {activity("g", S::running, 5, 100), "100%", 44},
        {activity("h", S::running, 5, 250), "250%", 44},
        {activity("i", S::done, 5, 40), "готово", std::nullopt},
    };
    for (const auto& c : cases) {
        RevurState state;
        state.now = now;
        state.activities = {c.item};
        auto row = ScriptsBlock::rows(state).at(0);
        EXPECT_EQ(row.trailing, c.trailing) << c.item.id;
        EXPECT_EQ(row.barFill, c.bar) << c.item.id;
    }
}

TEST(ScriptsBlock, DoneRowAndDetail) {
    RevurState state;
    state.activities = {activity("a", RevurActivity::State::done, 5, 70, "build"),
                        activity("b", RevurActivity::State::running, 5, std::nullopt, "")};
    auto rows = ScriptsBlock::rows(state);
    EXPECT_EQ(rows[0].icon, "checkmark");
    EXPECT_EQ(rows[0].iconTint, Tint::green);
    EXPECT_EQ(rows[0].titleTint, Tint::secondary);
    EXPECT_EQ(rows[0].detail, "build");
    EXPECT_EQ(rows[1].icon, "play.fill");
    EXPECT_EQ(rows[1].titleTint, Tint::primary);
    EXPECT_FALSE(rows[1].detail); // empty detail shows nothing
}

// The expected corners fit a seven-day window spread over width 140 and a height of 12. A point
// 3.5 days ago lands at x 70; remaining 100 maps to y 0, 50 to 6 and 0 to 12; the point eight days
// old is pinned to x 0. A single point yields a single corner.
TEST(QuotaSpark, Corners) {
    auto point = [](double ago, std::int64_t remaining) {
        return AIQuotaHistory::Point{"claude|week", now - ago, remaining, std::nullopt};
    };
    auto corners = QuotaSpark::path(
        {point(8 * 86400, 100), point(7 * 86400, 50), point(3.5 * 86400, 0), point(0, 100)}, now,
        140);
    EXPECT_EQ(corners, (std::vector<QuotaSpark::Point>{{0, 0}, {0, 6}, {70, 12}, {140, 0}}));
    EXPECT_EQ(QuotaSpark::path({point(0, 50)}, now, 140).size(), 1u);
}

} // namespace
} // namespace ulmar
