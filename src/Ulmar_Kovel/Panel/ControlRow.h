#pragma once

// The open panel's control row: the herdr agent menu, the keep-awake menu and its label (the
// timer menu and the settings button need no decisions of their own).

#include "BrennCore/Power/KeepAwake.h"
#include "SessionCore/Herdr/HerdrAgent.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"
#include "Ulmar_Kovel/Panel/RevurPalette.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::ControlRow {

inline constexpr std::string_view agentLabel = "Новый агент";
inline constexpr std::string_view agentTooltip =
    "Запустить агента herdr: откроется его терминал в Ulmar Vesko";
inline constexpr std::string_view keepAwakeTooltip =
    "Не давать Mac уснуть. Экран гаснет и блокируется как обычно; от батареи не действует.";
inline constexpr std::string_view settingsText = "Настройки";

/// A name the companion command can carry: not empty, no white space or control characters
/// (the command's words are split at white space).
bool isCommandName(std::string_view name);

/// The agent menu shows when the sessions block is on, the companion takes commands and agents
/// are known.
bool showsAgentMenu(const RevurState& state, const RevurSettings& settings);

/// One entry of the agent menu: a button that starts `agent`, or a submenu of buttons.
struct AgentEntry {
    std::string title; ///< verbatim; escape it for a menu with `menuTitle`
    std::optional<HerdrAgent> agent;
    std::vector<AgentEntry> submenu;
    bool operator==(const AgentEntry&) const = default;
};

/// The programs, then a submenu per group of templates; agents whose names cannot travel in a
/// command are left out before grouping.
std::vector<AgentEntry> agentMenu(const std::vector<HerdrAgent>& agents);

/// "newherdr " and the agent's name.
std::string newAgentCommand(const HerdrAgent& agent);

/// "Не засыпать", "пока очередь", "очередь пуста", "пока VPN", "VPN нет" or "ещё N мин".
std::string keepAwakeText(const KeepAwake::Plan& plan, bool holding, Date now);

struct KeepAwakeLabel {
    std::optional<std::string> symbol; ///< the cup, only while a plan is on
    std::string text;
    RevurPalette::Colour colour = RevurPalette::secondary; ///< white while held
    bool operator==(const KeepAwakeLabel&) const = default;
};

KeepAwakeLabel keepAwakeLabel(const RevurState& state);

/// One item of the keep-awake menu; `divider` stands alone.
struct KeepAwakeEntry {
    std::string title;
    KeepAwake::Mode mode = KeepAwake::Mode::off;
    bool divider = false;
    bool operator==(const KeepAwakeEntry&) const = default;
};

std::vector<KeepAwakeEntry> keepAwakeEntries(const KeepAwake::Plan& plan);

/// A title for a menu item: "&" doubled, so an outside name never makes a shortcut key.
std::string menuTitle(std::string_view text);

} // namespace ulmar::ControlRow
