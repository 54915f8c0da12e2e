#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ulmar::text {

/// Number of user-perceived characters (grapheme clusters) in UTF-8 text.
/// Invalid bytes count as one character each.
std::size_t characterCount(std::string_view utf8);

/// The first `limit` user-perceived characters of the text (all of it when shorter).
std::string_view prefix(std::string_view utf8, std::size_t limit);

/// Removes white space and line breaks at both ends (Unicode White_Space).
std::string_view trimmed(std::string_view utf8);

/// The pieces of the text between white space and line breaks (Unicode White_Space);
/// empty pieces are left out.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view utf8);

/// Removes horizontal space at both ends: tabs and space separators, not line breaks.
std::string_view trimmedSpaces(std::string_view utf8);

/// The user-perceived characters (grapheme clusters) of the text, in order.
std::vector<std::string_view> characters(std::string_view utf8);

} // namespace ulmar::text
