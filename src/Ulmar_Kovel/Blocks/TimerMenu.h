#pragma once

#include "BrennCore/Notices/RevurTimer.h"
#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulmar::TimerMenu {

/// The plain timer's lengths in minutes.
inline constexpr std::array<std::int64_t, 4> presets{5, 15, 25, 50};

struct Label {
    std::optional<std::string> icon; ///< "timer" while a timer runs
    std::string text;
    Tint tint = Tint::secondary;
    bool operator==(const Label&) const = default;
};

struct Entry {
    enum class Kind { start, stop, divider, sound };
    Kind kind = Kind::divider;
    std::string title;
    RevurTimer::Kind timerKind = RevurTimer::Kind::plain;
    std::int64_t minutes = 0;
    bool checked = false; ///< the end sound's toggle
    bool operator==(const Entry&) const = default;
};

/// From the model's `now`, so it moves at the model's tick.
Label label(const RevurState& state);
std::vector<Entry> entries(const RevurState& state, bool timerSound);

} // namespace ulmar::TimerMenu
