#pragma once

#include "SessionCore/Permissions/PermissionHook.h"
#include "Ulmar_Kovel/Model/RevurBlock.h"
#include "Ulmar_Kovel/Model/RevurCalendar.h"
#include "Ulmar_Kovel/Shell/Displays.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

/// What the settings form shows, as plain values: which sections, rows, texts, symbols and
/// enabled states. Texts are the interface's Russian keys; the widgets localize them.
namespace ulmar::SettingsForm {

enum class Section {
    blocks,
    quota,
    calendar,
    system,
    shortcuts,
    shelf,
    hook,
    opening,
    look,
    companion,
    phone,
    app
};

/// The header shown above a section; empty for the phone row and the program's section, which
/// carry their own.
std::string_view header(Section section);
/// The footer under a section; empty when it has none.
std::string_view footer(Section section);
/// The sections on show, top to bottom.
std::vector<Section> sections(const std::set<RevurBlock>& blocks, bool showAll);

enum class Tint { primary, secondary, orange, green };

/// A line of text with an optional symbol. `key` is localized; `verbatim` follows it as is.
struct Label {
    std::string_view key;
    std::string verbatim;
    std::string_view symbol;
    Tint tint = Tint::primary;
    bool operator==(const Label&) const = default;
};

inline constexpr std::string_view warningSymbol = "exclamationmark.triangle.fill";

/// The companion program's facts as the model publishes them.
struct Companion {
    bool installed = false;
    bool talks = false;
    std::string version;
};

/// The one warning under a block's row, if any.
std::optional<Label> blockWarning(RevurBlock block, const Companion& companion, bool showAll);

/// The companion status row's value: a download link while the program is missing.
struct CompanionStatus {
    bool downloadLink = false;
    Label label;
    bool operator==(const CompanionStatus&) const = default;
};
CompanionStatus companionStatus(const Companion& companion, std::string_view downloadHost);
/// The long text on what an old companion cannot do yet.
bool showsNotYet(const Companion& companion, bool showAll);
inline constexpr std::string_view notYetText =
    "С установленной версией Ulmar Vesko пока не работают: «Свои задачи», «Другие Mac», строка "
    "«кто смотрит экран», готовность сборки TestFlight, «Продолжить» у задачи на паузе, «Новый "
    "агент» и «Путь в терминал Ulmar Vesko»; кнопки с названием его окна просто открывают Ulmar "
    "Vesko. Для этого нужна Ulmar Vesko, которая это умеет: обновите её, когда выйдет новая "
    "версия.";
/// The lines of "what works without the companion", top to bottom.
struct CompanionLine {
    Label label;
    bool heading = false; ///< medium weight, no symbol
    bool operator==(const CompanionLine&) const = default;
};
std::vector<CompanionLine> companionLines();

/// The source line beside a provider's switch.
std::string_view providerSource(std::string_view id);
inline constexpr std::int64_t lowPercents[] = {10, 20, 30, 50};
inline constexpr std::int64_t leadMinutes[] = {5, 10, 15};
/// The key of the lead picker's entries, the number in place of "%lld".
inline constexpr std::string_view leadKey = "%lld мин";

bool showsAccessLine(RevurCalendar::Access access, bool showAll);
/// The iCalendar folder as typed: "" clears it, "~/" stands for the home folder; nothing for
/// a path that is not absolute (the program's working folder means nothing to the user).
std::optional<std::string> calendarFolderValue(std::string_view typed, std::string_view home);
/// The user's addresses typed with commas, spaces or semicolons between them.
std::vector<std::string> addressList(std::string_view typed);
std::string addressText(const std::vector<std::string>& addresses);
/// The calendars setting with one calendar shown or hidden.
std::set<std::string> withCalendar(std::set<std::string> excluded, const std::string& id,
                                   bool shown);
/// The providers setting with one provider on or off.
std::set<std::string> withProvider(std::set<std::string> providers, const std::string& id, bool on);

inline constexpr std::size_t maxShortcuts = 6;
struct ShortcutRow {
    std::string name;
    bool on = false;
    bool enabled = true;
    bool operator==(const ShortcutRow&) const = default;
};
/// The listed Shortcuts, then the chosen ones no longer listed.
std::vector<ShortcutRow> shortcutRows(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& chosen);
/// The chosen list after a switch; an addition beyond six is ignored.
std::vector<std::string> withShortcut(std::vector<std::string> chosen, const std::string& name,
                                      bool on);

/// The hook row: the state shown and the one button that fits it.
struct HookRow {
    Label state;
    std::string_view button;
    bool connects = false; ///< the button connects (else it disconnects)
    bool operator==(const HookRow&) const = default;
};
HookRow hookRow(PermissionHook::State state);
inline constexpr std::string_view hookFailedText =
    "Файл настроек Claude Code не читается как JSON: он оставлен как был.";

bool showsHotkeyWarning(bool taken, bool showAll);

using Display = Displays::Listed;
/// An entry of a picker: its stored value and its title (localized when `localize`).
struct Choice {
    std::string value;
    std::string title;
    bool localize = false;
    bool operator==(const Choice&) const = default;
};
/// The display picker's entries; empty when the picker is absent.
std::vector<Choice> displayChoices(const std::vector<Display>& displays, bool showAll);

} // namespace ulmar::SettingsForm
