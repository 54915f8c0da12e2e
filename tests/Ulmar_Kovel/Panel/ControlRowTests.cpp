/*
 * Tests the pure helpers behind ControlRow: when the agent menu appears, how agents are grouped
 * into it, which names may go into a command, and the texts, label and entries of the keep-awake
 * control. Most tests call static functions with hand-built values, while the fixture test edits
 * the shared BlockFixture state and settings between cases. The fixed now lets plan end times be
 * written as seconds from it.
 */
#include "Ulmar_Kovel/Panel/ControlRow.h"

#include "Blocks/BlockFixture.h"

namespace ulmar {
namespace {

const Date now{1'800'000'000};
using Mode = KeepAwake::Mode;

// Builds an agent with its second field empty; isTemplate marks entries that agentMenu groups
// under a shared prefix instead of listing alone.
HerdrAgent agent(std::string name, bool isTemplate) {
    return HerdrAgent{std::move(name), std::nullopt, isTemplate};
}

using ControlRowTest = BlockFixture;

// The menu shows only when all three hold: the sessions block is on, the companion talks, and at
// least one agent exists; each case turns off exactly one of them.
TEST_F(ControlRowTest, AgentMenuNeedsSessionsCompanionAndAgents) {
    struct Case {
        bool sessions, talks, agents, shown;
    } cases[] = {
        {true, true, true, true},
        {false, true, true, false},
        {true, false, true, false},
        {true, true, false, false},
    };
    for (const auto& c : cases) {
        // Blocks are replaced wholesale, so the off case leaves no blocks enabled at all.
        settings.setBlocks(c.sessions ? std::set{RevurBlock::sessions} : std::set<RevurBlock>{});
        state.veskoTalks = c.talks;
        state.agents = c.agents ? std::vector{agent("claude", false)} : std::vector<HerdrAgent>{};
        EXPECT_EQ(ControlRow::showsAgentMenu(state, settings), c.shown)
            << c.sessions << c.talks << c.agents;
    }
}

TEST(ControlRow, AgentMenuGrouping) {
    using Entry = ControlRow::AgentEntry;
    // Only templates sharing no prefix: nothing to show.
    EXPECT_TRUE(ControlRow::agentMenu({agent("alpha", true), agent("beta-x", true)}).empty());

    // The first agent has no templates, so it stays a plain entry in input order; the second agent
    // and the two templates sharing its name before the hyphen become one group entry that carries
    // no agent itself.
    auto menu = ControlRow::agentMenu({agent("codex", false), agent("claude", false),
                                       agent("claude-fast", true), agent("claude-deep", true)});
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0], (Entry{"codex", agent("codex", false), {}}));
    EXPECT_EQ(menu[1].title, "claude");
    EXPECT_FALSE(menu[1].agent);
    std::vector<std::string> titles, names;
    for (const auto& item : menu[1].submenu) {
        titles.push_back(item.title);
        names.push_back(item.agent->name);
    }
    // Inside the group the base agent keeps its full name as title and each template is titled
    // with what follows the prefix, in input order.
    EXPECT_EQ(titles, (std::vector<std::string>{"claude", "fast", "deep"}));
    EXPECT_EQ(names, (std::vector<std::string>{"claude", "claude-fast", "claude-deep"}));
}

TEST(ControlRow, NamesThatCannotTravelInACommandAreLeftOut) {
    struct Case {
        std::string name;
        bool usable;
    } cases[] = {
        {"claude", true},    {"claude-fast", true}, {"агент", true},          {"", false},
        {"rm -rf", false},   {"a\tb", false},       {"a\nnewherdr b", false}, {"a\u00A0b", false},
        {"a\u3000b", false}, {"a\u202Eb", false},
    };
    // A name the command check rejects is also dropped from the menu, so the menu size follows
    // usability case by case; letters outside ASCII are allowed, while empty names, spaces and the
    // escaped characters are not.
    for (const auto& c : cases) {
        EXPECT_EQ(ControlRow::isCommandName(c.name), c.usable) << c.name;
        auto menu = ControlRow::agentMenu({agent(c.name, false)});
        EXPECT_EQ(menu.size(), c.usable ? 1u : 0u) << c.name;
    }
    // A bad name does not join a group either.
    auto menu = ControlRow::agentMenu({agent("claude-a", true), agent("claude-b c", true)});
    // With the bad template dropped, one template remains with no base agent or sibling, and a
    // lone template is not listed, as in the first grouping case.
    EXPECT_TRUE(menu.empty());
    // The command is the fixed word followed by the full agent name, hyphen included.
    EXPECT_EQ(ControlRow::newAgentCommand(agent("claude-fast", true)), "newherdr claude-fast");
}

// Timed modes show whole minutes left rounded down but never below one, even when the end has
// passed or is missing (179 s gives 2, 119 s gives 1); queue and VPN modes say whether their
// condition holds, and off ignores holding.
TEST(ControlRow, KeepAwakeText) {
    struct Case {
        Mode mode;
        std::optional<double> left;
        bool holding;
        std::string text;
    } cases[] = {
        {Mode::off, std::nullopt, false, "Не засыпать"},
        {Mode::off, std::nullopt, true, "Не засыпать"},
        {Mode::queue, std::nullopt, true, "пока очередь"},
        {Mode::queue, std::nullopt, false, "очередь пуста"},
        {Mode::vpn, std::nullopt, true, "пока VPN"},
        {Mode::vpn, std::nullopt, false, "VPN нет"},
        {Mode::hour, 3600, true, "ещё 60 мин"},
        {Mode::minutes30, 1800, false, "ещё 30 мин"},
        {Mode::minutes30, 179, true, "ещё 2 мин"},
        {Mode::minutes30, 119, true, "ещё 1 мин"},
        {Mode::minutes30, 0, true, "ещё 1 мин"},
        {Mode::hour, -600, true, "ещё 1 мин"},
        {Mode::hour, std::nullopt, true, "ещё 1 мин"},
    };
    for (const auto& c : cases) {
        KeepAwake::Plan plan;
        plan.mode = c.mode;
        // Leaving until unset tests a timed mode that has no end time.
        if (c.left) plan.until = now + *c.left;
        EXPECT_EQ(ControlRow::keepAwakeText(plan, c.holding, now), c.text)
            << enumText(c.mode) << c.left.value_or(-1);
    }
}

// Holding picks the filled symbol and white; a plan that runs without being held keeps its text
// but switches to the outline symbol and the secondary colour.
TEST(ControlRow, KeepAwakeLabelFollowsHolding) {
    RevurState state;
    state.now = now;
    auto label = ControlRow::keepAwakeLabel(state);
    EXPECT_FALSE(label.symbol);
    EXPECT_EQ(label.colour, RevurPalette::secondary);

    state.awake = KeepAwake::Plan::make(Mode::hour, now);
    state.holding = true;
    label = ControlRow::keepAwakeLabel(state);
    EXPECT_EQ(label.symbol, "cup.and.saucer.fill");
    EXPECT_EQ(label.text, "ещё 60 мин");
    EXPECT_EQ(label.colour, RevurPalette::white);

    state.holding = false; // on battery the plan runs on, unheld
    label = ControlRow::keepAwakeLabel(state);
    EXPECT_EQ(label.symbol, "cup.and.saucer");
    EXPECT_EQ(label.text, "ещё 60 мин");
    EXPECT_EQ(label.colour, RevurPalette::secondary);
}

// An inactive plan offers the four modes; an active one adds a divider and an entry that switches
// back to off.
TEST(ControlRow, KeepAwakeEntries) {
    KeepAwake::Plan off;
    auto entries = ControlRow::keepAwakeEntries(off);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].title, "30 минут");
    EXPECT_EQ(entries[0].mode, Mode::minutes30);
    EXPECT_EQ(entries[1].mode, Mode::hour);
    EXPECT_EQ(entries[2].title, "Пока очередь не пуста");
    EXPECT_EQ(entries[3].title, "Пока подключён VPN");

    entries = ControlRow::keepAwakeEntries(KeepAwake::Plan::make(Mode::vpn, now));
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_TRUE(entries[4].divider);
    EXPECT_EQ(entries[5].title, "Пусть засыпает");
    EXPECT_EQ(entries[5].mode, Mode::off);
}

// Each ampersand is doubled so Qt menus show it literally instead of treating it as a mnemonic
// marker.
TEST(ControlRow, MenuTitlesEscapeAmpersands) {
    EXPECT_EQ(ControlRow::menuTitle("R&D"), "R&&D");
    EXPECT_EQ(ControlRow::menuTitle("&&"), "&&&&");
    EXPECT_EQ(ControlRow::menuTitle("plain"), "plain");
}

} // namespace
} // namespace ulmar
