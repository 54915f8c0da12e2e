/*
 * Turns the model's list of Macs into status rows, one for each Mac in list order, each with a
 * status phrase and an amber tint when the Mac is overloaded.
 */
#include "Ulmar_Kovel/Blocks/MacsBlock.h"

#include "Ulmar_Kovel/Shell/Texts.h"

namespace ulmar::MacsBlock {

std::string statusText(const MacsBeacon::Mac& mac) {
    // An unreachable Mac shows only this phrase. For a reachable one, overload outranks a "busy"
    // level, and an AI task count of one or more is added after a middle dot.
    if (!mac.reachable) return std::string(Texts::shown("не на связи"));
    std::string text(mac.isOverloaded()    ? Texts::shown("перегружен")
                     : mac.level == "busy" ? Texts::shown("занят")
                                           : Texts::shown("в порядке"));
    if (mac.aiTasks >= 1) text += " \u00b7 " + Texts::withNumber("задач ИИ: %lld", mac.aiTasks);
    return text;
}

std::vector<Row> rows(const RevurState& state) {
    std::vector<Row> rows;
    for (const auto& mac : state.macs)
        rows.push_back({mac.id, mac.name, statusText(mac),
                        mac.isOverloaded() ? Tint::amber : Tint::secondary});
    return rows;
}

} // namespace ulmar::MacsBlock
