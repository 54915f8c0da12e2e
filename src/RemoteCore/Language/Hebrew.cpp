/*
 * Detects scalars of the Hebrew block and puts U+200F in front of text that holds Hebrew but
 * starts with another scalar.
 */
#include "RemoteCore/Language/Hebrew.h"

#include "Platform/Text.h"

namespace ulmar::Hebrew {

namespace {

constexpr bool isHebrew(char32_t scalar) {
    return scalar >= 0x0590 && scalar <= 0x05FF;
}

} // namespace

bool contains(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (isHebrew(text::nextScalar(text, i))) return true;
    return false;
}

std::string markRightToLeft(std::string_view text) {
    if (text.empty()) return std::string(text);
    std::size_t index = 0;
    char32_t first = text::nextScalar(text, index);
    // Example: text that starts with a digit and ends in Hebrew words gets the mark; text that
    // starts with a Hebrew letter does not.
    if (isHebrew(first) || first == 0x200F || !contains(text)) return std::string(text);
    return std::string(rightToLeftMark) + std::string(text);
}

} // namespace ulmar::Hebrew
