#pragma once

#include "Ulmar_Kovel/Blocks/BlockTint.h"
#include "Ulmar_Kovel/Model/RevurState.h"

#include <optional>
#include <string>
#include <vector>

namespace ulmar::SystemLines {

/// What a line's button does.
enum class Action { startRest, dismissTimer, unmute, mute, switchToLatin };

struct Button {
    std::string title;
    std::optional<std::string> tooltip;
    Action action = Action::dismissTimer;
    bool operator==(const Button&) const = default;
};

struct Line {
    std::string icon;
    Tint tint = Tint::primary;
    std::string text;
    std::vector<Button> buttons;
    bool operator==(const Line&) const = default;
};

/// Every mutable microphone is muted and every microphone in use is mutable.
bool allMuted(const RevurSystem::Capture& capture);
bool hasContent(const RevurState& state);
std::string micText(const RevurSystem::Capture& capture);
/// The lines in their order, each only while its condition holds.
std::vector<Line> lines(const RevurState& state);

} // namespace ulmar::SystemLines
