/*
 * Tests the SettingsForm functions that decide what the settings window shows. They cover the
 * sections for a set of blocks, companion warnings and status rows, edits to the provider and
 * calendar sets, parsing of the calendar folder and addresses, shortcut rows with their limit of
 * six, the hook row's button, and display choices. The results depend only on the inputs, so most
 * tests walk tables of cases and compare whole results. A last test checks that the panel hotkey
 * choices keep their ids and labels and map to X11 keysyms with modifier masks.
 */
#include "Platform/HotKeys.h"
#include "Ulmar_Kovel/Panel/PanelGestures.h"
#include "Ulmar_Kovel/Settings/SettingsForm.h"
#include "Ulmar_Kovel/Shell/Displays.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

using namespace ulmar;
using namespace ulmar::SettingsForm;
using B = RevurBlock;
using S = Section;

TEST(SettingsForm, SectionsFollowTheBlocksInTheirFixedOrder) {
    struct Case {
        const char* what;
        std::set<B> blocks;
        bool showAll;
        std::vector<S> sections;
    };
    // These six show whatever blocks are chosen; the sections that depend on blocks go between
    // blocks and opening.
    const std::vector<S> always{S::blocks, S::opening, S::look, S::companion, S::phone, S::app};
    // Queue, dev and note add no section, sessions adds the hook section after shelf, and showAll
    // gives all twelve sections even with no blocks.
    const Case cases[] = {
        {"every block off", {}, false, always},
        {"blocks without a section", {B::queue, B::dev, B::note}, false, always},
        {"calendar",
         {B::calendar},
         false,
         {S::blocks, S::calendar, S::opening, S::look, S::companion, S::phone, S::app}},
        {"sessions give the hook",
         {B::sessions, B::quota},
         false,
         {S::blocks, S::quota, S::hook, S::opening, S::look, S::companion, S::phone, S::app}},
        {"everything",
         {B::quota, B::calendar, B::system, B::shortcuts, B::shelf, B::sessions},
         false,
         {S::blocks, S::quota, S::calendar, S::system, S::shortcuts, S::shelf, S::hook, S::opening,
          S::look, S::companion, S::phone, S::app}},
        {"show all",
         {},
         true,
         {S::blocks, S::quota, S::calendar, S::system, S::shortcuts, S::shelf, S::hook, S::opening,
          S::look, S::companion, S::phone, S::app}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sections(c.blocks, c.showAll), c.sections) << c.what;
    // Opening and look have no footer; the hook's names the settings file.
    EXPECT_TRUE(footer(S::opening).empty());
    EXPECT_TRUE(footer(S::look).empty());
    // The hook section's footer must contain the path of the settings file it edits.
    EXPECT_NE(footer(S::hook).find("~/.claude/settings.json"), std::string_view::npos);
    EXPECT_EQ(header(S::hook), "Запросы разрешений Claude Code");
}

TEST(SettingsForm, BlockWarningsFollowTheCompanion) {
    const std::string_view missing = "Нужен Ulmar Vesko: без него этот блок пуст.";
    const std::string_view old = "Установленная Ulmar Vesko этого ещё не умеет: блок пуст.";
    struct Case {
        const char* what;
        Companion companion;
        bool showAll;
        std::set<B> missingBlocks;
        std::set<B> oldBlocks;
    };
    // Companion fields are installed, talks and version. A missing companion warns on five blocks;
    // installed but silent warns only on scripts and macs; answering clears every warning; showAll
    // forces the missing warning even when the companion answers.
    const Case cases[] = {
        {"missing",
         {false, false, ""},
         false,
         {B::queue, B::mac, B::network, B::scripts, B::macs},
         {}},
        {"installed, silent", {true, false, "2.1"}, false, {}, {B::scripts, B::macs}},
        {"installed, answering", {true, true, "3.0"}, false, {}, {}},
        {"show all",
         {true, true, ""},
         true,
         {B::queue, B::mac, B::network, B::scripts, B::macs},
         {}},
    };
    for (const auto& c : cases)
        for (B block : RevurBlocks::allCases) {
            auto warning = blockWarning(block, c.companion, c.showAll);
            std::string_view expected = c.missingBlocks.count(block) ? missing
                                        : c.oldBlocks.count(block)   ? old
                                                                     : "";
            // An absent warning compares as an empty key, so one check covers both whether it
            // exists and what it says.
            EXPECT_EQ(warning ? warning->key : "", expected) << c.what << " " << enumText(block);
            if (warning) {
                EXPECT_EQ(warning->tint, Tint::orange);
            }
        }
}

TEST(SettingsForm, CompanionStatusRow) {
    struct Case {
        Companion companion;
        CompanionStatus status;
        bool notYet;
    };
    // Not installed offers a download on the given host. Installed and answering shows a filled
    // check in green. Installed but silent shows an outline check in the secondary tint and the
    // not-yet line, with the version wrapped in Unicode isolate marks when it is known.
    const Case cases[] = {
        {{false, false, "2.0"},
         {true, {"Скачать на ", "updates.example.com", "", Tint::primary}},
         false},
        {{true, true, "3.0"},
         {false, {"установлен", "", "checkmark.circle.fill", Tint::green}},
         false},
        {{true, false, "2.1"},
         {false, {"установлен, версия ", "\u20682.1\u2069", "checkmark.circle", Tint::secondary}},
         true},
        {{true, false, ""}, {false, {"установлен", "", "checkmark.circle", Tint::secondary}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(companionStatus(c.companion, "updates.example.com"), c.status)
            << c.companion.installed << c.companion.talks << c.companion.version;
        EXPECT_EQ(showsNotYet(c.companion, false), c.notYet);
    }
    // showAll forces the not-yet line even for a companion that answers.
    EXPECT_TRUE(showsNotYet({true, true, ""}, true));

    std::vector<std::string> shown;
    // Heading lines get a "# " prefix, so the expected list shows both groups and the order of
    // their items.
    for (const auto& line : companionLines())
        shown.push_back((line.heading ? "# " : "") + std::string(line.label.key));
    const std::vector<std::string> expected{
        "# Работает и без него:",
        "Сессии ИИ",
        "Остаток ИИ",
        "Разработка",
        "Проверки GitHub",
        "Полка",
        "Календарь",
        "Система",
        "Быстрые команды",
        "Заметка",
        "# Только вместе с Ulmar Vesko:",
        "Очередь задач",
        "Состояние Mac",
        "Сеть и доступ",
        "Свои задачи",
        "Другие Mac",
        "«Открыть» у агентов herdr и у очереди: они открываются в окне Ulmar Vesko",
        "«Путь в терминал Ulmar Vesko» у файла на полке",
    };
    EXPECT_EQ(shown, expected);
}

TEST(SettingsForm, ProvidersAndCalendarsAreSetsStoredSorted) {
    // Only the two ids backed by a command get their own source; any other id, such as "other",
    // falls back to session records.
    EXPECT_EQ(providerSource("claude"), "команда claude /usage");
    EXPECT_EQ(providerSource("agy"), "команда agy /usage");
    EXPECT_EQ(providerSource("codex"), "записи сессий Codex");
    EXPECT_EQ(providerSource("other"), "записи сессий Codex");

    std::set<std::string> all{"agy", "claude", "codex"};
    // Removing all three providers leaves an empty set, and adding one back gives a set with just
    // that one.
    auto none = withProvider(withProvider(withProvider(all, "claude", false), "codex", false),
                             "agy", false);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(withProvider(none, "codex", true), std::set<std::string>{"codex"});

    // Turning a calendar off (false) inserts it, so the set holds the unchecked calendars. Turning
    // it off again changes nothing, and turning it on removes it.
    auto hidden = withCalendar({}, "work", false);
    EXPECT_EQ(withCalendar(hidden, "work", false), std::set<std::string>{"work"});
    EXPECT_TRUE(withCalendar(hidden, "work", true).empty());

    using A = RevurCalendar::Access;
    // The access line shows only when access was refused, or in every case with showAll.
    EXPECT_FALSE(showsAccessLine(A::unknown, false));
    EXPECT_FALSE(showsAccessLine(A::granted, false));
    EXPECT_TRUE(showsAccessLine(A::refused, false));
    EXPECT_TRUE(showsAccessLine(A::granted, true));
}

TEST(SettingsForm, CalendarFolderAndAddressesAsTyped) {
    struct Case {
        const char* typed;
        std::optional<std::string> stored;
    };
    // Blanks around the text are trimmed, blank input stores an empty string, and ~ expands to the
    // given home. Relative paths and ~user forms are rejected with nullopt.
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"/srv/calendars", "/srv/calendars"},
        {"  /srv/cal  ", "/srv/cal"},
        {"~/.calendars", "/home/ana/.calendars"},
        {"~", "/home/ana"},
        {"calendars", std::nullopt},
        {"~other/cal", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(calendarFolderValue(c.typed, "/home/ana"), c.stored) << c.typed;
    // The explicit length keeps the embedded NUL inside the view, and a path containing it is
    // rejected.
    EXPECT_EQ(calendarFolderValue(std::string_view("/a\0b", 4), "/home/ana"), std::nullopt);
    // With an empty home, a tilde path can't expand and is rejected.
    EXPECT_EQ(calendarFolderValue("~/x", ""), std::nullopt);

    // Commas, semicolons and whitespace all separate addresses. Empty pieces are dropped, and a
    // repeated address keeps only its first position.
    EXPECT_EQ(addressList(" ana@example.com, bo@example.org;ana@example.com\tc@x.io "),
              (std::vector<std::string>{"ana@example.com", "bo@example.org", "c@x.io"}));
    EXPECT_TRUE(addressList(" , ; ").empty());
    EXPECT_EQ(addressText({"a@x.io", "b@x.io"}), "a@x.io, b@x.io");
}

TEST(SettingsForm, ShortcutRowsListTheChosenThatAreGoneAndStopAtSix) {
    using R = ShortcutRow;
    EXPECT_TRUE(shortcutRows({}, {}).empty());
    // Each row is name, chosen and enabled. Listed names come first in list order, then chosen
    // names that are no longer listed are appended.
    EXPECT_EQ(
        shortcutRows({"A", "B", "C"}, {"C", "Gone"}),
        (std::vector<R>{
            {"A", false, true}, {"B", false, true}, {"C", true, true}, {"Gone", true, true}}));
    std::vector<std::string> six{"1", "2", "3", "4", "5", "6"};
    // With six chosen, the unchosen "7" is disabled while the chosen names stay enabled. The
    // chosen names "3" to "6" are not listed, so they follow as extra rows, giving seven in all.
    auto rows = shortcutRows({"1", "7", "2"}, six);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0], (R{"1", true, true}));
    EXPECT_EQ(rows[1], (R{"7", false, false})); // not chosen: disabled while six are
    EXPECT_EQ(rows[3], (R{"3", true, true}));

    // Chosen A, C, B; C off keeps the others' order; a seventh is ignored.
    auto chosen = withShortcut(withShortcut(withShortcut({}, "A", true), "C", true), "B", true);
    EXPECT_EQ(chosen, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(withShortcut(chosen, "C", false), (std::vector<std::string>{"A", "B"}));
    // Adding a name to a full list of six returns the list unchanged.
    EXPECT_EQ(withShortcut(six, "7", true), six);
    // Turning a name off removes every copy of it; turning on a name already chosen doesn't add it
    // again.
    EXPECT_EQ(withShortcut({"A", "B", "A"}, "A", false), std::vector<std::string>{"B"});
    EXPECT_EQ(withShortcut({"A"}, "A", true), std::vector<std::string>{"A"});
}

TEST(SettingsForm, HookRowOffersTheButtonThatFitsTheState) {
    using St = PermissionHook::State;
    // Each row holds the status label, the button text and a flag; the flag is true for off and
    // elsewhere and false for on.
    EXPECT_EQ(hookRow(St::off),
              (HookRow{{"Не подключено", "", "", Tint::primary}, "Подключить", true}));
    EXPECT_EQ(
        hookRow(St::on),
        (HookRow{{"Подключено", "", "checkmark.circle.fill", Tint::green}, "Отключить", false}));
    EXPECT_EQ(hookRow(St::elsewhere),
              (HookRow{{"Подключена другая копия Ulmar Kovel", "", warningSymbol, Tint::orange},
                       "Подключить заново",
                       true}));
}

TEST(SettingsForm, OpeningChoices) {
    // The hotkey warning shows when either argument is true.
    EXPECT_FALSE(showsHotkeyWarning(false, false));
    EXPECT_TRUE(showsHotkeyWarning(true, false));
    EXPECT_TRUE(showsHotkeyWarning(false, true));

    std::vector<Display> one{{"17", "Built-in"}};
    std::vector<Display> two{{"17", "Built-in"}, {"0", "DELL U2720Q"}};
    // A single display gives no choices unless showAll is set. Otherwise "auto" comes first and is
    // selected, followed by each display with its id and name.
    EXPECT_TRUE(displayChoices(one, false).empty());
    EXPECT_EQ(displayChoices(one, true).size(), 2u);
    EXPECT_EQ(displayChoices(two, false), (std::vector<Choice>{{"auto", "Автоматически", true},
                                                               {"17", "Built-in", false},
                                                               {"0", "DELL U2720Q", false}}));
}

TEST(PanelHotkeys, TheSettingsChoicesKeepTheirIdsAndTitlesAndMapToX11Keys) {
    using platform::HotKeys;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : PanelGestures::hotkeys)
        rows.emplace_back(row.id, row.label);
    EXPECT_EQ(rows,
              (std::vector<std::pair<std::string, std::string>>{{"none", "Нет"},
                                                                {"ctrlOptN", "⌃⌥ N"},
                                                                {"cmdOptN", "⌥⌘ N"},
                                                                {"ctrlOptSpace", "⌃⌥ Пробел"}}));
    // Maps a choice id through its registration row to an X11 combo; "none" and unknown ids have
    // no row, so they give nullopt.
    auto combo = [](std::string_view id) -> std::optional<HotKeys::Combo> {
        auto row = PanelGestures::hotkeyToRegister(id);
        if (!row) return std::nullopt;
        return HotKeys::fromVirtualKey(row->keyCode, row->modifierMask);
    };
    EXPECT_EQ(combo("none"), std::nullopt);
    EXPECT_EQ(combo("unknown"), std::nullopt);
    EXPECT_EQ(combo("ctrlOptN"), (HotKeys::Combo{XK_n, HotKeys::control | HotKeys::option}));
    EXPECT_EQ(combo("cmdOptN"), (HotKeys::Combo{XK_n, HotKeys::command | HotKeys::option}));
    EXPECT_EQ(combo("ctrlOptSpace"),
              (HotKeys::Combo{XK_space, HotKeys::control | HotKeys::option}));
    // The first label is localized; the third, a written key combination, is not.
    EXPECT_TRUE(PanelGestures::hotkeyLabelLocalized(PanelGestures::hotkeys[0]));
    EXPECT_FALSE(PanelGestures::hotkeyLabelLocalized(PanelGestures::hotkeys[2]));
}
