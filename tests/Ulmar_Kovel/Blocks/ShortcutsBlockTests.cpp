/*
 * Covers the ShortcutsBlock buttons and result note, NoteBlock clipping, and the TimerMenu label
 * and menu entries. The fixture supplies a state and settings that each test changes step by step,
 * so later expectations depend on the assignments made before them.
 */
#include "Ulmar_Kovel/Blocks/ShortcutsBlock.h"
#include "Ulmar_Kovel/Blocks/TimerMenu.h"

#include "Blocks/BlockFixture.h"

namespace ulmar {
namespace {

using ShortcutsBlockTest = BlockFixture;

// Naming one shortcut in shortcutRunning disables all five buttons and turns mayRun false. Only
// the named button swaps its icon for an hourglass.
TEST_F(ShortcutsBlockTest, RunningShortcutDisablesEveryButton) {
    settings.setShortcuts({"One", "Two", "Three", "Four", "Five"});
    auto idle = ShortcutsBlock::content(state, settings);
    ASSERT_EQ(idle.buttons.size(), 5u);
    EXPECT_TRUE(ShortcutsBlock::mayRun(state));
    for (const auto& button : idle.buttons) {
        EXPECT_TRUE(button.enabled);
        EXPECT_EQ(button.icon, "square.stack.3d.up");
    }
    EXPECT_FALSE(idle.note);

    state.shortcutRunning = "Two";
    auto running = ShortcutsBlock::content(state, settings);
    EXPECT_FALSE(ShortcutsBlock::mayRun(state));
    for (const auto& button : running.buttons) {
        EXPECT_FALSE(button.enabled);
        EXPECT_EQ(button.icon, button.name == "Two" ? "hourglass" : "square.stack.3d.up");
    }
}

TEST_F(ShortcutsBlockTest, ResultLine) {
    // The second field of RevurNote marks a failure: false keeps the secondary tint, true turns
    // the note amber. The text is shown as given.
    state.shortcutNote = RevurNote{"Готово: \u2068One\u2069", false, Date{10}};
    auto good = ShortcutsBlock::content(state, settings);
    EXPECT_EQ(good.note, "Готово: \u2068One\u2069");
    EXPECT_EQ(good.noteTint, Tint::secondary);
    state.shortcutNote = RevurNote{"Команда не выполнилась", true, Date{10}};
    EXPECT_EQ(ShortcutsBlock::content(state, settings).noteTint, Tint::amber);
}

// The pasted text holds 4100 characters, each family sequence made of several code points.
// Matching the 4000-character expected string requires clipped to count each joined sequence as
// one character, not by code points or bytes.
TEST(NoteBlock, KeepsTheFirst4000Characters) {
    std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467"; // one character
    std::string pasted;
    for (int i = 0; i < 4100; ++i)
        pasted += i % 2 ? "a" : family;
    std::string kept = NoteBlock::clipped(pasted);
    std::string expected;
    for (int i = 0; i < 4000; ++i)
        expected += i % 2 ? "a" : family;
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(NoteBlock::clipped("short"), "short");
}

// At 24.5 minutes into a 25-minute timer the label reads 1 min, so the remaining 30 s round up.
// Past the end it reads 0 min rather than a negative value.
TEST(TimerMenu, LabelFollowsTheModelsMoment) {
    RevurState state;
    state.now = Date{36000};
    EXPECT_EQ(TimerMenu::label(state), (TimerMenu::Label{std::nullopt, "Таймер", Tint::secondary}));
    state.timer = RevurTimer(RevurTimer::Kind::plain, 25, Date{36000});
    EXPECT_EQ(TimerMenu::label(state), (TimerMenu::Label{"timer", "25 мин", Tint::primary}));
    state.now = Date{36000 + 24 * 60 + 30};
    EXPECT_EQ(TimerMenu::label(state).text, "1 мин");
    state.now = Date{36000 + 26 * 60};
    EXPECT_EQ(TimerMenu::label(state).text, "0 мин");
}

// The idle menu holds four presets, a focus entry, a divider with an empty title and a sound
// toggle whose check mark follows the second argument. A running timer adds a stop entry right
// after the divider, growing the list to nine.
TEST(TimerMenu, Entries) {
    using Kind = TimerMenu::Entry::Kind;
    RevurState state;
    auto idle = TimerMenu::entries(state, true);
    std::vector<std::string> titles;
    for (const auto& entry : idle)
        titles.push_back(entry.title);
    EXPECT_EQ(titles,
              (std::vector<std::string>{"5 минут", "15 минут", "25 минут", "50 минут",
                                        "Помодоро: 25 минут и перерыв 5", "", "Звук в конце"}));
    EXPECT_EQ(idle[4].timerKind, RevurTimer::Kind::focus);
    EXPECT_EQ(idle[4].minutes, 25);
    EXPECT_TRUE(idle.back().checked);

    state.timer = RevurTimer(RevurTimer::Kind::focus, 25, Date{0});
    auto running = TimerMenu::entries(state, false);
    ASSERT_EQ(running.size(), 9u);
    EXPECT_EQ(running[5].kind, Kind::divider);
    EXPECT_EQ(running[6].kind, Kind::stop);
    EXPECT_EQ(running[6].title, "Остановить таймер");
    EXPECT_FALSE(running.back().checked);
}

} // namespace
} // namespace ulmar
