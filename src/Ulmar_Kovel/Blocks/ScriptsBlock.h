#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::ScriptsBlock {

inline constexpr std::size_t rowLimit = 5;
inline constexpr double barWidth = 44;
inline constexpr double barMinimum = 3;

/// One progress line of a script.
struct Row {
    std::string id;
    std::string icon; ///< "checkmark" when done, else "play.fill"
    Tint iconTint = Tint::secondary;
    std::string title;
    Tint titleTint = Tint::primary;
    std::optional<std::string> detail;
    std::string trailing;          ///< "готово", the minutes running, or the percentage
    std::optional<double> barFill; ///< points of the 44-point bar, when a percentage shows
    bool operator==(const Row&) const = default;
};

/// The panel shows the block only when some activity has not failed.
bool isShown(const RevurState& state);
/// The first five activities that have not failed, in the model's order (newest first).
std::vector<Row> rows(const RevurState& state);
/// The filled part of the bar for a percentage, at least 3 points and at most the bar.
double barFill(std::int64_t percent);

} // namespace ulmar::ScriptsBlock
