/*
 * Checks SessionRows, which turns live sessions into panel rows: the order and limit of rows with
 * a count line for the rest, the detail text under each row, its mark and colours by state, and
 * when a row offers an open button. Tests that need settings use BlockFixture's state and
 * settings; the others call the static functions directly on items built by item().
 */
#include "Ulmar_Kovel/Panel/ClosedPanel.h"
#include "Ulmar_Kovel/Panel/SessionRows.h"

#include "Blocks/BlockFixture.h"

namespace ulmar {
namespace {

// A fixed instant that all ages are measured from.
const Date now{1'800'000'000};
using State = LiveProgress::State;

// An item whose state began `ago` seconds before now, titled from its id.
LiveProgress::Item item(std::string id, State state, double ago, std::string kind = "claude") {
    LiveProgress::Item i;
    i.id = std::move(id);
    i.title = "Title " + i.id;
    i.state = state;
    i.since = now - ago;
    i.kind = std::move(kind);
    return i;
}

using SessionRowsTest = BlockFixture;

TEST_F(SessionRowsTest, FiveRowsInStateOrderThenMore) {
    state.now = now;
    state.sessions = {item("d1", State::done, 60),    item("w1", State::working, 10),
                      item("a1", State::waiting, 30), item("w2", State::working, 20),
                      item("d2", State::done, 120),   item("a2", State::waiting, 90),
                      item("w3", State::working, 5)};
    // Five rows at most. Waiting sessions come first, the longest waiting first (a2 at 90 s before
    // a1 at 30 s), then working ones, newest first (w3 5 s, w1 10 s, w2 20 s). The two done
    // sessions fall past the fifth row and are counted: 7 − 5 = 2.
    auto content = SessionRows::content(state, settings);
    std::vector<std::string> ids;
    for (const auto& row : content.rows)
        ids.push_back(row.item.id);
    // Longest waiting first, then the newest working ones.
    EXPECT_EQ(ids, (std::vector<std::string>{"a2", "a1", "w3", "w1", "w2"}));
    EXPECT_EQ(content.more, "ещё 2");

    // Keeps the first five items (d1, w1, a1, w2, d2), which fill the rows exactly, so there is no
    // count line.
    state.sessions.resize(5);
    content = SessionRows::content(state, settings);
    EXPECT_EQ(content.rows.size(), 5u);
    EXPECT_FALSE(content.more);

    state.sessions.clear();
    content = SessionRows::content(state, settings);
    EXPECT_TRUE(content.rows.empty());
    EXPECT_FALSE(content.more);
}

TEST(SessionRows, DetailTexts) {
    auto withSteps = [](LiveProgress::Item i, std::optional<std::int64_t> step,
                        std::optional<std::int64_t> steps, std::optional<std::string> text) {
        i.step = step;
        i.steps = steps;
        i.text = std::move(text);
        return i;
    };
    struct Case {
        LiveProgress::Item item;
        std::string detail;
    } cases[] = {
        {item("a", State::waiting, 59), "ждёт 0 мин"},
        {item("b", State::waiting, 61), "ждёт 1 мин"},
        {item("c", State::waiting, -120), "ждёт 0 мин"},
        {withSteps(item("d", State::waiting, 125), {}, {}, "нужен ответ"),
         "ждёт 2 мин · \u2068нужен ответ\u2069"},
        {withSteps(item("e", State::working, 5), 3, 7, "тесты"), "шаг 3 из 7 · \u2068тесты\u2069"},
        {withSteps(item("f", State::working, 5), 3, 7, ""), "шаг 3 из 7"},
        {withSteps(item("g", State::working, 5), 3, {}, "тесты"), "за работой"},
        {withSteps(item("h", State::working, 5), {}, 7, {}), "за работой"},
        {withSteps(item("i", State::done, 720), {}, {}, "итог"), "готово 12 мин назад"},
    };
    // Waiting age is in whole minutes rounded down, and a negative age counts as 0; a text is
    // added inside isolate marks. "шаг x из y" needs both step and steps, and an empty text is
    // left off; if either is missing the row falls back to "за работой". A done item 720 s old
    // reads 12 minutes.
    for (const auto& c : cases)
        EXPECT_EQ(SessionRows::detail(c.item, now), c.detail) << c.item.id;
}

TEST_F(SessionRowsTest, MarksAndColours) {
    state.now = now;
    auto accent = ClosedPanel::accent(settings);
    // Waiting rows use the accent for the dot and title, working rows have no mark and a white
    // title, and done rows get a check in the good colour with a secondary title.
    auto waiting = SessionRows::row(item("a", State::waiting, 1), state, accent);
    EXPECT_EQ(waiting.mark, SessionRows::Mark::dot);
    EXPECT_EQ(waiting.markColour, accent);
    EXPECT_EQ(waiting.titleColour, accent);
    auto working = SessionRows::row(item("b", State::working, 1), state, accent);
    EXPECT_EQ(working.mark, SessionRows::Mark::none);
    EXPECT_EQ(working.titleColour, RevurPalette::white);
    auto done = SessionRows::row(item("c", State::done, 1), state, accent);
    EXPECT_EQ(done.mark, SessionRows::Mark::check);
    EXPECT_EQ(done.markColour, RevurPalette::good);
    EXPECT_EQ(done.titleColour, RevurPalette::secondary);
}

TEST_F(SessionRowsTest, HerdrOpenButtonOnlyWithTheCompanion) {
    state.now = now;
    auto accent = ClosedPanel::accent(settings);
    struct Case {
        std::string kind;
        bool installed;
        std::optional<std::string> tooltip;
    } cases[] = {
        {"herdr", false, std::nullopt},
        {"herdr", true, "Открыть терминал этого агента в Ulmar Vesko"},
        {"claude", false, "Перейти к программе, в которой идёт эта сессия"},
        {"claude", true, "Перейти к программе, в которой идёт эта сессия"},
    };
    // A "herdr" row has an open tooltip only when veskoInstalled is set; the other kind always has
    // one.
    for (const auto& c : cases) {
        state.veskoInstalled = c.installed;
        auto row = SessionRows::row(item("a", State::working, 1, c.kind), state, accent);
        EXPECT_EQ(row.openTooltip, c.tooltip) << c.kind << c.installed;
    }
}

} // namespace
} // namespace ulmar
