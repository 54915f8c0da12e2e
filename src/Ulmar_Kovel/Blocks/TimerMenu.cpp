/*
 * Builds the timer's menu-bar label and its menu entries; both only read the state, and the
 * label's minutes come from the model's own now.
 */
#include "Ulmar_Kovel/Blocks/TimerMenu.h"

#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::TimerMenu {

Label label(const RevurState& state) {
    // With no timer the label has no icon and takes the secondary tint.
    if (!state.timer) return {std::nullopt, std::string(Texts::shown("Таймер")), Tint::secondary};
    return {"timer", Texts::withNumber("%lld мин", state.timer->minutesLeft(state.now)),
            Tint::primary};
}

// Order: the four presets, the focus timer, a divider and stop only while a timer runs, then a
// divider and the sound toggle, giving 7 entries idle and 9 while running.
std::vector<Entry> entries(const RevurState& state, bool timerSound) {
    using Kind = Entry::Kind;
    std::vector<Entry> entries;
    for (auto minutes : presets)
        entries.push_back({Kind::start, Texts::withNumber("%lld минут", minutes),
                           RevurTimer::Kind::plain, minutes, false});
    entries.push_back({Kind::start, std::string(Texts::shown("Помодоро: 25 минут и перерыв 5")),
                       RevurTimer::Kind::focus, 25, false});
    if (state.timer) {
        entries.push_back({Kind::divider, {}, {}, 0, false});
        entries.push_back(
            {Kind::stop, std::string(Texts::shown("Остановить таймер")), {}, 0, false});
    }
    entries.push_back({Kind::divider, {}, {}, 0, false});
    entries.push_back({Kind::sound, std::string(Texts::shown("Звук в конце")), {}, 0, timerSound});
    return entries;
}

} // namespace ulmar::TimerMenu
