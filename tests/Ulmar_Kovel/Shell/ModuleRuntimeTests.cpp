/*
 * Tests for the module program's runtime, built by the fixture on fake preferences, workspace,
 * notification center and login item. Each test calls make(), drives the runtime through
 * applicationDidFinishLaunching, reopen, menu actions or the manual executors, then checks the
 * counters the fixture's callbacks bump and the preferences left behind. Time moves only through
 * main.advance, so the companion watcher's tick can be pinned to the tenth of a second. The menu
 * texts are the Russian ones, which hold only while the text language stays at its Russian
 * default.
 */
#include "Shell/RuntimeFixture.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

using namespace ulmar;
using Status = platform::LoginItem::Status;

namespace {

// Adds nothing to the fixture and only gives these tests their own suite name.
struct ModuleRuntimeTest : test::RuntimeFixture {};

// Flattens a menu to one string per item, with a dash for each separator, so a whole menu compares
// in one assertion: settings, separator, quit gives three strings with "—" in the middle.
std::vector<std::string> itemTexts(const QMenu& menu) {
    std::vector<std::string> texts;
    for (QAction* action : menu.actions())
        texts.push_back(action->isSeparator() ? "—" : action->text().toStdString());
    return texts;
}

} // namespace

// The window stays closed only on a later launch whose extra argument is exactly "--login-item" or
// "--from-brenn". Any first launch opens it, and so does "--from-brenn=1", which matches neither
// flag.
TEST_F(ModuleRuntimeTest, TheSettingsWindowOpensAtTheFirstLaunchAndOnPlainLaterOnes) {
    struct Case {
        bool launchedBefore;
        const char* argument;
        bool opens;
    } cases[] = {
        {false, nullptr, true},         {false, "--login-item", true},
        {false, "--from-brenn", true},  {true, nullptr, true},
        {true, "--login-item", false},  {true, "--from-brenn", false},
        {true, "--from-brenn=1", true}, // only the whole argument counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.argument ? c.argument : "plain") +
                     (c.launchedBefore ? " later" : " first"));
        // The key is removed rather than set to false, so a first-launch case sees no stored value
        // at all.
        if (c.launchedBefore)
            standard.set("launchedBefore", true);
        else
            standard.remove("launchedBefore");
        // The program name comes first and the flag, if any, second, as in argv.
        arguments = {"ulmar-kovel"};
        if (c.argument) arguments.push_back(c.argument);
        // The counter is reset per case because each make() wires a new callback into the same
        // fixture field.
        settingsShown = 0;
        make().applicationDidFinishLaunching();
        EXPECT_EQ(settingsShown, c.opens ? 1 : 0);
        // Every case, whichever way it goes, leaves launchedBefore stored as true.
        EXPECT_EQ(standard.boolean("launchedBefore"), true);
    }
}

TEST_F(ModuleRuntimeTest, LaunchStartsTheServicesInOrderAndAReopenShowsTheSettings) {
    standard.set("launchedBefore", true);
    arguments.push_back("--login-item");
    auto& runtime = make();
    // A freshly made runtime is on the kovel row with this status symbol and sees no other icon.
    EXPECT_EQ(runtime.module, ModuleApp::kovel());
    EXPECT_EQ(runtime.symbol, "rectangle.topthird.inset.filled");
    EXPECT_FALSE(runtime.hasOtherIcon());
    runtime.applicationDidFinishLaunching();
    // The order is the one startAction keeps, model, panel, then phone, as wired in the fixture.
    EXPECT_EQ(started, (std::vector<std::string>{"model", "panel", "phone"}));
    EXPECT_EQ(settingsShown, 0);
    // Reopen reports that it handled the event and opens the settings once, even after a
    // login-item launch kept them closed.
    EXPECT_TRUE(runtime.applicationShouldHandleReopen());
    EXPECT_EQ(settingsShown, 1);
}

