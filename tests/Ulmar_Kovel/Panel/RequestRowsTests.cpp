/*
 * Checks the functions that turn pending permission asks into panel rows: how many rows fit and
 * the count line for the rest, which title an ask gets, its caption with age and tool, the
 * optional lines that change a row's child count, the session item a row opens, and how box text
 * makes control and direction characters visible. Each test builds a RevurState or PermissionAsk
 * by hand from the two helpers and calls AsksBlock's static functions directly, so no order of
 * calls is needed.
 */
#include "Ulmar_Kovel/Panel/RequestRows.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

// A fixed instant that all ages are measured from, so captions never depend on the real clock.
const Date now{1'800'000'000};

// The ask is made `ago` seconds before now. Its session id is derived from its id ("1" gives
// "s-1"), so a test can pair it with a live session, and the folder's last name "app" is the
// fallback title.
PermissionAsk ask(std::string id, double ago = 0) {
    PermissionAsk a;
    a.id = std::move(id);
    a.session = "s-" + a.id;
    a.folder = "/home/u/Projects/app";
    a.tool = "Bash";
    a.text = "rm -rf build";
    a.at = now - ago;
    return a;
}

LiveProgress::Item session(std::string id, std::string title, std::string kind) {
    LiveProgress::Item item;
    item.id = std::move(id);
    item.title = std::move(title);
    item.kind = std::move(kind);
    return item;
}

TEST(AsksBlock, RowsAndCountLine) {
    struct Case {
        std::size_t asks;
        std::size_t rows;
        std::optional<std::string> more;
    } cases[] = {
        {0, 0, std::nullopt},      {1, 1, std::nullopt},       {2, 2, std::nullopt},
        {3, 2, "ещё запросов: 1"}, {10, 2, "ещё запросов: 8"},
    };
    // At most two rows are shown and the count line holds the rest: 10 asks give 2 rows and 10 − 2
    // = 8 in the line. There is no line when everything fits, and rows keep the asks' order.
    for (const auto& c : cases) {
        RevurState state;
        state.now = now;
        for (std::size_t i = 0; i < c.asks; ++i)
            state.asks.push_back(ask(std::to_string(i)));
        auto content = AsksBlock::content(state);
        ASSERT_EQ(content.rows.size(), c.rows) << c.asks;
        EXPECT_EQ(content.more, c.more) << c.asks;
        for (std::size_t i = 0; i < c.rows; ++i)
            EXPECT_EQ(content.rows[i].id, std::to_string(i));
    }
}

TEST(AsksBlock, TitleFromLiveSessionOfAnyKindElseFolder) {
    RevurState state;
    auto a = ask("1");
    // With no live session the title falls back to the folder's last name.
    EXPECT_EQ(AsksBlock::askTitle(state, a), "app");
    // The session is matched by id whatever its kind; the first one, with another id, is passed
    // over.
    state.sessions = {session("other", "Other", "claude"), session(a.session, "Агент", "herdr")};
    EXPECT_EQ(AsksBlock::askTitle(state, a), "Агент");

    state.sessions.clear();
    // A trailing slash is ignored, the root stays "/" and an empty folder gives an empty title.
    for (auto [folder, title] : {std::pair{"/home/u/app/", "app"}, {"/", "/"}, {"", ""}}) {
        a.folder = folder;
        EXPECT_EQ(AsksBlock::askTitle(state, a), title) << folder;
    }
}

TEST(AsksBlock, CaptionAgeAndFragment) {
    struct Case {
        double ago;
        std::optional<std::string> agent;
        std::string caption;
    } cases[] = {
        {59, std::nullopt, "просит разрешения 0 мин · \u2068Bash\u2069"},
        {61, std::nullopt, "просит разрешения 1 мин · \u2068Bash\u2069"},
        {-300, std::nullopt, "просит разрешения 0 мин · \u2068Bash\u2069"},
        {3600, "Explore", "просит разрешения 60 мин · \u2068Bash · Explore\u2069"},
    };
    // Age is in whole minutes rounded down (59 s → 0, 61 s → 1, 3600 s → 60), and an ask in the
    // future counts as 0. Tool and agent are joined by " · " inside the isolate marks U+2068 and
    // U+2069.
    for (const auto& c : cases) {
        auto a = ask("1", c.ago);
        a.agent = c.agent;
        EXPECT_EQ(AsksBlock::caption(a, now), c.caption) << c.ago;
    }
}

TEST(AsksBlock, OptionalLinesAndChildCount) {
    RevurState state;
    state.now = now;
    auto plain = ask("1");
    auto row = AsksBlock::row(state, plain);
    // A plain row has three children; the cut line and the note add one each, giving 5.
    EXPECT_EQ(row.childCount(), 3u);
    EXPECT_FALSE(row.cutLine);
    EXPECT_FALSE(row.note);

    auto full = ask("2");
    full.cut = true;
    full.note = "Удаляет сборку";
    row = AsksBlock::row(state, full);
    EXPECT_EQ(row.childCount(), 5u);
    EXPECT_EQ(row.cutLine, "Запрос длиннее, чем помещается здесь: целиком он в Claude Code.");
    EXPECT_EQ(row.note, "Пояснение Claude: \u2068Удаляет сборку\u2069");
}

TEST(AsksBlock, OpenItemIsTheWaitingClaudeSession) {
    RevurState state;
    state.now = now;
    auto a = ask("1", 120);
    auto item = AsksBlock::row(state, a).item;
    EXPECT_EQ(item.id, a.session);
    EXPECT_EQ(item.title, "app");
    EXPECT_EQ(item.state, LiveProgress::State::waiting);
    EXPECT_EQ(item.since, a.at);
    EXPECT_EQ(item.kind, "claude");
    EXPECT_FALSE(item.step);
    EXPECT_FALSE(item.steps);
    EXPECT_FALSE(item.text);
}

TEST(AsksBlock, BoxTextShowsWhatWouldActOtherwise) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {"ls -la\n\tcd /tmp", "ls -la\n\tcd /tmp"},
        {"a\r\nb", "a\nb"},
        {"a\rb", "a\u240Db"},
        {std::string("bell\x07 esc\x1b[31m nul") + '\0', "bell\u2407 esc\u241B[31m nul\u2400"},
        {"del\x7f", "del\u2421"},
        {"c1\xC2\x85.", "c1\uFFFD."},
        {"safe \u202Eexe.txt", "safe \uFFFDexe.txt"},
        {"\u2066x\u2069", "\uFFFDx\uFFFD"},
        {"שלום עולם", "שלום עולם"},
        {"emoji \U0001F600 \u200D ok", "emoji \U0001F600 \u200D ok"},
        {"\xE2\x80", "\xE2\x80"},
    };
    // CR LF becomes LF. A lone CR, other C0 controls and DEL become their control pictures, while
    // NEL and bidi overrides or isolates become U+FFFD. Right-to-left text, emoji, the zero-width
    // joiner and a truncated UTF-8 sequence come back unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(AsksBlock::boxText(c.text), c.shown) << c.text;

    // No length limit is applied: all 200000 characters come back whole.
    std::string longText(200000, 'x');
    EXPECT_EQ(AsksBlock::boxText(longText), longText);
}

} // namespace
} // namespace ulmar
