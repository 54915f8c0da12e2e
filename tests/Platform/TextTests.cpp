/*
 * Checks the Unicode text helpers of ulmar::text against tables of cases. They cover counting and
 * cutting by user-perceived characters, trimming and splitting on Unicode white space, classifying
 * scalars by category, decoding and repairing UTF-8, numeric and localized comparison, case
 * folding, hex, shell quoting and canonical composition. Each row carries a name or its scalar
 * value, so a failure points at its row.
 */
#include "Platform/Text.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace ulmar;

// One row: name labels the failure and characters is the expected count.
struct CountCase {
    const char* name;
    std::string text;
    std::size_t characters;
};

TEST(Text, CountsUserPerceivedCharacters) {
    // A base with combining marks, a pair of regional indicators, emoji linked by joiners, and CR
    // LF each count once, so "a\r\nb" is 3, while each invalid byte counts alone.
    const CountCase cases[] = {
        {"empty", "", 0},
        {"ascii", "hello", 5},
        {"cyrillic", "привет", 6},
        {"combining accent", "e\u0301", 1},
        {"flag", "\U0001F1EE\U0001F1F1", 1},
        {"family emoji", "\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
        {"crlf is one", "a\r\nb", 3},
        {"invalid bytes count singly", std::string("a\xff\xfe", 3), 3},
        {"hebrew with points", "\u05E9\u05C1\u05B8", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::characterCount(c.text), c.characters) << c.name;
}

TEST(Text, PrefixKeepsWholeCharacters) {
    // Four regional indicators form two flags, so a one-character prefix keeps the first pair,
    // which is eight bytes.
    std::string flags = "\U0001F1EE\U0001F1F1\U0001F1FA\U0001F1F8";
    EXPECT_EQ(text::prefix(flags, 1), "\U0001F1EE\U0001F1F1");
    EXPECT_EQ(text::prefix("e\u0301e\u0301", 1), "e\u0301");
    EXPECT_EQ(text::prefix("abc", 3), "abc");
    // A count past the end returns the whole text.
    EXPECT_EQ(text::prefix("abc", 10), "abc");
    EXPECT_EQ(text::prefix("abcdef", 0), "");
    // The count is in characters, so two Cyrillic letters take four bytes.
    EXPECT_EQ(text::prefix("абвг", 2), "аб");
}

TEST(Text, TrimsWhiteSpaceAndLineBreaks) {
    EXPECT_EQ(text::trimmed("  run tests\n"), "run tests");
    EXPECT_EQ(text::trimmed("\t\r\n "), "");
    // No-break space and em space count as white space too.
    EXPECT_EQ(text::trimmed("\u00A0x\u2003"), "x");
    EXPECT_EQ(text::trimmed("inner  space"), "inner  space");
    // An invalid byte is not white space and stays as the raw byte, not a replacement character.
    EXPECT_EQ(text::trimmed(std::string("\xff ", 2)), "\xff");
}

TEST(Text, SplitsAtWhiteSpaceAndLineBreaks) {
    using Pieces = std::vector<std::string_view>;
    // Runs of any white space, line breaks included, separate the pieces, and leading or trailing
    // runs produce no empty pieces.
    EXPECT_EQ(text::splitAtWhiteSpace("  fix \r\n the\t\tbug \n"), (Pieces{"fix", "the", "bug"}));
    // Line separator, ideographic space and NEL split as well.
    EXPECT_EQ(text::splitAtWhiteSpace("a\u2028b\u3000c\u0085d"), (Pieces{"a", "b", "c", "d"}));
    EXPECT_EQ(text::splitAtWhiteSpace(" \n\t"), Pieces{});
    EXPECT_EQ(text::splitAtWhiteSpace(""), Pieces{});
    EXPECT_EQ(text::splitAtWhiteSpace("слово"), Pieces{"слово"});
}

TEST(Text, TrimsHorizontalSpaceButNotLineBreaks) {
    EXPECT_EQ(text::trimmedSpaces(" \t\u00A0\u2003name\u3000 "), "name");
    EXPECT_EQ(text::trimmedSpaces("\nname\n"), "\nname\n");
    // Only the line break survives, because only horizontal space is trimmed.
    EXPECT_EQ(text::trimmedSpaces(" \n "), "\n");
    EXPECT_EQ(text::trimmedSpaces("  "), "");
}

TEST(Text, ListsUserPerceivedCharacters) {
    using Pieces = std::vector<std::string_view>;
    // Returns views into the input, one per user-perceived character, keeping e plus its accent
    // and CR LF whole.
    EXPECT_EQ(text::characters("ae\u0301\r\n"), (Pieces{"a", "e\u0301", "\r\n"}));
    EXPECT_EQ(text::characters("\U0001F1EE\U0001F1F1x"), (Pieces{"\U0001F1EE\U0001F1F1", "x"}));
    EXPECT_EQ(text::characters(""), Pieces{});
}

TEST(Text, AlphanumericsAreLettersMarksAndNumbersOfAnyScript) {
    // Letters of any script, combining marks and numbers, including the fraction ½, are
    // alphanumeric; punctuation, space, NUL, middle dot, emoji and U+FFFD are not.
    const std::pair<char32_t, bool> cases[] = {
        {U'a', true},       {U'Z', true},       {U'7', true},
        {U'\u05D0', true}, // alef
        {U'я', true},       {U'\u0301', true},  {U'\u0663', true},
        {U'\u00BD', true}, // mark, digit, ½
        {U'-', false},      {U'_', false},      {U' ', false},
        {U'\0', false},     {U'\u00B7', false}, {U'\U0001F600', false},
        {U'\uFFFD', false},
    };
    for (const auto& [scalar, alphanumeric] : cases)
        EXPECT_EQ(text::isAlphanumeric(scalar), alphanumeric) << static_cast<unsigned>(scalar);
}

TEST(Text, NumbersAndPunctuationByCategory) {
    struct Case {
        char32_t scalar;
        bool numeric, punctuation;
    };
    // Underscore is connector punctuation, while +, $ and | are symbols and count as neither; the
    // guillemet and the ideographic full stop are punctuation.
    const Case cases[] = {
        {U'7', true, false},      {U'\u0663', true, false}, {U'\u00BD', true, false},
        {U'a', false, false},     {U'.', false, true},      {U',', false, true},
        {U'(', false, true},      {U'_', false, true},      {U'+', false, false},
        {U'$', false, false},     {U'|', false, false},     {U'\u00AB', false, true},
        {U'\u3002', false, true}, {U'\0', false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::isNumeric(c.scalar), c.numeric) << static_cast<unsigned>(c.scalar);
        EXPECT_EQ(text::isPunctuation(c.scalar), c.punctuation) << static_cast<unsigned>(c.scalar);
    }
}

TEST(Text, NextScalarDecodesAndSkipsBadBytes) {
    // A one-byte scalar, a two-byte one, a four-byte one, then an invalid byte.
    std::string s = "a\u05D0\U0001F600\xff";
    std::size_t i = 0;
    EXPECT_EQ(text::nextScalar(s, i), U'a');
    EXPECT_EQ(text::nextScalar(s, i), U'\u05D0');
    EXPECT_EQ(text::nextScalar(s, i), U'\U0001F600');
    // A bad byte yields U+FFFD and advances by one byte, so i ends exactly at the size.
    EXPECT_EQ(text::nextScalar(s, i), U'\uFFFD');
    EXPECT_EQ(i, s.size());
}

TEST(Text, ComparesNumbersByValue) {
    struct Case {
        std::string a, b;
        int order;
    };
    // Digit runs compare by value and leading zeros are ignored, so t02 equals t2; Arabic-Indic ١٠
    // counts as ten, above 9, and runs too long for 64 bits still order correctly. Other scalars
    // compare by code point without folding case, so B (0x42) precedes a (0x61), b (0x62) follows
    // 1 (0x31), and alef U+05D0 follows я U+044F.
    const Case cases[] = {
        {"t2", "t10", -1},
        {"t10", "t2", 1},
        {"t2", "t2", 0},
        {"t02", "t2", 0},
        {"t2a", "t2b", -1},
        {"t2", "t2a", -1},
        {"", "a", -1},
        {"B", "a", -1},              // case-sensitive scalar order, no locale
        {"a9", "a\u0661\u0660", -1}, // Arabic-Indic ten
        {"x99999999999999999999999", "x100000000000000000000000", -1},
        {"ab", "a1", 1},
        {"\u05D0", "\u044F", 1},
    };
    for (const auto& c : cases) {
        int order = text::compareNumeric(c.a, c.b);
        // Only the sign of the result is checked, not its size.
        EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    }
}

TEST(Text, LossyUTF8ReplacesEachInvalidByte) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    // Each invalid byte becomes its own U+FFFD, so a cut sequence of two bytes gives two, and an
    // overlong form, a surrogate and a value past U+10FFFF give one per byte. Valid text, a real
    // U+FFFD and NUL pass unchanged.
    const Case cases[] = {
        {"valid text unchanged", "aé€😀", "aé€😀"},
        {"a real U+FFFD stays", "\uFFFD", "\uFFFD"},
        {"stray continuation", std::string("a\x80z", 3), "a\uFFFDz"},
        {"cut sequence", std::string("\xE2\x82", 2), "\uFFFD\uFFFD"},
        {"overlong slash", std::string("\xC0\xAF", 2), "\uFFFD\uFFFD"},
        {"surrogate", std::string("\xED\xA0\x80", 3), "\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", std::string("\xF4\x90\x80\x80", 4), "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"NUL kept", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::lossyUTF8(c.bytes), c.text) << c.name;
}

TEST(Text, LowerCases) {
    EXPECT_EQ(text::lowercased("LM Studio"), "lm studio");
    // Lower-casing covers Latin with diaeresis and Cyrillic, not only ASCII.
    EXPECT_EQ(text::lowercased("ÜBER Клод"), "über клод");
}

TEST(Text, ContainsIgnoringCase) {
    struct Case {
        const char* text;
        const char* part;
        bool contains;
    };
    // Case is folded in both the text and the part across scripts. An empty part is found even in
    // empty text, and spaces are not skipped, so "Clau de" does not contain "claude".
    const Case cases[] = {
        {"Claude Desktop", "claude", true},
        {"CLAUDE-3", "claude", true},
        {"opus", "claude", false},
        {"ÜBER Клод", "über клод", true},
        {"Клод", "КЛОД", true},
        {"Clau de", "claude", false},
        {"", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::containsCaseInsensitive(c.text, c.part), c.contains)
            << c.text << " / " << c.part;
}

TEST(Text, HexDigits) {
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    // Two lower-case digits per byte, zero-padded, so 0x0f becomes 0f.
    EXPECT_EQ(text::hex(std::as_bytes(std::span(bytes))), "000fa0ff");
    EXPECT_EQ(text::hex({}), "");
}

TEST(Text, ShellQuotedIsOneWord) {
    EXPECT_EQ(text::shellQuoted("/opt/my tools/hc"), "'/opt/my tools/hc'");
    // The whole text goes inside single quotes, each embedded quote becomes '\'' (close, escaped
    // quote, reopen), and $( ) stays literal.
    EXPECT_EQ(text::shellQuoted("it's $(x)"), R"('it'\''s $(x)')");
    // Even empty text yields one word, ''.
    EXPECT_EQ(text::shellQuoted(""), "''");
}

TEST(Text, LocalizedStandardOrderIgnoresCaseAndComparesNumbers) {
    std::vector<std::string> names{"Note 10", "note 2", "Zeta", "alpha", "Note 2"};
    // stable_sort keeps equal elements in input order. note 2 comes before Note 2 in the input,
    // yet the expected order swaps them, so the two must not compare equal and the upper-case form
    // ranks first; Note 2 before Note 10 shows numbers compare by value.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return text::compareLocalizedStandard(a, b) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Note 2", "note 2", "Note 10", "Zeta"}));
    EXPECT_EQ(text::compareLocalizedStandard("a", "a"), 0);
}

TEST(Text, CanonicalFormComposes) {
    // E followed by a combining acute composes to É, and the precomposed é stays as it is.
    EXPECT_EQ(text::canonical("E\u0301t\u00E9"), "\u00C9t\u00E9");
    EXPECT_EQ(text::canonical("plain"), "plain");
    // An invalid byte becomes U+FFFD.
    EXPECT_EQ(text::canonical("\xFF"), "\uFFFD");
    // Case is left alone, so B (0x42) still sorts before a by bytes.
    EXPECT_LT(text::canonical("Beta"), text::canonical("alpha"));
}

TEST(Text, ControlAndFormatCharacters) {
    // C0 and C1 controls and format characters count, among them the zero-width space, the joiner,
    // directional marks and isolates, the BOM and the soft hyphen.
    for (char32_t c : {U'\t', U'\n', U'\0', U'\x7f', U'\x85', U'\u200B', U'\u200D', U'\u200F',
                       U'\u2068', U'\uFEFF', U'\u00AD'})
        EXPECT_TRUE(text::isControlOrFormat(c)) << static_cast<unsigned>(c);
    // Spaces, letters, a combining mark, the line separator and emoji do not count.
    for (char32_t c : {U' ', U'a', U'\u00A0', U'\u0301', U'\u2028', U'\U0001F600'})
        EXPECT_FALSE(text::isControlOrFormat(c)) << static_cast<unsigned>(c);
}

namespace ulmar::text {
namespace {

TEST(TextCollation, LocalizedAndCaseInsensitive) {
    EXPECT_LT(compareLocalizedCaseInsensitive("alpha", "Beta"), 0);
    EXPECT_GT(compareLocalizedCaseInsensitive("Gamma", "beta"), 0);
    EXPECT_EQ(compareLocalizedCaseInsensitive("Alpha", "alpha"), 0);
    // In bytes, é (0xc3) comes after f, so a result below zero shows that collation is used rather
    // than byte order.
    EXPECT_LT(compareLocalizedCaseInsensitive("\xc3\xa9t\xc3\xa9", "f"), 0); // été before f
}

TEST(TextNumbers, NumericAndDecimalDigits) {
    EXPECT_TRUE(isNumber(U'7'));
    EXPECT_TRUE(isNumber(U'\u00bd'));
    EXPECT_TRUE(isNumber(U'\u0663'));
    EXPECT_FALSE(isNumber(U'a'));
    // The Arabic-Indic three is a decimal digit, while ½ is a number but not a decimal digit.
    EXPECT_TRUE(isDecimalDigit(U'\u0663'));
    EXPECT_FALSE(isDecimalDigit(U'\u00bd'));
}

} // namespace
} // namespace ulmar::text
