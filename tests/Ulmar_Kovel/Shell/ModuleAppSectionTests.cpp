/*
 * Tests ModuleAppSection, the settings section with the version, login-item, icon and auto-update
 * rows, the update button, the page link and quit. Each test builds it on the runtime fixture with
 * flags for showAll and ownHandle. The fixture's companion, login item, update feed and workspace
 * let the tests drive the section and watch its results. The tests follow row visibility as the
 * connection changes, toggle writes to the preferences, the update button through check and
 * install, and the last row's page link and quit.
 */
#include "Shell/RuntimeFixture.h"
#include "Ulmar_Kovel/Shell/ModuleAppSection.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

using namespace ulmar;
using Status = platform::LoginItem::Status;

namespace {

struct ModuleAppSectionTest : test::RuntimeFixture {
    std::unique_ptr<ModuleAppSection> section;

    ModuleAppSection& build(bool showAll, bool ownHandle) {
        section =
            std::make_unique<ModuleAppSection>(*runtime, runtime->updater(), showAll, ownHandle);
        return *section;
    }
    // Marks the module connected on the companion side and sets the companion running, then has
    // the runtime check the host, which the section reacts to at once.
    void connect() {
        companionSide.set("moduleConnected.kovel", true);
        companionRuns(true);
        runtime->checkHost();
    }
};

// Visibility as the section means it, whether or not the section itself is on screen.
bool shown(QWidget* widget) {
    return !widget->isHidden();
}

} // namespace

TEST_F(ModuleAppSectionTest, RowsFollowTheConnectionState) {
    struct Case {
        bool connected, showAll, ownHandle;
        // Once connected, the connected row replaces the login and icon toggles unless showAll is
        // set; ownHandle hides the icon toggle and its note.
        bool label, loginToggle, iconToggle;
    } cases[] = {
        {false, false, false, false, true, true}, {true, false, false, true, false, false},
        {false, true, false, true, true, true},   {true, true, false, true, true, true},
        {false, false, true, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.connected << c.showAll << c.ownHandle);
        // Each case calls make again, so no state carries over from the case before.
        make();
        if (c.connected) connect();
        auto& s = build(c.showAll, c.ownHandle);
        EXPECT_EQ(shown(s.connectedRow), c.label);
        EXPECT_EQ(shown(s.loginItemToggle), c.loginToggle);
        EXPECT_EQ(shown(s.iconToggle), c.iconToggle);
        // The icon note always follows the icon toggle's visibility.
        EXPECT_EQ(shown(s.iconNote), c.iconToggle);
        for (QWidget* always :
             {static_cast<QWidget*>(s.versionValue), static_cast<QWidget*>(s.autoToggle),
              static_cast<QWidget*>(s.updateButton), static_cast<QWidget*>(s.pageLink),
              static_cast<QWidget*>(s.quitButton)})
            EXPECT_TRUE(shown(always));
    }
}

TEST_F(ModuleAppSectionTest, ConnectingLaterHidesTheTogglesAtOnce) {
    make();
    auto& s = build(false, false);
    EXPECT_TRUE(shown(s.loginItemToggle));
    connect();
    EXPECT_FALSE(shown(s.loginItemToggle));
    EXPECT_TRUE(shown(s.connectedRow));
}

TEST_F(ModuleAppSectionTest, VersionRowShowsVersionAndBuildWithZeroForMissingParts) {
    bundle = {"1.4", "", "/x"};
    make();
    // A missing build shows as 0 in parentheses after the version, and a missing version shows as
    // 0 too.
    EXPECT_EQ(build(false, false).versionValue->text(), "1.4 (0)");
    EXPECT_EQ(versionText("", "7"), "0 (7)");
}

TEST_F(ModuleAppSectionTest, TogglesChangeTheSettingsAndSpringBackWhenRefused) {
    make();
    auto& s = build(false, false);
    // One click turns the icon off both in the runtime and in the saved showOwnIcon preference.
    s.iconToggle->click();
    EXPECT_FALSE(runtime->showIcon());
    EXPECT_EQ(standard.boolean("showOwnIcon"), false);

    s.autoToggle->click();
    EXPECT_EQ(standard.boolean("autoCheckUpdates"), false);

    // A refusing login item leaves the toggle unchecked and opens the system settings once; once
    // it stops refusing, the next click turns the toggle on.
    loginItem.refuses = true;
    s.loginItemToggle->click();
    EXPECT_FALSE(s.loginItemToggle->isChecked()); // requires approval: not on
    EXPECT_EQ(loginItem.settingsOpened, 1);
    loginItem.refuses = false;
    s.loginItemToggle->click();
    EXPECT_TRUE(s.loginItemToggle->isChecked());
}

TEST_F(ModuleAppSectionTest, TheUpdateRowWalksThroughCheckAndInstall) {
    make();
    auto& s = build(false, false);
    EXPECT_EQ(s.updateButton->text(), "Проверить обновления");
    EXPECT_FALSE(shown(s.updateText));

    // While the check runs, the button is disabled and relabelled; settle lets the check finish
    // and reveals the result text.
    s.updateButton->click();
    EXPECT_EQ(s.updateButton->text(), "Проверяю…");
    EXPECT_FALSE(s.updateButton->isEnabled());
    settle();
    EXPECT_TRUE(shown(s.updateText));
    EXPECT_EQ(s.updateText->text(), "Установлена последняя версия");

    // With a release in the feed, the check reports that version and turns the button into install
    // and restart.
    feed = ModuleUpdater::Release{"2.0", "1", "https://updates.qorda.com/x.dmg", ""};
    s.updateButton->click();
    settle();
    EXPECT_EQ(s.updateText->text(), "Доступна версия 2.0");
    EXPECT_EQ(s.updateButton->text(), "Установить и перезапустить");
    // A failing swap re-enables the button after settle and shows the failure message after a
    // fixed prefix.
    swapFailure = "/Applications is not writable";
    s.updateButton->click();
    EXPECT_EQ(s.updateButton->text(), "Устанавливаю…");
    EXPECT_FALSE(s.updateButton->isEnabled());
    settle();
    EXPECT_TRUE(s.updateButton->isEnabled());
    EXPECT_TRUE(shown(s.errorText));
    EXPECT_EQ(s.errorText->text(), "Обновление не установлено: /Applications is not writable");
}

TEST_F(ModuleAppSectionTest, TheLastRowOpensThePageAndQuits) {
    make();
    auto& s = build(false, false);
    EXPECT_EQ(s.quitButton->text(), "Выйти из Ulmar Kovel");
    // Activating the link opens the module's page through the workspace; quit asks the runtime to
    // terminate exactly once.
    emit s.pageLink->linkActivated("page");
    EXPECT_EQ(workspace.opened, std::vector<std::string>{"https://updates.qorda.com/apps/kovel/"});
    s.quitButton->click();
    EXPECT_EQ(terminated, 1);
}
