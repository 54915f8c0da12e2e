/*
 * Checks how the program picks one of its three languages and how a text or list is chosen for
 * that language. Hebrew results that start with a non-Hebrew character get a leading right-to-left
 * mark (U+200F). appLanguageFor reads the preferred-language list; textIn and linesIn choose among
 * English, Russian and Hebrew forms and fall back to English when a form is absent.
 * Hebrew::fromRussian supplies the Hebrew form from a fixed table when only English and Russian
 * are given.
 */
#include "RemoteCore/Language/AppLanguage.h"
#include "RemoteCore/Language/Hebrew.h"

#include <gtest/gtest.h>

#include <cctype>

using namespace ulmar;

TEST(AppLanguage, RawTextsAreTheLanguageCodes) {
    EXPECT_EQ(enumText(AppLanguage::en), "en");
    EXPECT_EQ(enumText(AppLanguage::ru), "ru");
    EXPECT_EQ(enumText(AppLanguage::he), "he");
    EXPECT_EQ(enumFromText<AppLanguage>("he"), AppLanguage::he);
    // Matching is exact and case-sensitive: upper case, a region tag, an empty text and a code the
    // program lacks all give nothing.
    for (const char* text : {"EN", "he-IL", "", "de"})
        EXPECT_FALSE(enumFromText<AppLanguage>(text)) << text;
}

TEST(AppLanguage, FirstSpokenPreferredLanguageDecides) {
    // Only the part before a region tag counts, and languages the program lacks are skipped.
    // English is chosen for an empty list or when nothing matches, as with "Base" or "".
    const std::pair<std::vector<std::string>, AppLanguage> cases[] = {
        {{"he"}, AppLanguage::he},
        {{"he-IL"}, AppLanguage::he},
        {{"ru"}, AppLanguage::ru},
        {{"ru-RU", "he"}, AppLanguage::ru},
        {{"en"}, AppLanguage::en},
        {{"en", "he"}, AppLanguage::en},
        {{"de"}, AppLanguage::en},
        {{"de", "he"}, AppLanguage::he}, // the program has no German, so Hebrew comes first
        {{"Base"}, AppLanguage::en},
        {{""}, AppLanguage::en},
        {{}, AppLanguage::en},
    };
    for (const auto& [languages, expected] : cases)
        EXPECT_EQ(appLanguageFor(languages), expected) << testing::PrintToString(languages);
}

TEST(AppLanguage, TextPicksTheFormAndMarksHebrew) {
    EXPECT_EQ(textIn(AppLanguage::en, "Done", "Готово", "בוצע"), "Done");
    EXPECT_EQ(textIn(AppLanguage::ru, "Done", "Готово", "בוצע"), "Готово");
    // A missing form falls back to English, not to another translation.
    EXPECT_EQ(textIn(AppLanguage::ru, "Done", std::nullopt, "בוצע"), "Done");
    EXPECT_EQ(textIn(AppLanguage::he, "Done", "Готово", "בוצע"), "בוצע");
    // Hebrew text starting with a Latin letter gets U+200F in front; text starting with Hebrew is
    // left as it is.
    EXPECT_EQ(textIn(AppLanguage::he, "Done", "Готово", "AI בוצע"), "\u200FAI בוצע");
    EXPECT_EQ(textIn(AppLanguage::he, "Done", "Готово", std::nullopt), "Done");
}

TEST(AppLanguage, LinesPickWholeLists) {
    using Lines = std::vector<std::string>;
    Lines en = {"one", "two"};
    EXPECT_EQ(linesIn(AppLanguage::en, en, Lines{"раз"}, Lines{"אחת"}), en);
    // An empty list is a real form, not a missing one, so it is returned instead of English.
    EXPECT_EQ(linesIn(AppLanguage::ru, en, Lines{}, Lines{"אחת"}), Lines{});
    EXPECT_EQ(linesIn(AppLanguage::ru, en, std::nullopt, std::nullopt), en);
    // Marking is decided line by line: only the line starting with a digit gets U+200F, and "x"
    // has no Hebrew, so it stays plain.
    EXPECT_EQ(linesIn(AppLanguage::he, en, std::nullopt, Lines{"אחת", "2 שתיים", "x"}),
              (Lines{"אחת", "\u200F2 שתיים", "x"}));
    EXPECT_EQ(linesIn(AppLanguage::he, en, std::nullopt, std::nullopt), en);
    EXPECT_EQ(linesIn(AppLanguage::he, en, std::nullopt, Lines{}), Lines{});
}

TEST(Hebrew, ContainsLooksForTheHebrewBlock) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"Claude is working", false},
        {"работает", false},
        {"\u05BE", true},    // maqaf
        {"abc\u05B8", true}, // a point alone
        {"\u058F", false},   // just below the block
        {"\u0600", false},   // just above it
        {"\u05FF", true},
        {"\xD7", false}, // a cut sequence is no Hebrew
        {"x \u05E9\u05DC\u05D5\u05DD", true},
    };
    // The Hebrew block is taken as U+0590 through U+05FF with both ends included. A lone lead byte
    // of a two-byte UTF-8 sequence counts as no character at all.
    for (const auto& [text, hebrew] : cases)
        EXPECT_EQ(Hebrew::contains(text), hebrew) << text;
}