TEST_F(ModuleRuntimeTest, TheImportCopiesOwnedKeysOnceAndIsNeverRetried) {
    companionSide.set("menuBarSections", true);
    companionSide.set("NSStatusItem Visible UlmarBrennHidden", 3);
    companionSide.set("toolsClaude", true);
    companionSide.set("queueLimit", 4);
    auto& runtime = make();
    // Changing the row after make() but before the launch makes the import run with the trava
    // row's owned keys.
    runtime.module = ModuleApp::trava(); // the row that owns keys
    runtime.applicationDidFinishLaunching();
    EXPECT_EQ(standard.boolean("importedFromBrenn"), true);
    EXPECT_EQ(standard.boolean("menuBarSections"), true);
    EXPECT_EQ(standard.integer("NSStatusItem Visible UlmarBrennHidden"), 3);
    // object() being empty means the key was never written, so these two companion keys are not
    // among those the row copies.
    EXPECT_FALSE(standard.object("toolsClaude"));
    EXPECT_FALSE(standard.object("queueLimit"));

    // This program's row owns nothing: the flag alone is set; a later change is not copied.
    standard.remove("menuBarSections");
    companionSide.set("menuBarSections", false);
    // make() builds a new runtime, whose row is back to kovel; importedFromBrenn is already
    // stored, so this launch copies nothing.
    make().applicationDidFinishLaunching();
    EXPECT_FALSE(standard.object("menuBarSections"));
}

TEST_F(ModuleRuntimeTest, HostedWhileTheCompanionRunsAndWatchedEveryFiveSeconds) {
    companionSide.set("moduleConnected.kovel", true);
    companionRuns(true);
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    EXPECT_TRUE(runtime.connected());
    EXPECT_EQ(runtime.icon(), nullptr);
    EXPECT_TRUE(runtime.watching());

    companionRuns(false); // the companion quits
    // Advancing 4.9 and then 0.1 seconds pins the watcher's interval to exactly five seconds.
    main.advance(4.9);
    EXPECT_TRUE(runtime.connected());
    main.advance(0.1);
    EXPECT_FALSE(runtime.connected());
    // Losing the companion brings back the program's own tray icon.
    ASSERT_NE(runtime.icon(), nullptr);
    EXPECT_TRUE(runtime.watching()); // the preference still says connected
}

TEST_F(ModuleRuntimeTest, LinkedButNotRunningKeepsWatchingAndUnlinkedWaitsForTheNotification) {
    companionSide.set("moduleConnected.kovel", true);
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    EXPECT_FALSE(runtime.connected());
    EXPECT_TRUE(runtime.watching());
    ASSERT_NE(runtime.icon(), nullptr);

    companionRuns(true); // starts: noticed at the next tick
    // One five-second tick is enough to notice the companion has started and to drop the own icon.
    main.advance(5);
    EXPECT_TRUE(runtime.connected());
    EXPECT_EQ(runtime.icon(), nullptr);

    // The companion lets the program go: the preference is off, and nothing watches any more.
    companionSide.set("moduleConnected.kovel", false);
    // The next tick reads the preference as off, so the program leaves hosting and stops its
    // watcher.
    main.advance(5);
    EXPECT_FALSE(runtime.connected());
    EXPECT_FALSE(runtime.watching());
    EXPECT_NE(runtime.icon(), nullptr);
    EXPECT_EQ(main.pending(), 1u); // only the daily update timer is left

    // Connecting again is told by notification and re-checked at once.
    companionSide.set("moduleConnected.kovel", true);
    // Posting only queues the handler on the main executor; nothing runs inside post itself.
    center.post("com.qorda.UlmarBrenn.modules.changed");
    EXPECT_FALSE(runtime.watching()); // handled on the main thread, not inside the post
    // Running the queue lets the handler re-read the preference, connect and start watching again.
    main.runUntilIdle();
    EXPECT_TRUE(runtime.connected());
    EXPECT_TRUE(runtime.watching());
}

