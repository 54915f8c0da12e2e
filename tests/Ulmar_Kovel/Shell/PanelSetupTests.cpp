/*
 * Tests for free functions of the panel setup and the text table. Right-to-left layout depends
 * only on the first preferred language. startAction runs whichever start services are present, in
 * a fixed order. Texts falls back to the Russian key wherever the Hebrew table has no entry or the
 * language has no texts.
 */
#include "Shell/RuntimeFixture.h"
#include "Ulmar_Kovel/Shell/Texts.h"

using namespace ulmar;

// Only a first language of Hebrew, with or without a region, turns right-to-left on; Hebrew later
// in the list, an empty list or "hu" leave it off.
TEST(PanelSetup, HebrewFirstLaysTheInterfaceOutRightToLeft) {
    test::TempFolder temp;
    struct Case {
        std::vector<std::string> languages;
        bool rightToLeft;
    } cases[] = {
        {{"he-IL", "ru"}, true}, {{"he"}, true}, {{"ru", "he"}, false},
        {{"en-US"}, false},      {{}, false},    {{"hu"}, false},
    };
    for (const auto& c : cases) {
        // Each case opens fresh preferences on the same folder so its result is read back on its
        // own.
        platform::Defaults standard("com.qorda.UlmarKovel", temp / "prefs");
        // An unrelated argument-domain entry is seeded so the later count check proves the setup
        // adds to that domain without replacing it.
        standard.setArgumentDomain({{"Other", 1}});
        setUpRightToLeft(appLanguageFor(c.languages), standard);
        EXPECT_EQ(isRightToLeft(standard), c.rightToLeft) << ::testing::PrintToString(c.languages);
        EXPECT_EQ(standard.argumentDomain().count("Other"), 1u);
        EXPECT_FALSE(standard.object("launchedBefore")); // nothing stored
    }
}

TEST(PanelSetup, TheStartActionStartsWhatExistsInOrder) {
    std::vector<std::string> ran;
    StartServices services;
    services.model = [&] { ran.push_back("model"); };
    services.phone = [&] { ran.push_back("phone"); };
    // Only model and phone are set, so the panel step is skipped and the order of the rest is
    // kept.
    startAction(services)();
    EXPECT_EQ(ran, (std::vector<std::string>{"model", "phone"}));
    // With no services at all, the action runs and does nothing.
    startAction({})(); // nothing there yet: nothing to start
}

TEST(Texts, HebrewFormsReplaceTheRussianOnesWhereTheTableHasThem) {
    EXPECT_EQ(Texts::localized("Настройки…"), "Настройки…");
    Texts::setLanguage(AppLanguage::he);
    EXPECT_EQ(Texts::localized("Настройки…"), "הגדרות…");
    EXPECT_EQ(Texts::localized("Нет такого текста"), "Нет такого текста");
    // English has no table, so the Russian keys are returned unchanged.
    Texts::setLanguage(AppLanguage::en); // no English texts: the Russian ones show
    EXPECT_EQ(Texts::localized("Настройки…"), "Настройки…");
    // The language is process-wide, so it goes back to Russian for the tests that expect the
    // Russian menu texts.
    Texts::setLanguage(AppLanguage::ru);
}
