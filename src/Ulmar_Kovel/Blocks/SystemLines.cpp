/*
 * Builds the short system status lines in a fixed order: a finished timer, the microphone, the
 * camera, Caps Lock and a non-Latin keyboard layout. Each line holds an icon, a tint, a text and
 * buttons tied to an Action. hasContent checks the same five conditions that lines uses, so the
 * block shows exactly when at least one line results.
 */
#include "Ulmar_Kovel/Blocks/SystemLines.h"

#include "Ulmar_Kovel/Shell/Texts.h"

#include <set>

namespace ulmar::SystemLines {

namespace {

std::string shown(std::string_view russian) {
    return std::string(Texts::shown(russian));
}

} // namespace

// Counts as muted only when at least one microphone is mutable, the muted ids equal the mutable
// ids as sets (order and repeats ignored), and every microphone is mutable. Example: two
// microphones, one of them mutable and muted, still read as not muted.
bool allMuted(const RevurSystem::Capture& capture) {
    const auto& mutableIDs = capture.mutableIDs;
    return !mutableIDs.empty() &&
           std::set(capture.muted.begin(), capture.muted.end()) ==
               std::set(mutableIDs.begin(), mutableIDs.end()) &&
           mutableIDs.size() == capture.microphones.size();
}

bool hasContent(const RevurState& state) {
    return state.caps || !state.capture.microphones.empty() || state.capture.camera ||
           state.timerDone.has_value() || (state.layout && !state.layout->latin);
}

std::string micText(const RevurSystem::Capture& capture) {
    // Only the first listed user is named. With no users the sentence ends without a name.
    if (!capture.users.empty())
        return shown("Микрофон включён: ") + Texts::isolated(capture.users.front());
    return shown("Микрофон включён");
}

std::vector<Line> lines(const RevurState& state) {
    std::vector<Line> lines;
    if (const auto& timer = state.timerDone) {
        // The text is filled in just below, chosen by the timer kind.
        Line line{"timer", Tint::amber, {}, {}};
        if (timer->kind == RevurTimer::Kind::rest)
            line.text = shown("Перерыв закончился");
        else
            line.text = Texts::withNumber("Таймер закончился: %lld мин", timer->minutes);
        // Only a focus timer offers the 5-minute rest. Every timer line gets the dismiss button.
        if (timer->kind == RevurTimer::Kind::focus)
            line.buttons.push_back({shown("Перерыв 5 мин"), std::nullopt, Action::startRest});
        line.buttons.push_back({shown("Убрать"), std::nullopt, Action::dismissTimer});
        lines.push_back(std::move(line));
    }
    const auto& capture = state.capture;
    if (!capture.microphones.empty()) {
        bool muted = allMuted(capture);
        Line line;
        if (muted)
            line = {"mic.slash.fill", Tint::secondary, shown("Микрофон выключен"), {}};
        else
            line = {"mic.fill", Tint::orange, micText(capture), {}};
        // With no mutable microphone, the line only shows the state and has no button.
        if (!capture.mutableIDs.empty()) {
            if (muted)
                line.buttons.push_back({shown("Включить"), std::nullopt, Action::unmute});
            else
                line.buttons.push_back(
                    {shown("Выключить микрофон"),
                     shown("Выключить сам микрофон на Mac. Программа звонка этого может не "
                           "показать."),
                     Action::mute});
        }
        lines.push_back(std::move(line));
    }
    if (capture.camera) lines.push_back({"video.fill", Tint::green, shown("Камера включена"), {}});
    if (state.caps)
        lines.push_back({"capslock.fill", Tint::primary, shown("Включён Caps Lock"), {}});
    // A Latin layout gives no line. A non-Latin one names the layout and offers to switch to
    // English.
    if (state.layout && !state.layout->latin)
        lines.push_back({"keyboard",
                         Tint::secondary,
                         shown("Раскладка: ") + Texts::isolated(state.layout->name),
                         {{shown("На английскую"), std::nullopt, Action::switchToLatin}}});
    return lines;
}

} // namespace ulmar::SystemLines
