#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ulmar::text {

inline constexpr char32_t replacementCharacter = 0xfffd;

/// Decodes the UTF-8 scalar at byte `i` and moves `i` past it. A byte that does not start a
/// well-formed sequence (also overlong forms, surrogates, values past U+10FFFF) gives nothing
/// and moves on by one byte.
std::optional<char32_t> decodeScalar(std::string_view utf8, std::size_t& i);

/// The bytes as UTF-8 text, each invalid byte replaced by U+FFFD; valid text comes back unchanged.
std::string lossyUTF8(std::string_view bytes);

/// Number of user-perceived characters (grapheme clusters) in UTF-8 text.
/// Invalid bytes count as one character each.
std::size_t characterCount(std::string_view utf8);

/// The first `limit` user-perceived characters of the text (all of it when shorter).
std::string_view prefix(std::string_view utf8, std::size_t limit);

/// Removes white space and line breaks at both ends (Unicode White_Space).
std::string_view trimmed(std::string_view utf8);

} // namespace ulmar::text
