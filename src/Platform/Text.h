#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

/// The pieces of the text between white space and line breaks (Unicode White_Space);
/// empty pieces are left out.
std::vector<std::string_view> splitAtWhiteSpace(std::string_view utf8);

/// The pieces of the text between the separator bytes; empty pieces are left out.
std::vector<std::string_view> splitAt(std::string_view text, char separator);

/// Removes horizontal space at both ends: tabs and space separators, not line breaks.
std::string_view trimmedSpaces(std::string_view utf8);

/// The user-perceived characters (grapheme clusters) of the text, in order.
std::vector<std::string_view> characters(std::string_view utf8);

/// Each byte as two lower-case hexadecimal digits.
std::string hex(std::span<const std::byte> bytes);

/// The Unicode scalar that starts at `index` (which must be inside the text), moving `index`
/// past it. An invalid byte reads as U+FFFD and is skipped alone.
char32_t nextScalar(std::string_view utf8, std::size_t& index);

/// Unicode White_Space: spaces of every script, tabs and line breaks.
bool isWhiteSpace(char32_t scalar);

/// The text in canonical composed form (NFC), invalid bytes replaced by U+FFFD; compared byte
/// by byte, such texts order by Unicode scalar value with canonically equal texts equal.
std::string canonical(std::string_view utf8);

/// A control or format character (Unicode general categories Cc and Cf): tabs, line breaks,
/// direction marks, zero-width joiners.
bool isControlOrFormat(char32_t scalar);

/// A letter, mark or number of any script (Unicode general categories L, M and N).
bool isAlphanumeric(char32_t scalar);

/// A character with a numeric value: Unicode general category N (digits of any script,
/// letter-like and other numbers such as U+00BD).
bool isNumeric(char32_t scalar);

/// Unicode general category P (punctuation; not symbols such as "+" or "$").
bool isPunctuation(char32_t scalar);

/// A character with a numeric value in Unicode (digits of any script, fractions, numerals).
bool isNumber(char32_t scalar);
/// A decimal digit of any script (general category Nd).
bool isDecimalDigit(char32_t scalar);
/// Orders texts as people of the user's locale expect, ignoring letter case. Negative, zero or
/// positive.
int compareLocalizedCaseInsensitive(std::string_view a, std::string_view b);
/// Orders texts by scalar value, except that runs of decimal digits compare by their numeric
/// value ("t2" before "t10"). Case-sensitive, no locale. Negative, zero or positive.
int compareNumeric(std::string_view a, std::string_view b);
/// The order in which a file manager lists names: by the user's locale, ignoring case, runs of
/// digits by their value ("a2" before "a10"). Names the locale holds equal fall back to
/// `compareNumeric`, so the order is total. Negative, zero or positive.
int compareLocalizedStandard(std::string_view a, std::string_view b);
/// The text with every character mapped to its simple lower-case form.
std::string lowercased(std::string_view utf8);
/// Full Unicode lower-casing in the root locale (a character may become several); invalid
/// bytes read as U+FFFD.
std::string fullyLowercased(std::string_view utf8);
/// Whether `part` occurs in `text` when letter case is ignored, by the case rules of the user's
/// locale. An empty `part` occurs in every text.
bool containsCaseInsensitive(std::string_view text, std::string_view part);

/// The text as one word for a POSIX shell: in single quotes, each single quote inside written
/// as '\''.
std::string shellQuoted(std::string_view text);

/// Outside text (a name, a title) set into a sentence: between U+2068 and U+2069, so it keeps
/// its own direction in a right-to-left interface.
std::string isolated(std::string_view text);

} // namespace ulmar::text
