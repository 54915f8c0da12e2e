/*
 * Tests preferredLanguages through a lookup function in place of the real environment, so each
 * case sees only the variables it lists. The cases expect LANGUAGE's colon list first, then one
 * messages locale taken from LC_ALL, LC_MESSAGES or LANG. Underscores become hyphens, encoding and
 * modifier suffixes are dropped, C and POSIX give nothing, and empty or repeated items are
 * skipped.
 */
#include "Platform/Languages.h"

#include <gtest/gtest.h>

#include <map>

using namespace ulmar;

TEST(Languages, PreferredListThenMessagesLocale) {
    struct Case {
        std::map<std::string, std::string> environment;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"LANG", "he_IL.UTF-8"}}, {"he-IL"}},
        {{{"LANG", "C.UTF-8"}}, {}},
        {{{"LANG", "POSIX"}}, {}},
        {{{"LANGUAGE", "ru:en"}, {"LANG", "de_DE.UTF-8"}}, {"ru", "en", "de-DE"}},
        {{{"LANGUAGE", "ru::ru_RU"}, {"LANG", "ru_RU.UTF-8@euro"}}, {"ru", "ru-RU"}},
        {{{"LC_ALL", "he_IL"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}}, {"he-IL"}},
        {{{"LC_ALL", ""}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}}, {"ru-RU"}},
    };
    for (const auto& c : cases) {
        // Returns nullptr for names the case does not set, as getenv does for unset variables.
        auto lookup = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(platform::preferredLanguages(lookup), c.expected)
            << testing::PrintToString(c.environment);
    }
}
