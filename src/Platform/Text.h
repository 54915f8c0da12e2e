#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ulmar::text {

/// Number of user-perceived characters (grapheme clusters) in UTF-8 text.
/// Invalid bytes count as one character each.
std::size_t characterCount(std::string_view utf8);

/// The first `limit` user-perceived characters of the text (all of it when shorter).
std::string_view prefix(std::string_view utf8, std::size_t limit);

/// Removes white space and line breaks at both ends (Unicode White_Space).
std::string_view trimmed(std::string_view utf8);

/// The bytes as UTF-8 text, each invalid byte replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);

/// The text with every character mapped to its simple lower-case form.
std::string lowercased(std::string_view utf8);

} // namespace ulmar::text
