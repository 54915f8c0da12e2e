/*
 * Looks up the panel's hot-key choices by their stored id in one fixed table, which is built on
 * first use.
 */
#include "Ulmar_Kovel/Shell/RevurHotKeys.h"

namespace ulmar::RevurHotKeys {

const std::vector<Row>& table() {
    static const std::vector<Row> rows{
        {"none", "Нет", std::nullopt, 0},
        {"ctrlOptN", "⌃⌥ N", 45, controlMask | optionMask},
        {"cmdOptN", "⌥⌘ N", 45, commandMask | optionMask},
        {"ctrlOptSpace", "⌃⌥ Пробел", 49, controlMask | optionMask},
    };
    return rows;
}

const Row* row(std::string_view id) {
    for (const auto& entry : table())
        if (entry.id == id) return &entry;
    return nullptr;
}

std::optional<platform::HotKeys::Combo> combo(std::string_view id) {
    const Row* entry = row(id);
    // Unknown ids and the "none" row, which has no key code, register nothing.
    if (!entry || !entry->keyCode) return std::nullopt;
    return platform::HotKeys::fromVirtualKey(*entry->keyCode, entry->modifiers);
}

// Only the "none" and "ctrlOptSpace" titles go through localization.
bool localizedTitle(const Row& row) {
    return row.id == "none" || row.id == "ctrlOptSpace";
}

} // namespace ulmar::RevurHotKeys
