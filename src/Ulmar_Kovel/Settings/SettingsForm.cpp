/*
 * Pure decisions behind the settings form: section headers and footers, which sections appear for
 * the enabled blocks, warnings and status labels, the parsing of typed folder and address text,
 * and the updates to the provider, calendar and shortcut selections. No function keeps state. The
 * set and list helpers take their input by value and return a changed copy, which the caller must
 * store. Each label is returned as plain data (text, detail, symbol, tint) for the view to draw.
 */
#include "Ulmar_Kovel/Settings/SettingsForm.h"

#include "Platform/Text.h"

#include <algorithm>

namespace ulmar::SettingsForm {

namespace {

// Inserting an id already present or erasing one that is absent leaves the set unchanged.
std::set<std::string> withMember(std::set<std::string> set, const std::string& id, bool member) {
    if (member)
        set.insert(id);
    else
        set.erase(id);
    return set;
}

bool contains(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

/// The block whose switch shows a section, if it depends on one.
std::optional<RevurBlock> gate(Section section) {
    // Sections with no gate (blocks, opening, look, companion, phone, app) are always listed. The
    // hook section depends on the sessions block, not on a block of its own name.
    switch (section) {
    case Section::quota:
        return RevurBlock::quota;
    case Section::calendar:
        return RevurBlock::calendar;
    case Section::system:
        return RevurBlock::system;
    case Section::shortcuts:
        return RevurBlock::shortcuts;
    case Section::shelf:
        return RevurBlock::shelf;
    case Section::hook:
        return RevurBlock::sessions;
    default:
        return std::nullopt;
    }
}

// This order is the order in which sections() returns them.
constexpr Section allSections[] = {Section::blocks,    Section::quota,     Section::calendar,
                                   Section::system,    Section::shortcuts, Section::shelf,
                                   Section::hook,      Section::opening,   Section::look,
                                   Section::companion, Section::phone,     Section::app};

} // namespace

std::string_view header(Section section) {
    switch (section) {
    case Section::blocks:
        return "Что показывать";
    case Section::quota:
        return "Остаток ИИ";
    case Section::calendar:
        return "Календарь";
    case Section::system:
        return "Система";
    case Section::shortcuts:
        return "Быстрые команды";
    case Section::shelf:
        return "Полка";
    case Section::hook:
        return "Запросы разрешений Claude Code";
    case Section::opening:
        return "Как открывать";
    case Section::look:
        return "Вид";
    case Section::companion:
        return "Что работает без Ulmar Vesko";
    case Section::phone:
    case Section::app:
        // Phone and app have no header. The return after the switch covers a value outside the
        // enumeration.
        return "";
    }
    return "";
}

std::string_view footer(Section section) {
    switch (section) {
    case Section::blocks:
        return "На Mac с вырезом панель видна всегда и раскрывается от выреза. На Mac без выреза "
               "плашка под строкой меню появляется, только когда есть что сказать: сессия ждёт "
               "вас, подписка на исходе или сессия только что закончила.";
    case Section::quota:
        return "Цифры берутся у самих программ на этом Mac: команда /usage у Claude Code и "
               "Antigravity, записи Codex о его последнем запросе. Ключи и пароли не читаются, "
               "запрос к модели не делается. Обновляется раз в 15 минут, от батареи раз в 30.";
    case Section::calendar:
        return "Ulmar Kovel только читает события: ничего не создаёт и не меняет, события остаются "
               "на этом Mac. macOS умеет дать чтение только вместе с полным доступом, поэтому "
               "просит его. В свёрнутой панели названия встречи нет никогда: её видно при показе "
               "экрана. «Войти» открывает только ссылки Zoom, Google Meet, Teams, Webex, Whereby и "
               "FaceTime.";
    case Section::system:
        return "Строка появляется, только пока есть что сказать. «Выключить микрофон» есть только "
               "у микрофона, который умеет выключаться сам. Плеер спрашивается, только когда он "
               "уже запущен и панель открыта; в первый раз macOS спросит разрешение управлять им.";
    case Section::shortcuts:
        return "Выберите до шести. Команда запускается программой macOS shortcuts; та, что задаёт "
               "вопрос, откроет своё окно.";
    case Section::shelf:
        return "Полка помнит, где лежат файлы, и ничего не копирует, не переносит и не удаляет. "
               "«Сжать», «В PDF» и «Уменьшить» создают новый файл рядом с исходным. Снимки экрана "
               "за последние сутки берутся из папки, куда их сохраняет macOS; в первый раз macOS "
               "может спросить разрешение на эту папку.";
    case Section::hook:
        return "Когда сессия Claude Code спрашивает разрешение, панель показывает запрос целиком и "
               "ведёт к сессии. Отвечаете вы в Claude Code, как сейчас: Ulmar Kovel ничего не "
               "разрешает сам. Подключение добавляет одну запись (hook) в ~/.claude/settings.json; "
               "прежний файл копируется рядом, с окончанием .before-ulmar-kovel. Запросы хранятся "
               "только на этом Mac.";
    case Section::companion:
        return "Ulmar Kovel сам читает сессии ИИ и остатки подписок. Очередь задач и всё, что "
               "знает только Ulmar Vesko, он берёт у него: без Ulmar Vesko на этом Mac эти блоки "
               "остаются пустыми.";
    // Every section not named above has no footer.
    default:
        return "";
    }
}

// Example: blocks = {quota} with showAll false gives blocks, quota, opening, look, companion,
// phone, app; with showAll true, all twelve sections are returned.
std::vector<Section> sections(const std::set<RevurBlock>& blocks, bool showAll) {
    std::vector<Section> shown;
    for (Section section : allSections) {
        auto block = gate(section);
        if (!block || showAll || blocks.count(*block)) shown.push_back(section);
    }
    return shown;
}

std::optional<Label> blockWarning(RevurBlock block, const Companion& companion, bool showAll) {
    // The missing-companion warning is tested first, so with showAll even an installed companion
    // produces it. The "companion can't do this yet" warning is only reached when that first test
    // does not apply and the companion does not talk.
    if (RevurBlocks::needsVesko(block) && (!companion.installed || showAll))
        return Label{"Нужен Ulmar Vesko: без него этот блок пуст.", "", warningSymbol,
                     Tint::orange};
    if (RevurBlocks::needsVeskoTalks(block) && !companion.talks)
        return Label{"Установленная Ulmar Vesko этого ещё не умеет: блок пуст.", "", warningSymbol,
                     Tint::orange};
    return std::nullopt;
}

// The first field is true only when the companion is not installed; that label carries the
// download host as its detail. After that: a talking companion gets a green filled check, a known
// version is shown isolated in the detail, and otherwise a plain "installed" label is returned.
CompanionStatus companionStatus(const Companion& companion, std::string_view downloadHost) {
    if (!companion.installed)
        return {true, {"Скачать на ", std::string(downloadHost), "", Tint::primary}};
    if (companion.talks) return {false, {"установлен", "", "checkmark.circle.fill", Tint::green}};
    if (!companion.version.empty())
        return {false,
                {"установлен, версия ", text::isolated(companion.version), "checkmark.circle",
                 Tint::secondary}};
    return {false, {"установлен", "", "checkmark.circle", Tint::secondary}};
}

bool showsNotYet(const Companion& companion, bool showAll) {
    return showAll || (companion.installed && !companion.talks);
}

std::vector<CompanionLine> companionLines() {
    std::vector<CompanionLine> lines;
    // Group headers are the lines marked true. The blocks are split by needsVesko under two
    // headers, followed by two fixed lines that also need the companion.
    lines.push_back({{"Работает и без него:", "", "", Tint::primary}, true});
    for (RevurBlock block : RevurBlocks::allCases)
        if (!RevurBlocks::needsVesko(block))
            lines.push_back({{RevurBlocks::title(block), "", "checkmark", Tint::secondary}});
    lines.push_back({{"Только вместе с Ulmar Vesko:", "", "", Tint::primary}, true});
    for (RevurBlock block : RevurBlocks::allCases)
        if (RevurBlocks::needsVesko(block))
            lines.push_back(
                {{RevurBlocks::title(block), "", "puzzlepiece.extension", Tint::secondary}});
    lines.push_back({{"«Открыть» у агентов herdr и у очереди: они открываются в окне Ulmar Vesko",
                      "", "puzzlepiece.extension", Tint::secondary}});
    lines.push_back({{"«Путь в терминал Ulmar Vesko» у файла на полке", "", "puzzlepiece.extension",
                      Tint::secondary}});
    return lines;
}

std::string_view providerSource(std::string_view id) {
    if (id == "claude") return "команда claude /usage";
    if (id == "agy") return "команда agy /usage";
    // Any id other than the two checked falls through to this text.
    return "записи сессий Codex";
}

bool showsAccessLine(RevurCalendar::Access access, bool showAll) {
    return showAll || access == RevurCalendar::Access::refused;
}

// Returns an empty string for blank input, which clears the folder, and nothing for text that is
// rejected. Examples with home "/home/a": "  ~/Cal " gives "/home/a/Cal", "~" gives "/home/a",
// "Cal" gives nothing, and text containing a NUL byte gives nothing.
std::optional<std::string> calendarFolderValue(std::string_view typed, std::string_view home) {
    std::string_view trimmed = text::trimmed(typed);
    if (trimmed.empty()) return std::string();
    if (trimmed.find('\0') != std::string_view::npos) return std::nullopt;
    if (trimmed == "~") return home.empty() ? std::nullopt : std::optional(std::string(home));
    if (trimmed.starts_with("~/")) {
        if (home.empty() || home.front() != '/') return std::nullopt;
        // substr(1) keeps the slash, so "~/Cal" appends "/Cal" to the home folder.
        return std::string(home) + std::string(trimmed.substr(1));
    }
    if (trimmed.front() != '/') return std::nullopt;
    return std::string(trimmed);
}

// Splits on commas, semicolons, whitespace and NUL, drops empty pieces and keeps the first of any
// exact duplicate. For example, "a@x, b@y;a@x" gives [a@x, b@y]; the comparison is case-sensitive.
std::vector<std::string> addressList(std::string_view typed) {
    std::vector<std::string> addresses;
    std::string current;
    auto flush = [&] {
        if (!current.empty() && !contains(addresses, current)) addresses.push_back(current);
        current.clear();
    };
    for (char c : typed) {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0')
            flush();
        else
            current += c;
    }
    // Catches the last address when the text has no trailing separator.
    flush();
    return addresses;
}

// Joins the list for display: [a, b] becomes "a, b", and addressList turns that text back into the
// same list.
std::string addressText(const std::vector<std::string>& addresses) {
    std::string joined;
    for (const auto& address : addresses) {
        if (!joined.empty()) joined += ", ";
        joined += address;
    }
    return joined;
}

std::set<std::string> withProvider(std::set<std::string> providers, const std::string& id,
                                   bool on) {
    return withMember(std::move(providers), id, on);
}

std::set<std::string> withCalendar(std::set<std::string> excluded, const std::string& id,
                                   bool shown) {
    // The set holds the excluded ids, so showing a calendar removes its id and hiding it adds the
    // id.
    return withMember(std::move(excluded), id, !shown);
}

std::vector<ShortcutRow> shortcutRows(const std::vector<std::string>& listed,
                                      const std::vector<std::string>& chosen) {
    // Once the choice reaches maxShortcuts, every row not already on is disabled, and the rows
    // that are on stay enabled so they can be turned off.
    const bool full = chosen.size() >= maxShortcuts;
    std::vector<ShortcutRow> rows;
    auto add = [&](const std::string& name) {
        bool on = contains(chosen, name);
        rows.push_back({name, on, on || !full});
    };
    for (const auto& name : listed)
        add(name);
    std::vector<std::string> seen;
    // Chosen names missing from the loaded list are appended once each, so a chosen Shortcut that
    // no longer exists can still be seen and turned off.
    for (const auto& name : chosen)
        if (!contains(listed, name) && !contains(seen, name)) {
            seen.push_back(name);
            add(name);
        }
    return rows;
}

std::vector<std::string> withShortcut(std::vector<std::string> chosen, const std::string& name,
                                      bool on) {
    if (on) {
        // Turning a name on is ignored when the list is full or already holds the name, so the
        // list gets no duplicates and does not grow past maxShortcuts here; its order is the order
        // of choice.
        if (chosen.size() >= maxShortcuts || contains(chosen, name)) return chosen;
        chosen.push_back(name);
    } else {
        // Removes every copy of the name.
        std::erase(chosen, name);
    }
    return chosen;
}

HookRow hookRow(PermissionHook::State state) {
    // The third field is true when the button connects, as in off and elsewhere, and false when it
    // disconnects.
    switch (state) {
    case PermissionHook::State::off:
        return {{"Не подключено", "", "", Tint::primary}, "Подключить", true};
    case PermissionHook::State::on:
        return {{"Подключено", "", "checkmark.circle.fill", Tint::green}, "Отключить", false};
    case PermissionHook::State::elsewhere:
        return {{"Подключена другая копия Ulmar Kovel", "", warningSymbol, Tint::orange},
                "Подключить заново",
                true};
    }
    return {};
}

bool showsHotkeyWarning(bool taken, bool showAll) {
    return taken || showAll;
}

std::vector<Choice> displayChoices(const std::vector<Display>& displays, bool showAll) {
    // With at most one display there is nothing to pick, so the list is empty unless showAll is
    // set. Otherwise "auto" comes first, the only choice flagged true, followed by the displays in
    // the order given.
    if (displays.size() <= 1 && !showAll) return {};
    std::vector<Choice> choices{{"auto", "Автоматически", true}};
    for (const auto& display : displays)
        choices.push_back({display.id, display.name, false});
    return choices;
}

} // namespace ulmar::SettingsForm
