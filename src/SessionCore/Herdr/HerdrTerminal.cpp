/*
 * Derives views of one host terminal record: the workspace and display name come from its address,
 * the state words from its state and kind in three languages, and the state line from those words
 * plus the trimmed message. Ranking and `precedes` give the order of a published list, and
 * `ordered` applies that order with a stable sort. `owning` finds a terminal by walking a
 * process's ancestors, and `addressInCommand` with `isAddressPart` reads the address out of a
 * companion command.
 */
#include "SessionCore/Herdr/HerdrTerminal.h"
#include "BrennCore/Store/JsonCoding.h"

#include "Platform/Text.h"
#include "RemoteCore/Language/Hebrew.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <unordered_set>

namespace ulmar {

namespace {

// Joins the state words and the message, as in "asks a question · Proceed?".
constexpr std::string_view separator = " \u00B7 ";
// In Hebrew the message sits between these two Unicode isolate marks, so the message's own
// direction cannot reorder the right-to-left words before it.
constexpr std::string_view firstStrongIsolate = "\u2068";
constexpr std::string_view popDirectionalIsolate = "\u2069";

} // namespace

std::optional<std::string> HerdrTerminal::workspace() const {
    // "a/b" gives "a"; "/b" gives an empty workspace rather than nothing, and "a/b/c" gives "a".
    auto slash = address.find('/');
    if (slash == std::string::npos) return std::nullopt;
    return address.substr(0, slash);
}

std::string HerdrTerminal::displayName() const {
    if (name && !name->empty()) return *name;
    std::string_view rest = address;
    // Walks back past empty parts, so "w/t/" gives "t"; an empty address, or one of only slashes,
    // falls through to the address itself.
    while (!rest.empty()) {
        auto slash = rest.rfind('/');
        std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
        if (!last.empty()) return std::string(last);
        rest = rest.substr(0, slash);
    }
    return address;
}

bool HerdrTerminal::isBlocked() const {
    return state == "blocked";
}

bool HerdrTerminal::isShell() const {
    static constexpr std::array<std::string_view, 9> shells = {"zsh",  "bash", "fish", "sh",   "nu",
                                                               "dash", "tcsh", "ksh",  "login"};
    // Any state at all marks an agent that reports, so such a terminal is never a plain shell.
    if (state) return false;
    std::string_view program = agent;
    // Dashes are stripped from both ends, so "-zsh" matches "zsh"; an agent made only of dashes is
    // no shell.
    auto begin = program.find_first_not_of('-');
    if (begin == std::string_view::npos) return false;
    program = program.substr(begin, program.find_last_not_of('-') - begin + 1);
    return std::find(shells.begin(), shells.end(), program) != shells.end();
}

std::optional<HerdrTerminal::StateTexts> HerdrTerminal::stateTexts() const {
    if (!state) return std::nullopt;
    if (*state == "working") return StateTexts{"working", "работает", "עובד"};
    if (*state == "blocked") {
        // The kind only refines a blocked state; an unknown or absent kind gets the general
        // waiting words.
        if (kind == "permission")
            return StateTexts{"asks for permission", "ждёт разрешения", "מבקש אישור"};
        if (kind == "question") return StateTexts{"asks a question", "задал вопрос", "שואל שאלה"};
        if (kind == "auth")
            return StateTexts{"asks you to sign in", "просит войти", "מבקש התחברות"};
        return StateTexts{"waiting for you", "ждёт вас", "ממתין לך"};
    }
    if (*state == "done") return StateTexts{"done", "готово", "סיים"};
    if (*state == "idle") return StateTexts{"idle", "свободен", "פנוי"};
    if (*state == "error") return StateTexts{"error", "ошибка", "שגיאה"};
    return std::nullopt;
}

std::string HerdrTerminal::stateText(AppLanguage language) const {
    std::string line;
    if (auto texts = stateTexts()) {
        switch (language) {
        case AppLanguage::en:
            line = texts->en;
            break;
        case AppLanguage::ru:
            line = texts->ru;
            break;
        case AppLanguage::he:
            line = Hebrew::markRightToLeft(texts->he);
            break;
        }
    }
    // A message of only whitespace counts as none, so a terminal without known state words then
    // gives an empty line.
    std::string_view message = msg ? text::trimmed(*msg) : std::string_view{};
    if (message.empty()) return line;
    // The separator goes in only when both state words and a message exist.
    if (!line.empty()) line += separator;
    if (language == AppLanguage::he) {
        line += firstStrongIsolate;
        line += message;
        line += popDirectionalIsolate;
    } else {
        line += message;
    }
    return line;
}

int HerdrTerminal::stateRank() const {
    if (state == "blocked") return 0;
    if (state == "error") return 1;
    if (state == "working") return 2;
    if (state == "done") return 3;
    // No state, "idle" and any unknown word all rank last together.
    return 4;
}

bool HerdrTerminal::precedes(const HerdrTerminal& a, const HerdrTerminal& b) {
    auto wa = a.workspace(), wb = b.workspace();
    // Exactly one has a workspace: the one without it comes first.
    if (wa.has_value() != wb.has_value()) return !wa;
    if (wa && *wa != *wb) return *wa < *wb; // bytes of UTF-8 order as their scalars do
    if (a.stateRank() != b.stateRank()) return a.stateRank() < b.stateRank();
    // Numbers compare by value, so "w/t2" comes before "w/t10".
    return text::compareNumeric(a.address, b.address) < 0;
}

std::vector<HerdrTerminal> HerdrTerminal::ordered(std::vector<HerdrTerminal> terminals) {
    // Stable, so terminals that compare equal keep the order the host gave them.
    std::stable_sort(terminals.begin(), terminals.end(), precedes);
    return terminals;
}

std::optional<HerdrTerminal> HerdrTerminal::owning(std::int32_t pid,
                                                   const std::vector<HerdrTerminal>& terminals,
                                                   const ParentLookup& parent) {
    std::unordered_map<std::int32_t, const HerdrTerminal*> byPid;
    // `try_emplace` keeps the first terminal when two report the same pid.
    for (const auto& terminal : terminals)
        if (terminal.pid) byPid.try_emplace(*terminal.pid, &terminal);
    std::unordered_set<std::int32_t> visited;
    std::optional<std::int32_t> current = pid;
    // The walk ends at a pid below 2, at a process the lookup knows no parent for, or when a pid
    // repeats, which keeps a cyclic lookup from looping.
    while (current && *current >= 2 && visited.insert(*current).second) {
        if (auto found = byPid.find(*current); found != byPid.end()) return *found->second;
        current = parent(*current);
    }
    return std::nullopt;
}

std::optional<std::string> HerdrTerminal::addressInCommand(std::string_view command) {
    constexpr std::string_view lead = "herdr ";
    // The prefix must be "herdr " with exactly one space; "herdr a/b/c" and "herdr a/" are
    // refused, because a third part or an empty part fails.
    if (!command.starts_with(lead)) return std::nullopt;
    std::string_view candidate = command.substr(lead.size());
    if (candidate.empty()) return std::nullopt;
    auto slash = candidate.find('/');
    if (slash == std::string_view::npos) {
        if (!isAddressPart(candidate)) return std::nullopt;
    } else {
        std::string_view second = candidate.substr(slash + 1);
        if (second.find('/') != std::string_view::npos) return std::nullopt; // three parts
        if (!isAddressPart(candidate.substr(0, slash)) || !isAddressPart(second))
            return std::nullopt;
    }
    return std::string(candidate);
}

bool HerdrTerminal::isAddressPart(std::string_view part) {
    if (part.empty()) return false;
    for (std::size_t i = 0; i < part.size();) {
        // Walks by Unicode scalars, so letters and digits of any script pass; unlike `isName`, a
        // leading "-" is allowed here.
        char32_t c = text::nextScalar(part, i);
        if (c != '.' && c != '_' && c != '-' && !text::isAlphanumeric(c)) return false;
    }
    return true;
}

} // namespace ulmar

ULMAR_CODING_INSTANCE(ulmar::HerdrTerminal)
