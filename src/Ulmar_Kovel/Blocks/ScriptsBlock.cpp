/*
 * Turns the model's script activities into up to five progress rows, leaving out failed ones.
 * isShown applies the same skip, so the block appears exactly when rows would not be empty.
 */
#include "Ulmar_Kovel/Blocks/ScriptsBlock.h"

#include "BrennCore/Notices/Numbers.h"
#include "Ulmar_Kovel/Shell/Texts.h"

#include <algorithm>

namespace ulmar::ScriptsBlock {

bool isShown(const RevurState& state) {
    return std::any_of(state.activities.begin(), state.activities.end(),
                       [](const auto& item) { return item.state != RevurActivity::State::failed; });
}

// Example: 50 gives 22 points, and 2 gives 0.88, which is raised to the 3-point minimum. 150 is
// clamped to 100 and gives the full 44.
double barFill(std::int64_t percent) {
    // The file is written by other programs: a percentage outside 0...100 stays inside the bar.
    double fill = static_cast<double>(std::clamp<std::int64_t>(percent, 0, 100)) * barWidth / 100;
    return std::max(fill, barMinimum);
}

std::vector<Row> rows(const RevurState& state) {
    std::vector<Row> rows;
    for (const auto& item : state.activities) {
        // The limit is checked before the failed skip, so failed activities take no slot.
        if (rows.size() == rowLimit) break;
        if (item.state == RevurActivity::State::failed) continue;
        bool done = item.state == RevurActivity::State::done;
        Row row;
        row.id = item.id;
        row.icon = done ? "checkmark" : "play.fill";
        row.iconTint = done ? Tint::green : Tint::secondary;
        row.title = item.title;
        row.titleTint = done ? Tint::secondary : Tint::primary;
        // An empty detail is treated like no detail.
        if (item.detail && !item.detail->empty()) row.detail = item.detail;
        if (done) {
            row.trailing = Texts::shown("готово");
        } else if (!item.percent) {
            // Without a percentage the row counts minutes since the start. The count is held at 0
            // if the start lies ahead of now.
            std::int64_t minutes = Numbers::wholeNumber((state.now - item.started) / 60);
            row.trailing = Texts::withNumber("идёт %lld мин", std::max<std::int64_t>(minutes, 0));
        } else {
            row.trailing = std::to_string(*item.percent) + "%";
            row.barFill = barFill(*item.percent);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace ulmar::ScriptsBlock