TEST_F(ModuleRuntimeTest, TheStatusItemFollowsTheIconSetting) {
    // Any stored value that is not a Boolean counts as on.
    standard.set("showOwnIcon", std::string("yes")); // not a Boolean: read as on
    auto& runtime = make();
    EXPECT_TRUE(runtime.showIcon());
    runtime.applicationDidFinishLaunching();
    ASSERT_NE(runtime.icon(), nullptr);
    EXPECT_EQ(runtime.icon()->toolTip(), "Ulmar Kovel");
    EXPECT_FALSE(runtime.icon()->icon().isNull());

    // Turning the icon off removes the tray item and stores false; turning it on again rebuilds
    // it.
    runtime.setShowIcon(false);
    EXPECT_EQ(runtime.icon(), nullptr);
    EXPECT_EQ(standard.boolean("showOwnIcon"), false);
    runtime.setShowIcon(true);
    EXPECT_NE(runtime.icon(), nullptr);

    // hasOtherIcon is a replaceable callable; updateStatusItem re-reads it and drops the tray item
    // when it reports true.
    runtime.hasOtherIcon = [] { return true; };
    runtime.updateStatusItem();
    EXPECT_EQ(runtime.icon(), nullptr);
}

TEST_F(ModuleRuntimeTest, AnUnknownSymbolStillMakesTheItemWithItsMenu) {
    auto& runtime = make();
    // An unknown symbol yields a null image, yet the item and its context menu are still made.
    runtime.symbol = "no.such.symbol";
    runtime.updateStatusItem();
    ASSERT_NE(runtime.icon(), nullptr);
    EXPECT_TRUE(runtime.icon()->icon().isNull());
    EXPECT_NE(runtime.icon()->contextMenu(), nullptr);
}

TEST_F(ModuleRuntimeTest, TheTrayMenuOpensTheSettingsAndQuits) {
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    ASSERT_NE(runtime.icon(), nullptr);
    QMenu* menu = runtime.icon()->contextMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(itemTexts(*menu),
              (std::vector<std::string>{"Настройки…", "—", "Выйти из Ulmar Kovel"}));
    settingsShown = 0;
    // Index 0 is the settings item, 1 the separator and 2 the quit item; trigger() runs each slot
    // at once.
    menu->actions()[0]->trigger();
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(terminated, 0);
    menu->actions()[2]->trigger();
    EXPECT_EQ(terminated, 1);
}

TEST_F(ModuleRuntimeTest, TheMainMenuHasTheProgramEditAndWindowMenus) {
    auto& runtime = make();
    runtime.applicationDidFinishLaunching();
    const auto& menus = runtime.mainMenus();
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus[0]->title(), "Ulmar Kovel");
    EXPECT_EQ(menus[1]->title(), "Правка");
    EXPECT_EQ(menus[2]->title(), "Окно");
    // Pairs each action's text with its shortcut in portable text form, such as "Выйти из Ulmar
    // Kovel Ctrl+Q".
    auto keys = [](const QMenu* menu) {
        std::vector<std::string> found;
        for (QAction* action : menu->actions())
            found.push_back(action->text().toStdString() + " " +
                            action->shortcut().toString().toStdString());
        return found;
    };
    EXPECT_EQ(keys(menus[0]), std::vector<std::string>{"Выйти из Ulmar Kovel Ctrl+Q"});
    EXPECT_EQ(keys(menus[1]),
              (std::vector<std::string>{"Отменить Ctrl+Z", "Вырезать Ctrl+X", "Скопировать Ctrl+C",
                                        "Вставить Ctrl+V", "Выбрать всё Ctrl+A"}));
    EXPECT_EQ(keys(menus[2]), std::vector<std::string>{"Закрыть окно Ctrl+W"});
    // The program menu's quit item goes through the terminate callback, like the tray one.
    menus[0]->actions()[0]->trigger();
    EXPECT_EQ(terminated, 1);
}

TEST_F(ModuleRuntimeTest, TheLoginItemShowsTheStatusTheSystemReports) {
    loginItem.current = Status::enabled;
    auto& runtime = make();
    EXPECT_EQ(runtime.loginItem(), Status::enabled);
    // Turning the login item off reports notRegistered and does not open the system settings.
    runtime.setLoginItem(false);
    EXPECT_EQ(runtime.loginItem(), Status::notRegistered);
    EXPECT_EQ(loginItem.settingsOpened, 0);

    loginItem.refuses = true; // the user must allow it first
    // A refused registration reports requiresApproval and opens the system settings once so the
    // user can allow it.
    runtime.setLoginItem(true);
    EXPECT_EQ(runtime.loginItem(), Status::requiresApproval);
    EXPECT_EQ(loginItem.settingsOpened, 1);
}
