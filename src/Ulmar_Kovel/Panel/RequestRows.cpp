/*
 * Turns the pending permission requests in the model state into the rows of the open panel's
 * request block. `content` takes requests in their stored order up to `rowLimit`, builds a `Row`
 * for each through `row`, and counts the rest into the `more` line. Each row combines a title
 * found by `askTitle`, a caption, the request text made visible by `boxText`, optional cut and
 * note lines, and the `LiveProgress::Item` that the open action receives.
 */
#include "Ulmar_Kovel/Panel/RequestRows.h"

#include "Platform/Text.h"
#include "Ulmar_Kovel/Panel/RowParts.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::AsksBlock {

std::string askTitle(const RevurState& state, const PermissionAsk& ask) {
    // This is a linear search over all sessions by id. The first match supplies the title; with
    // none, the folder name is used.
    auto live = std::find_if(state.sessions.begin(), state.sessions.end(),
                             [&](const auto& item) { return item.id == ask.session; });
    if (live != state.sessions.end()) return live->title;
    return RowParts::folderName(ask.folder);
}

std::string caption(const PermissionAsk& ask, Date now) {
    // The tool and the optional agent are joined by a middle dot and isolated together, so a name
    // written right to left cannot reorder the caption around it.
    std::string fragment = ask.tool;
    if (ask.agent) fragment += " \u00b7 " + *ask.agent;
    return Texts::withNumber("просит разрешения %lld мин", RowParts::ageMinutes(ask.at, now)) +
           " \u00b7 " + text::isolated(fragment);
}

std::string boxText(std::string_view text) {
    static constexpr std::string_view replacement = "\uFFFD";
    std::string shown;
    shown.reserve(text.size());
    // Reads past the end return 0. The multi-byte checks below therefore fail cleanly at the
    // text's end instead of reading out of range.
    auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = byte(i);
        // A CR directly before LF is dropped, so Windows line ends become one break. A lone CR
        // falls through to the control-picture branch.
        if (c == '\r' && byte(i + 1) == '\n') continue; // the line break that follows stands
        if (c == '\n' || c == '\t') {
            shown += static_cast<char>(c);
        } else if (c < 0x20) {
            // The control pictures: U+2400 + the code.
            shown += "\xE2\x90";
            // The third byte is 0x80 plus the code, which stays within 0x80 to 0x9F for every code
            // below 0x20. Code 0x01, for example, becomes E2 90 81.
            shown += static_cast<char>(0x80 + c);
        } else if (c == 0x7F) {
            shown += "\u2421";
        } else if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) {
            shown += replacement; // C1 controls
            // The extra increments skip the continuation bytes of the replaced sequence, so they
            // are not copied on their own.
            ++i;
        } else if (c == 0xE2 &&
                   ((byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) ||
                    (byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9))) {
            // Embeddings, overrides and isolates would reorder what the user reads.
            shown += replacement;
            i += 2;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

LiveProgress::Item openItem(const PermissionAsk& ask, const std::string& title) {
    LiveProgress::Item item;
    item.id = ask.session;
    item.title = title;
    item.state = LiveProgress::State::waiting;
    item.since = ask.at;
    // The kind is always "claude", whatever kind the matching live session has.
    item.kind = "claude";
    return item;
}

Row row(const RevurState& state, const PermissionAsk& ask) {
    Row row;
    row.id = ask.id;
    row.title = askTitle(state, ask);
    row.caption = caption(ask, state.now);
    row.text = boxText(ask.text);
    if (ask.cut)
        row.cutLine = std::string(
            Texts::shown("Запрос длиннее, чем помещается здесь: целиком он в Claude Code."));
    if (ask.note) row.note = Texts::withText("Пояснение Claude: %@", text::isolated(*ask.note));
    row.item = openItem(ask, row.title);
    return row;
}

Content content(const RevurState& state) {
    Content content;
    // Five pending requests give two rows and "ещё запросов: 3". With none, there are no rows and
    // no `more` line.
    std::size_t shown = std::min(state.asks.size(), rowLimit);
    for (std::size_t i = 0; i < shown; ++i)
        content.rows.push_back(row(state, state.asks[i]));
    if (shown < state.asks.size())
        content.more = Texts::withNumber("ещё запросов: %lld",
                                         static_cast<long long>(state.asks.size() - shown));
    return content;
}

} // namespace ulmar::AsksBlock
