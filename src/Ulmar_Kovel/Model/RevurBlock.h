#pragma once

#include "BrennCore/Store/Record.h"

#include <array>
#include <string_view>

namespace ulmar {

/// The blocks of the open panel, in their fixed order; stored by their case names.
enum class RevurBlock {
    sessions,
    quota,
    queue,
    mac,
    network,
    scripts,
    dev,
    github,
    macs,
    shelf,
    calendar,
    system,
    shortcuts,
    note
};
ULMAR_ENUM_TEXT(RevurBlock, sessions, quota, queue, mac, network, scripts, dev, github, macs, shelf,
                calendar, system, shortcuts, note)

namespace RevurBlocks {

inline constexpr std::array allCases{
    RevurBlock::sessions,  RevurBlock::quota,   RevurBlock::queue,    RevurBlock::mac,
    RevurBlock::network,   RevurBlock::scripts, RevurBlock::dev,      RevurBlock::github,
    RevurBlock::macs,      RevurBlock::shelf,   RevurBlock::calendar, RevurBlock::system,
    RevurBlock::shortcuts, RevurBlock::note};

inline std::string_view id(RevurBlock block) {
    return enumText(block);
}
/// The title and one-line summary of the settings window (the Russian text is the key).
std::string_view title(RevurBlock block);
std::string_view summary(RevurBlock block);
/// The block's data comes from the companion program.
bool needsVesko(RevurBlock block);
/// The block also needs a companion that answers module commands.
bool needsVeskoTalks(RevurBlock block);
/// Blocks a new user does not get and a migration never adds.
bool optIn(RevurBlock block);

} // namespace RevurBlocks

} // namespace ulmar
