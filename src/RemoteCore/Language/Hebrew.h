#pragma once

#include <string>
#include <string_view>

namespace ulmar::Hebrew {

/// U+200F RIGHT-TO-LEFT MARK.
inline constexpr std::string_view rightToLeftMark = "\u200F";

/// True when any scalar of the text lies in the Hebrew block (U+0590 to U+05FF).
bool contains(std::string_view text);

/// The text with U+200F in front when it holds Hebrew but would start left to right;
/// unchanged when it is empty, starts with a Hebrew scalar or the mark, or holds no Hebrew.
std::string markRightToLeft(std::string_view text);

} // namespace ulmar::Hebrew
