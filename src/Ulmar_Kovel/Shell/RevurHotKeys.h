#pragma once

#include "Platform/HotKeys.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

/// The key combinations the panel offers for opening itself, in the order the settings list
/// them. Ids and titles are those stored and shown; the key is given as the other platform's
/// key code and modifier mask, which the hot-key layer maps to X11 keys.
namespace ulmar::RevurHotKeys {

struct Row {
    std::string_view id;
    std::string_view title; ///< "Нет" and "⌃⌥ Пробел" are localized, the others shown as is
    std::optional<std::uint16_t> keyCode;
    std::uint32_t modifiers = 0;
};

inline constexpr std::uint32_t controlMask = 4096, optionMask = 2048, commandMask = 256;

const std::vector<Row>& table();
/// The row with this id, if any.
const Row* row(std::string_view id);
/// The keys to register for an id; nothing for "none" and for an unknown id.
std::optional<platform::HotKeys::Combo> combo(std::string_view id);
/// Whether the row's title is one of the interface's texts.
bool localizedTitle(const Row& row);

} // namespace ulmar::RevurHotKeys
