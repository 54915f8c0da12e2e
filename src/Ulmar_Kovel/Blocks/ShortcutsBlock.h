#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar {

namespace ShortcutsBlock {

inline constexpr int columns = 2;

struct Button {
    std::string name;
    std::string icon;    ///< "hourglass" for the Shortcut running, else "square.stack.3d.up"
    bool enabled = true; ///< every button waits while any Shortcut runs
    bool operator==(const Button&) const = default;
};

struct Content {
    std::optional<std::string> note; ///< the last run's result beside the header
    Tint noteTint = Tint::secondary;
    std::vector<Button> buttons; ///< the user's order, filling two columns row by row
    bool operator==(const Content&) const = default;
};

Content content(const RevurState& state, const RevurSettings& settings);
/// A press runs the Shortcut only while none runs.
bool mayRun(const RevurState& state);

} // namespace ShortcutsBlock

namespace NoteBlock {

/// User-perceived characters the note may hold.
inline constexpr std::size_t maxLength = 4000;

/// The edited text as the note keeps it: its first 4000 characters.
std::string clipped(std::string_view text);

} // namespace NoteBlock

} // namespace ulmar
