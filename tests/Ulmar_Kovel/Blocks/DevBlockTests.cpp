/*
 * Tests for the developer block's content: TestFlight watch rows, simulator rows with an overflow
 * count, listening-port rows, and the stop button that needs two presses. The helpers build a
 * watch from an id, a simulator numbered n ("UDID-n", "iPhone n"), and a port numbered n with port
 * 3000 + n, second field 100 + n and program "node", so each expected text follows from n.
 */
#include "Ulmar_Kovel/Blocks/DevBlock.h"

#include <gtest/gtest.h>

namespace ulmar {
namespace {

TestFlightWatch watch(std::string id, TestFlightWatch::State state,
                      std::optional<std::string> version = {},
                      std::optional<std::string> build = {}) {
    TestFlightWatch w;
    w.bundleID = id;
    w.name = id + " app";
    w.state = state;
    w.version = std::move(version);
    w.build = std::move(build);
    return w;
}

SimLedger::Device simulator(int n, bool ai = false, bool inJob = false) {
    SimLedger::Device d;
    d.udid = "UDID-" + std::to_string(n);
    d.name = "iPhone " + std::to_string(n);
    d.ai = ai;
    d.inJob = inJob;
    return d;
}

ListeningPort port(int n, std::string detail = {}, bool localOnly = true) {
    return {3000 + n, 100 + n, "node", std::move(detail), localOnly};
}

// Ready and failed watches make neither rows nor content; a processing watch does, and one port
// alone also counts.
TEST(DevBlock, ReadyAndFailedWatchesAreNoContent) {
    RevurState state;
    state.watches = {watch("a", TestFlightWatch::State::ready),
                     watch("b", TestFlightWatch::State::failed)};
    EXPECT_FALSE(DevBlock::hasContent(state));
    EXPECT_TRUE(DevBlock::content(state).watches.empty());
    state.watches.push_back(watch("c", TestFlightWatch::State::processing));
    EXPECT_TRUE(DevBlock::hasContent(state));
    RevurState ports;
    ports.ports = {port(1)};
    EXPECT_TRUE(DevBlock::hasContent(ports));
}

// The cases show the version shown as "1.2 (7)" when both are set, "(7)" with only a build, and
// nothing with only a version.
TEST(DevBlock, WatchRows) {
    struct Case {
        std::optional<std::string> version, build, shown;
        TestFlightWatch::State state;
        const char* stateText;
    } cases[] = {
        {"1.2", std::nullopt, std::nullopt, TestFlightWatch::State::waiting,
         "TestFlight: ждём загрузку"},
        {std::nullopt, "7", "\u2068(7)\u2069", TestFlightWatch::State::processing,
         "TestFlight: обрабатывается"},
        {"1.2", "7", "\u20681.2 (7)\u2069", TestFlightWatch::State::waiting,
         "TestFlight: ждём загрузку"},
    };
    for (const auto& c : cases) {
        RevurState state;
        state.watches = {watch("a", c.state, c.version, c.build)};
        auto rows = DevBlock::content(state).watches;
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].version, c.shown);
        EXPECT_EQ(rows[0].state, c.stateText);
    }
}

// The cases show at most 4 simulator rows and an "ещё N" line for the rest: 7 simulators give N =
// 3, while exactly 4 give no such line.
TEST(DevBlock, SimulatorRowsAndTheirOverflow) {
    struct Case {
        int count;
        std::size_t rows;
        std::optional<std::string> more;
    } cases[] = {{4, 4, std::nullopt}, {5, 4, "ещё 1"}, {7, 4, "ещё 3"}};
    for (const auto& c : cases) {
        RevurState state;
        for (int i = 0; i < c.count; ++i)
            state.simulators.push_back(simulator(i));
        auto content = DevBlock::content(state);
        EXPECT_EQ(content.simulators.size(), c.rows);
        EXPECT_EQ(content.moreSimulators, c.more);
    }

    RevurState state;
    // The owner text depends on the AI flag and job state: free AI is amberSoft and may be shut
    // down, AI in a job is secondary and may not, and a non-AI simulator is "ваш".
    state.simulators = {simulator(1, true, false), simulator(2, true, true), simulator(3)};
    auto rows = DevBlock::content(state).simulators;
    EXPECT_EQ(rows[0].owner, "симулятор ИИ, вне очереди");
    EXPECT_EQ(rows[0].ownerTint, Tint::amberSoft);
    EXPECT_TRUE(rows[0].mayShutDown);
    EXPECT_EQ(rows[1].owner, "симулятор ИИ, в задаче");
    EXPECT_EQ(rows[1].ownerTint, Tint::secondary);
    EXPECT_FALSE(rows[1].mayShutDown); // held by a job: no button even while hovered
    EXPECT_EQ(rows[2].owner, "симулятор, ваш");
}

TEST(DevBlock, PortRows) {
    RevurState state;
    for (int i = 0; i < 6; ++i)
        state.ports.push_back(port(i));
    // Port 0 is not local-only and carries a detail, unlike the other five.
    state.ports[0] = port(0, "vite dev server", false);
    auto content = DevBlock::content(state);
    // Six ports give five rows and "ещё 1".
    ASSERT_EQ(content.ports.size(), 5u);
    EXPECT_EQ(content.morePorts, "ещё 1");
    EXPECT_EQ(content.ports[0].icon, "network");
    EXPECT_EQ(content.ports[0].iconTint, Tint::amber);
    EXPECT_EQ(content.ports[0].portText, "\u2068:3000\u2069");
    // The detail follows the program after a middle dot; without a detail only the program is
    // shown.
    EXPECT_EQ(content.ports[0].programText, "\u2068node \u00b7 vite dev server\u2069");
    // Local-only ports get this icon and a tooltip; the network icon in amber marks a port open
    // beyond this Mac.
    EXPECT_EQ(content.ports[1].icon, "point.3.connected.trianglepath.dotted");
    EXPECT_EQ(content.ports[1].iconTooltip, "Порт слушает только этот Mac");
    EXPECT_EQ(content.ports[1].programText, "\u2068node\u2069");
}

// Leaving disarms; once armed, every press returns true and the button stays armed.
TEST(DevBlock, StopNeedsTwoPressesWhileThePointerStays) {
    DevBlock::StopButton button;
    EXPECT_EQ(button.title(), "Остановить");
    EXPECT_FALSE(button.press()); // arms only
    EXPECT_EQ(button.title(), "Точно остановить?");
    EXPECT_EQ(button.tint(), Tint::amber);
    button.pointerLeft();
    EXPECT_EQ(button.title(), "Остановить");
    EXPECT_FALSE(button.press());
    EXPECT_TRUE(button.press());
    EXPECT_TRUE(button.armed()); // stays armed after a stop
    EXPECT_TRUE(button.press());
}

} // namespace
} // namespace ulmar
