#pragma once

// The open panel's column of blocks (`RevurExpandedView`): which block stands where and when it
// shows, the companion hints, the text for nothing to say and dropped files.

#include "BrennCore/Notices/RevurNotice.h"
#include "Ulmar_Kovel/Model/RevurSettings.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::BlockList {

inline constexpr std::string_view hintSymbol = "puzzlepiece.extension";

/// The column's entries in their fixed order.
enum class Entry {
    asks,
    sessions,
    meeting,
    notices,
    systemLines,
    quota,
    calendar,
    queue,
    scripts,
    dev,
    github,
    macs,
    sound,
    shortcuts,
    note,
    shelf,
    hint,
    empty,
};

inline constexpr std::array allEntries{
    Entry::asks,   Entry::sessions, Entry::meeting, Entry::notices,   Entry::systemLines,
    Entry::quota,  Entry::calendar, Entry::queue,   Entry::scripts,   Entry::dev,
    Entry::github, Entry::macs,     Entry::sound,   Entry::shortcuts, Entry::note,
    Entry::shelf,  Entry::hint,     Entry::empty};

/// The notice section's notices: all but the queue group's, in the model's order.
std::vector<RevurNotice> listedNotices(const RevurState& state);

/// True only when no block has anything to show. `dropping`: files are dragged over the panel.
bool nothingToSay(const RevurState& state, const RevurSettings& settings, bool dropping);

/// The companion hint, when the companion is missing or too old for a chosen block.
std::optional<std::string> hint(const RevurState& state, const RevurSettings& settings);

/// "Сейчас сказать нечего: …", naming the empty queue when the companion keeps one.
std::string emptyText(const RevurState& state, const RevurSettings& settings);

/// The entries shown now, in their order.
std::vector<Entry> entries(const RevurState& state, const RevurSettings& settings, bool dropping);

/// Dropped files are taken only while the shelf block is on.
bool acceptsDrops(const RevurSettings& settings);

/// The local files of a "text/uri-list" drop: "file:" URIs without a host (or "localhost"),
/// percent-decoded, absolute, without NUL; everything else is left out.
std::vector<std::string> droppedPaths(std::string_view uriList);

} // namespace ulmar::BlockList
