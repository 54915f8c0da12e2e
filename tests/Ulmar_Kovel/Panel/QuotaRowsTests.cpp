/*
 * Tests how quota readings become panel rows. The cases cover the read age, the width of a quota
 * bar, the whole content of the quota block, single cells with their colours, reset and forecast
 * texts, the sparkline and the folding of scoped windows. The fixture reads times in a UTC
 * calendar with the ru_RU locale and enables the quota block for the "claude" provider with a low
 * mark of 20 percent. It also keeps moreOf, the set of providers whose scoped windows are
 * unfolded, which QuotaRows::toggle flips.
 */
#include "Ulmar_Kovel/Panel/MomentText.h"
#include "Ulmar_Kovel/Panel/QuotaRows.h"

#include "Blocks/BlockFixture.h"

namespace ulmar {
namespace {

const Date now{1'800'000'000};
using Kind = AIQuota::Window::Kind;

AIQuota::Window window(Kind kind, std::int64_t remaining, std::optional<std::string> scope = {},
                       std::optional<Date> resets = {}) {
    return AIQuota::Window(kind, std::move(scope), remaining, resets);
}

// readAt is set readAgo seconds before now, a minute by default.
AIQuota::Provider provider(std::vector<AIQuota::Window> windows, double readAgo = 60) {
    AIQuota::Provider p;
    p.id = "claude";
    p.windows = std::move(windows);
    p.readAt = now - readAgo;
    return p;
}

class QuotaRowsTest : public BlockFixture {
protected:
    platform::Calendar calendar{"UTC"};
    QuotaRows::Moments moments{calendar, "ru_RU"};
    std::set<std::string> moreOf;

    void SetUp() override {
        settings.setBlocks({RevurBlock::quota});
        settings.setProviders({"claude"});
        settings.setLowPercent(20);
        state.now = now;
    }
    QuotaRows::Content content() { return QuotaRows::content(state, settings, moreOf, moments); }
};

TEST(QuotaRows, ReadAge) {
    struct Case {
        std::optional<double> ago;
        std::string text;
    } cases[] = {
        {std::nullopt, "не прочитано"}, {30, "только что"},
        {-600, "только что"},           {60, "1 мин назад"},
        {89 * 60, "89 мин назад"},      {90 * 60, "1 ч назад"},
        {150 * 60, "2 ч назад"},
    };
    // Under a minute, or a read time in the future, reads as just now. Minutes run up to 89, and
    // from 90 minutes whole hours are shown, rounded down, so 150 min give 2 h.
    for (const auto& c : cases) {
        std::optional<Date> readAt;
        if (c.ago) readAt = now - *c.ago;
        EXPECT_EQ(QuotaRows::readAge(readAt, now), c.text) << c.ago.value_or(-1);
    }
}

TEST(QuotaRows, BarWidthHasAMinimum) {
    // The bar is width × percent / 100 but never under 3. So 12% of 200 is 24, while 1% would give
    // 2 and 0% would give 0, and both are raised to 3.
    EXPECT_DOUBLE_EQ(QuotaRows::barWidth(200, 12), 24);
    EXPECT_DOUBLE_EQ(QuotaRows::barWidth(200, 0), 3);
    EXPECT_DOUBLE_EQ(QuotaRows::barWidth(200, 1), 3);
    EXPECT_DOUBLE_EQ(QuotaRows::barWidth(200, 100), 200);
}

TEST_F(QuotaRowsTest, NothingShownYet) {
    auto c = content();
    EXPECT_EQ(c.empty, "Остатки ещё не прочитаны.");
    EXPECT_EQ(c.buttonText, "Обновить");
    EXPECT_TRUE(c.buttonEnabled);
    // While a refresh runs, the empty text and the button text change and the button is disabled.
    state.refreshing = true;
    c = content();
    EXPECT_EQ(c.empty, "Читаю остатки…");
    EXPECT_EQ(c.buttonText, "Читаю…");
    EXPECT_FALSE(c.buttonEnabled);

    state.quota.providers = {provider({window(Kind::week, 50)})};
    EXPECT_FALSE(content().empty);
    // Turning the provider off in settings brings back the empty state, even though readings
    // remain.
    settings.setProviders({});
    EXPECT_TRUE(content().empty);
}

TEST_F(QuotaRowsTest, CellStates) {
    auto resets = now + 3600;
    struct Case {
        AIQuota::Window window;
        double readAgo;
        std::string value;
        std::optional<std::int64_t> fill;
        RevurPalette::Colour bar;
        std::optional<std::string> reset;
    } cases[] = {
        {window(Kind::fiveHour, 12), 60, "12% за 5 ч", 12, RevurPalette::warning, std::nullopt},
        {window(Kind::fiveHour, 0), 60, "0% за 5 ч", 0, RevurPalette::warning, std::nullopt},
        {window(Kind::fiveHour, 20), 60, "20% за 5 ч", 20, RevurPalette::good, std::nullopt},
        {window(Kind::week, 80, {}, resets), 60, "80% за неделю", 80, RevurPalette::good,
         "сброс \u2068" + momentText(resets, now, calendar, "ru_RU") + "\u2069"},
        // The week reset between the reading and now.
        {window(Kind::week, 10, {}, now - 60), 600, "Неделя: был сброс", std::nullopt,
         RevurPalette::good, "цифра устарела"},
    };
    // Below the low mark of 20 the bar takes the warning colour, and 20 itself counts as good. A
    // read 600 s old with a week reset 60 s ago predates the reset, so no fill is shown and the
    // reset line calls the figure stale. None of these cells has history, so none forecasts.
    for (const auto& c : cases) {
        auto p = provider({c.window}, c.readAgo);
        auto cell = QuotaRows::cell(p, c.window, state, 20, moments);
        EXPECT_EQ(cell.value, c.value);
        EXPECT_EQ(cell.fill, c.fill) << c.value;
        if (c.fill) {
            EXPECT_EQ(cell.barColour, c.bar) << c.value;
        }
        EXPECT_EQ(cell.reset, c.reset) << c.value;
        EXPECT_FALSE(cell.forecast) << c.value;
    }

    // A provider that was never read has no readAt, so its cell shows no data in the secondary
    // colour and has no bar.
    AIQuota::Provider never;
    never.id = "claude";
    auto w = window(Kind::fiveHour, 50);
    auto cell = QuotaRows::cell(never, w, state, 20, moments);
    EXPECT_EQ(cell.value, "5 ч: нет данных");
    EXPECT_EQ(cell.valueColour, RevurPalette::secondary);
    EXPECT_FALSE(cell.fill);
}

TEST_F(QuotaRowsTest, ForecastWhenTheQuotaRunsOutBeforeTheReset) {
    auto resets = now + 4 * 3600;
    auto w = window(Kind::fiveHour, 40, {}, resets);
    // History keys are provider, kind and scope joined by bars. The share fell from 60 to 40 over
    // 1740 s, and at that rate 40 lasts 3480 s from the last reading at now - 60, which gives now
    // + 3420. That is before the reset at now + 14400, so a forecast is shown.
    state.history = {{"claude|fiveHour|", now - 1800, 60, resets},
                     {"claude|fiveHour|", now - 60, 40, resets}};
    auto cell = QuotaRows::cell(provider({w}), w, state, 20, moments);
    ASSERT_TRUE(cell.forecast);
    EXPECT_EQ(*cell.forecast,
              "≈ хватит до \u2068" + momentText(now + 3420, now, calendar, "ru_RU") + "\u2069");
}

TEST_F(QuotaRowsTest, ReadLineWarnsAfterAFailedRead) {
    auto p = provider({window(Kind::week, 50)}, 30);
    state.quota.providers = {p};
    auto line = content().sections.at(0).read;
    EXPECT_FALSE(line.warning);
    EXPECT_EQ(line.age, "только что");
    EXPECT_EQ(line.tooltip, "Когда прочитаны эти цифры");

    // A failed read marks the read line as a warning and puts the error in its tooltip, while the
    // last numbers stay in the cells.
    state.quota.providers[0].error = "timeout";
    line = content().sections.at(0).read;
    EXPECT_TRUE(line.warning);
    EXPECT_EQ(line.tooltip, "Последнее чтение не удалось: timeout");
    EXPECT_EQ(content().sections.at(0).cells.at(0).fill, 50); // the last numbers stay
}

TEST_F(QuotaRowsTest, SparklineFromFourPoints) {
    state.quota.providers = {provider({window(Kind::fiveHour, 50), window(Kind::week, 70)})};
    // Three week readings give no sparkline, and the fourth makes one of four points.
    for (int i = 0; i < 3; ++i)
        state.history.push_back({"claude|week|", now - 3600.0 * (4 - i), 90 - i, std::nullopt});
    EXPECT_TRUE(content().sections.at(0).spark.empty());
    state.history.push_back({"claude|week|", now - 60, 70, std::nullopt});
    EXPECT_EQ(content().sections.at(0).spark.size(), 4u);
}

TEST_F(QuotaRowsTest, ScopedWindowsFoldUnderTheToggle) {
    // The unscoped windows become the two main cells, and the three scoped windows fold into a
    // toggle that counts their two scopes.
    state.quota.providers = {provider({
        window(Kind::fiveHour, 50),
        window(Kind::week, 70),
        window(Kind::week, 30, "sonnet"),
        window(Kind::week, 40, "opus"),
        window(Kind::fiveHour, 60, "opus"),
    })};
    auto section = content().sections.at(0);
    EXPECT_EQ(section.cells.size(), 2u);
    EXPECT_EQ(section.toggle, "Отдельные лимиты: 2");
    EXPECT_FALSE(section.unfolded);
    EXPECT_TRUE(section.scopes.empty());

    QuotaRows::toggle(moreOf, "claude");
    section = content().sections.at(0);
    EXPECT_TRUE(section.unfolded);
    // opus comes before sonnet although sonnet is listed first. Within a scope the five-hour cell
    // comes before the week cell, although the week window is listed first.
    ASSERT_EQ(section.scopes.size(), 2u);
    EXPECT_EQ(section.scopes[0].scope, "opus");
    ASSERT_EQ(section.scopes[0].cells.size(), 2u);
    EXPECT_EQ(section.scopes[0].cells[0].value, "60% за 5 ч");
    EXPECT_EQ(section.scopes[0].cells[1].value, "40% за неделю");
    EXPECT_EQ(section.scopes[1].scope, "sonnet");

    QuotaRows::toggle(moreOf, "claude");
    EXPECT_TRUE(content().sections.at(0).scopes.empty());

    // With only the two unscoped windows left there is no toggle.
    state.quota.providers[0].windows.resize(2);
    EXPECT_FALSE(content().sections.at(0).toggle);
}

TEST(MomentText, WeekdayOnlyOnAnotherDay) {
    platform::Calendar utc("UTC");
    Date noon{1'800'014'400}; // a whole day in UTC
    // On the same day only the time is shown, with the skeleton "jm". A moment on another day adds
    // the weekday with "EEEjm", so its text is longer.
    auto same = momentText(noon + 3600, noon, utc, "en_US");
    auto other = momentText(noon + 86400, noon, utc, "en_US");
    EXPECT_EQ(same, utc.formatted((noon + 3600).secondsSince1970, "jm", "en_US"));
    EXPECT_EQ(other, utc.formatted((noon + 86400).secondsSince1970, "EEEjm", "en_US"));
    EXPECT_NE(same.find(':'), std::string::npos);
    EXPECT_GT(other.size(), same.size());
}

} // namespace
} // namespace ulmar
