/*
 * Turns model state into the control row's choices: agent names are checked before the agent menu
 * is grouped, and the keep-awake plan becomes a label (symbol, text, colour) and a list of menu
 * entries. The functions keep no state of their own; the view calls them and passes titles through
 * menuTitle before showing them.
 */
#include "Ulmar_Kovel/Panel/ControlRow.h"

#include "BrennCore/Notices/Numbers.h"
#include "Platform/Text.h"
#include "SessionCore/Herdr/HerdrAgentMenu.h"
#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::ControlRow {

using Mode = KeepAwake::Mode;

bool isCommandName(std::string_view name) {
    if (name.empty()) return false;
    // nextScalar must move i past the scalar it reads, since the loop has no increment of its own.
    // Any white space or control/format scalar rejects the whole name.
    for (std::size_t i = 0; i < name.size();) {
        char32_t scalar = text::nextScalar(name, i);
        if (text::isWhiteSpace(scalar) || text::isControlOrFormat(scalar)) return false;
    }
    return true;
}

bool showsAgentMenu(const RevurState& state, const RevurSettings& settings) {
    return settings.blocks().contains(RevurBlock::sessions) && state.veskoTalks &&
           !state.agents.empty();
}

std::vector<AgentEntry> agentMenu(const std::vector<HerdrAgent>& agents) {
    // Names are filtered before HerdrAgentMenu groups them, so a rejected agent appears neither as
    // a program nor inside any group.
    std::vector<HerdrAgent> usable;
    for (const auto& agent : agents)
        if (isCommandName(agent.name)) usable.push_back(agent);
    HerdrAgentMenu menu(usable);

    std::vector<AgentEntry> entries;
    // Programs come first as direct buttons. Each group then becomes one entry with no agent,
    // whose submenu holds the group's items as buttons.
    for (const auto& program : menu.programs)
        entries.push_back({program.name, program, {}});
    for (const auto& group : menu.groups) {
        AgentEntry submenu{group.name, std::nullopt, {}};
        for (const auto& item : group.items)
            submenu.submenu.push_back({item.title, item.agent, {}});
        entries.push_back(std::move(submenu));
    }
    return entries;
}

std::string newAgentCommand(const HerdrAgent& agent) {
    return "newherdr " + agent.name;
}

std::string keepAwakeText(const KeepAwake::Plan& plan, bool holding, Date now) {
    switch (plan.mode) {
    case Mode::off:
        return std::string(Texts::shown("Не засыпать"));
    case Mode::queue:
        return std::string(Texts::shown(holding ? "пока очередь" : "очередь пуста"));
    case Mode::vpn:
        return std::string(Texts::shown(holding ? "пока VPN" : "VPN нет"));
    case Mode::minutes30:
    case Mode::hour:
        break;
    }
    // Timed modes count down to plan.until. With no end set, the end is now, so the difference is
    // zero.
    Date end = plan.until.value_or(now);
    std::int64_t minutes = Numbers::wholeNumber((end - now) / 60);
    // The difference is divided by 60 and shown as whole minutes. Below 2, including zero or
    // negative, it shows 1. Example: a difference of 600 gives 10 and "ещё 10 мин"; a difference
    // of 30 gives 1.
    return Texts::withNumber("ещё %lld мин", minutes >= 2 ? minutes : 1);
}

KeepAwakeLabel keepAwakeLabel(const RevurState& state) {
    KeepAwakeLabel label;
    // Every mode but off shows the cup, filled while holding.
    if (state.awake.mode != Mode::off)
        label.symbol = state.holding ? "cup.and.saucer.fill" : "cup.and.saucer";
    label.text = keepAwakeText(state.awake, state.holding, state.now);
    label.colour = state.holding ? RevurPalette::white : RevurPalette::secondary;
    return label;
}

std::vector<KeepAwakeEntry> keepAwakeEntries(const KeepAwake::Plan& plan) {
    std::vector<KeepAwakeEntry> entries{
        {std::string(Texts::shown("30 минут")), Mode::minutes30, false},
        {std::string(Texts::shown("1 час")), Mode::hour, false},
        {std::string(Texts::shown("Пока очередь не пуста")), Mode::queue, false},
        {std::string(Texts::shown("Пока подключён VPN")), Mode::vpn, false},
    };
    // Only an active plan offers a way back: a divider entry (empty title, divider set), then an
    // entry that sets the mode to off.
    if (plan.mode != Mode::off) {
        entries.push_back({{}, Mode::off, true});
        entries.push_back({std::string(Texts::shown("Пусть засыпает")), Mode::off, false});
    }
    return entries;
}

std::string menuTitle(std::string_view text) {
    std::string title;
    // Works byte by byte. This is enough because '&' never occurs inside a multi-byte UTF-8
    // sequence. Example: "A&B" becomes "A&&B".
    for (char c : text) {
        if (c == '&') title += '&';
        title += c;
    }
    return title;
}

} // namespace ulmar::ControlRow
