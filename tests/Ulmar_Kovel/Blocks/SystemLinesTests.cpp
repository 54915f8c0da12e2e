/*
 * Checks how SystemLines turns microphone, finished timer, Caps Lock, camera and keyboard layout
 * state into lines, each with an icon, text, tint and buttons. Every case that expects content
 * from hasContent also expects a line from lines, and the empty state gets neither.
 */
#include "Ulmar_Kovel/Blocks/SystemLines.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

using Action = SystemLines::Action;

AudioDevice mic(std::uint32_t id) {
    return {id, "Mic " + std::to_string(id), false, true, 0};
}

// Collects the button actions in order, so a case can compare them as one vector.
std::vector<Action> actions(const SystemLines::Line& line) {
    std::vector<Action> result;
    for (const auto& button : line.buttons)
        result.push_back(button.action);
    return result;
}

// Only the first case reads as muted, where both in-use mics are muted; the order of ids in muted
// does not matter. In the second case mic 2 cannot be muted, so the line reads live and offers
// mute. With no mutable mic there is no button. Only the first user is named, inside directional
// isolates.
TEST(SystemLines, MicrophoneForms) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> inUse, mutableIDs, muted;
        std::vector<std::string> users;
        const char* icon;
        const char* text;
        std::vector<Action> buttons;
    } cases[] = {
        {"both muted",
         {1, 2},
         {1, 2},
         {2, 1},
         {},
         "mic.slash.fill",
         "Микрофон выключен",
         {Action::unmute}},
        {"one of two mutable",
         {1, 2},
         {1},
         {1},
         {},
         "mic.fill",
         "Микрофон включён",
         {Action::mute}},
        {"none mutable", {1}, {}, {}, {}, "mic.fill", "Микрофон включён", {}},
        {"live with users",
         {1},
         {1},
         {},
         {"Zoom", "Safari"},
         "mic.fill",
         "Микрофон включён: \u2068Zoom\u2069",
         {Action::mute}},
    };
    for (const auto& c : cases) {
        RevurState state;
        for (auto id : c.inUse)
            state.capture.microphones.push_back(mic(id));
        state.capture.mutableIDs = c.mutableIDs;
        state.capture.muted = c.muted;
        state.capture.users = c.users;
        EXPECT_TRUE(SystemLines::hasContent(state)) << c.name;
        auto lines = SystemLines::lines(state);
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_EQ(lines[0].icon, c.icon) << c.name;
        EXPECT_EQ(lines[0].text, c.text) << c.name;
        EXPECT_EQ(actions(lines[0]), c.buttons) << c.name;
    }
}

// Every finished timer gets an amber timer line and a dismiss button. Only a finished focus timer
// also offers starting a rest, and a finished rest leaves the minutes out of its text.
TEST(SystemLines, FinishedTimers) {
    struct Case {
        RevurTimer::Kind kind;
        std::int64_t minutes;
        const char* text;
        std::vector<Action> buttons;
    } cases[] = {
        {RevurTimer::Kind::focus,
         25,
         "Таймер закончился: 25 мин",
         {Action::startRest, Action::dismissTimer}},
        {RevurTimer::Kind::plain, 25, "Таймер закончился: 25 мин", {Action::dismissTimer}},
        {RevurTimer::Kind::rest, 5, "Перерыв закончился", {Action::dismissTimer}},
    };
    for (const auto& c : cases) {
        RevurState state;
        state.timerDone = RevurTimer(c.kind, c.minutes, Date{1000});
        EXPECT_TRUE(SystemLines::hasContent(state));
        auto lines = SystemLines::lines(state);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].icon, "timer");
        EXPECT_EQ(lines[0].tint, Tint::amber);
        EXPECT_EQ(lines[0].text, c.text);
        EXPECT_EQ(actions(lines[0]), c.buttons);
    }
}

// A layout whose second field is true gives no content on its own. With camera, Caps Lock and a
// non-Latin layout together, the lines come in that order. The camera line is green, and the
// layout line carries a switch-to-Latin button.
TEST(SystemLines, CapsCameraAndLayout) {
    RevurState state;
    EXPECT_FALSE(SystemLines::hasContent(state));
    state.layout = RevurSystem::Layout{"US", true};
    EXPECT_FALSE(SystemLines::hasContent(state)); // a Latin layout is no reason
    EXPECT_TRUE(SystemLines::lines(state).empty());

    state.caps = true;
    EXPECT_TRUE(SystemLines::hasContent(state));
    auto lines = SystemLines::lines(state);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Включён Caps Lock");

    state.layout = RevurSystem::Layout{"Русская", false};
    state.capture.camera = true;
    lines = SystemLines::lines(state);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "Камера включена");
    EXPECT_EQ(lines[0].tint, Tint::green);
    EXPECT_EQ(lines[1].icon, "capslock.fill");
    EXPECT_EQ(lines[2].text, "Раскладка: \u2068Русская\u2069");
    EXPECT_EQ(actions(lines[2]), std::vector{Action::switchToLatin});
}

} // namespace
} // namespace ulmar
