/*
 * Builds the Shortcuts block from the state and settings: the last run's note and one button for
 * each configured Shortcut. It also clips the note text to its limit.
 */
#include "Ulmar_Kovel/Blocks/ShortcutsBlock.h"

#include "Platform/Text.h"

namespace ulmar {

namespace ShortcutsBlock {

// Any running Shortcut disables every button, not only its own.
bool mayRun(const RevurState& state) {
    return !state.shortcutRunning.has_value();
}

Content content(const RevurState& state, const RevurSettings& settings) {
    Content content;
    if (state.shortcutNote) {
        content.note = state.shortcutNote->text;
        content.noteTint = state.shortcutNote->bad ? Tint::amber : Tint::secondary;
    }
    for (const auto& name : settings.shortcuts())
        content.buttons.push_back(
            {name, state.shortcutRunning == name ? "hourglass" : "square.stack.3d.up",
             mayRun(state)});
    return content;
}

} // namespace ShortcutsBlock

namespace NoteBlock {

std::string clipped(std::string_view text) {
    return std::string(text::prefix(text, maxLength));
}

} // namespace NoteBlock

} // namespace ulmar