TEST(Hebrew, MarksOnlyHebrewThatStartsOtherwise) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Claude", "Claude"},
        {"Привет", "Привет"},
        {"123", "123"},
        {"\u05E9\u05DC\u05D5\u05DD AI", "\u05E9\u05DC\u05D5\u05DD AI"},
        {"\u200FAI \u05E9\u05DC\u05D5\u05DD", "\u200FAI \u05E9\u05DC\u05D5\u05DD"},
        {"AI \u05E9\u05DC\u05D5\u05DD", "\u200FAI \u05E9\u05DC\u05D5\u05DD"},
        {" \u05E9", "\u200F \u05E9"},
        {"5% \u05E0\u05D5\u05EA\u05E8\u05D5", "\u200F5% \u05E0\u05D5\u05EA\u05E8\u05D5"},
        {"\U0001F600\u05E9", "\u200F\U0001F600\u05E9"},
    };
    // A text is marked when it holds Hebrew but its first character is not Hebrew, even when that
    // character is a space, a digit or an emoji. Text already starting with the mark is left
    // alone, so marking twice changes nothing.
    for (const auto& [text, marked] : cases) {
        EXPECT_EQ(Hebrew::markRightToLeft(text), marked) << text;
        EXPECT_EQ(Hebrew::markRightToLeft(marked), marked) << "twice: " << text;
    }
}

TEST(Hebrew, FromRussianByTableRunningProgramAndPrefixes) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {"Кэш", "מטמון"},
        {"Корзина", "פח"},
        {"Удалить нельзя.", "אי אפשר להסיר."},
        {"Кэш ", std::nullopt}, // exact match only
        {"кэш", std::nullopt},
        {"", std::nullopt},
        {"сейчас работает Xcode", "פועל עכשיו: Xcode"},
        {"сейчас работает ", "פועל עכשיו: "},
        {"сейчас работает \u0301X", std::nullopt}, // the mark joins the blank: another character
        {"Скачанные образы симулятора, уже установлены: ", "תמונות סימולטור שהורדו, כבר מותקנות: "},
        {"Скачанные образы симулятора, уже установлены: iOS 17.5, iOS 18.0",
         "תמונות סימולטור שהורדו, כבר מותקנות: iOS 17.5, iOS 18.0"},
        {"Скачанные образы симулятора, не установлены: watchOS 11",
         "תמונות סימולטור שהורדו, לא מותקנות: watchOS 11"},
        {"Скачанные модели AI (Hugging Face)", "מודלי AI שהורדו (Hugging Face)\u200E"},
    };
    // Lookup is by whole, exact text, case- and space-sensitive. The exceptions are the listed
    // prefixes, whose remainder is copied after the Hebrew prefix; a combining mark right after
    // the prefix's closing space breaks that match.
    for (const auto& [russian, hebrew] : cases)
        EXPECT_EQ(Hebrew::fromRussian(russian), hebrew) << russian.value_or("(none)");
}

TEST(Hebrew, RussianTableKeepsParenthesesAfterLatinLeftToRight) {
    const auto& table = Hebrew::russianTable();
    // The count is fixed, so any change to the table must update it here.
    EXPECT_EQ(table.size(), 111u); // no key repeats
    for (auto lead : Hebrew::russianPrefixes)
        EXPECT_TRUE(table.contains(lead)) << lead;
    constexpr std::string_view leftToRightMark = "\u200E";
    // Each U+200E must follow a ')' that itself follows an ASCII letter, and each such ')' must be
    // followed by U+200E. Together, the two checks put the mark exactly there.
    for (const auto& [russian, hebrew] : table) {
        for (std::size_t i = 0; i < hebrew.size(); ++i) {
            if (hebrew.substr(i).starts_with(leftToRightMark)) {
                // i > 1 keeps hebrew[i - 2] inside the string.
                ASSERT_GT(i, 1u) << russian;
                EXPECT_EQ(hebrew[i - 1], ')') << russian;
                // The cast to unsigned char keeps isalpha defined for the bytes of multi-byte
                // UTF-8 text, which are negative as plain char.
                EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(hebrew[i - 2]))) << russian;
            }
            if (hebrew[i] == ')' && i > 0 &&
                std::isalpha(static_cast<unsigned char>(hebrew[i - 1]))) {
                EXPECT_TRUE(hebrew.substr(i + 1).starts_with(leftToRightMark)) << russian;
            }
        }
    }
}

TEST(AppLanguage, TextFromEnglishAndRussian) {
    EXPECT_EQ(textIn(AppLanguage::en, "Trash", "Корзина"), "Trash");
    EXPECT_EQ(textIn(AppLanguage::ru, "Trash", "Корзина"), "Корзина");
    EXPECT_EQ(textIn(AppLanguage::he, "Trash", "Корзина"), "פח");
    // This Russian text is not in the table, so the English form is used.
    EXPECT_EQ(textIn(AppLanguage::he, "Xcode caches", "Кэши Xcode"), "Xcode caches");
    // English that holds Hebrew is still marked when it is used as the Hebrew fallback.
    EXPECT_EQ(textIn(AppLanguage::he, "AI קבצים", "нет в таблице"), "\u200FAI קבצים");
    EXPECT_EQ(textIn(AppLanguage::he, "Xcode archives", "Архивы Xcode"), "ארכיוני Xcode");
}
