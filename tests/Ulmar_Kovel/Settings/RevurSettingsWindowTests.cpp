/*
 * Tests RevurSettingsWindow, which builds the settings window when asked, drops it when it is
 * closed and keeps its frame in the preferences. The fixture passes a services factory, so each
 * opening gets new services. The fixture also sends the runtime's showSettings hook to the owner's
 * show. The tests check the first window's size and centring, the menu and its quit key, how the
 * frame is saved and the fallback when it can't be used, that each opening rebuilds the form from
 * new data, and which sections show when no blocks are chosen.
 */
#include "Settings/SettingsFixture.h"
#include "Ulmar_Kovel/Settings/RevurSettingsWindow.h"
#include "Ulmar_Kovel/Shell/ModuleAppSection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QtTest/QTest>

using namespace ulmar;

namespace {

struct SettingsWindowTest : test::SettingsFixture {
    std::unique_ptr<RevurSettingsWindow> owner;

    void SetUp() override {
        makeSettings();
        owner = std::make_unique<RevurSettingsWindow>(*runtime, standard,
                                                      [this] { return services(); });
        // Lets applicationDidFinishLaunching open the window through this owner, as the first test
        // needs.
        runtime->showSettings = [this] { owner->show(); };
    }
    void TearDown() override { owner.reset(); }

    void closeWindow() {
        owner->window()->close();
        // Closing only schedules deletion; flushing DeferredDelete events destroys the window now,
        // so the next show must build a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

} // namespace

TEST_F(SettingsWindowTest, TheFirstLaunchOpensOneTitledWindowOfTheGivenSize) {
    runtime->applicationDidFinishLaunching();
    QWidget* window = owner->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Ulmar Kovel");
    EXPECT_EQ(window->size(), QSize(520, 620));
    EXPECT_EQ(window->minimumSize(), QSize(420, 420));
    EXPECT_NE(window->findChild<ModuleAppSection*>(), nullptr);
    // Centred when no frame was remembered.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Allows up to two pixels of rounding between the window's centre and the centre of the
    // available area.
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2);

    owner->show(); // a second show only brings it forward
    EXPECT_EQ(owner->window(), window);
    // Counts the visible top-level windows with this title, to prove the second show didn't create
    // a second window.
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == "Ulmar Kovel") ++windows;
    EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, TheWindowShowsTheMainMenuAndItsQuitKeyQuits) {
    owner->show();
    auto* bar = owner->window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[1]->text(), "Правка");
    // The key click reaches the quit shortcut only in an active window, so the test waits for
    // activation first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner->window()));
    QTest::keyClick(owner->window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminated, 1);
}

TEST_F(SettingsWindowTest, ClosingDropsTheWindowAndTheNextOneKeepsItsFrame) {
    owner->show();
    QPointer<QWidget> first = owner->window();
    first->setGeometry(40, 50, 600, 700);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(owner->window(), nullptr);
    // The frame is saved under this key as four space-separated integers: x, y, width and height.
    EXPECT_EQ(standard.text("WindowFrame UlmarKovelWindow"), "40 50 600 700");

    owner->show();
    ASSERT_NE(owner->window(), nullptr);
    EXPECT_EQ(owner->window()->geometry(), QRect(40, 50, 600, 700));
}

TEST_F(SettingsWindowTest, AFrameOffEveryScreenOrUnreadableIsCentred) {
    // Each frame here can't be used: one lies far off every screen, one isn't numbers, and one has
    // only three fields. Each must fall back to centring.
    for (const char* stored : {"90000 90000 600 700", "garbage", "1 2 3"}) {
        standard.set("WindowFrame UlmarKovelWindow", std::string(stored));
        owner->show();
        QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((owner->window()->geometry().center() - area.center()).manhattanLength(), 2)
            << stored;
        closeWindow();
    }
    // The parser itself rejects a negative width.
    EXPECT_EQ(RevurSettingsWindow::parseFrame("1 2 -3 4"), std::nullopt);
}

TEST_F(SettingsWindowTest, EachOpeningReadsTheHookAndTheListsAgainWithFreshViewState) {
    settings->setBlocks({RevurBlock::calendar, RevurBlock::shortcuts, RevurBlock::sessions});
    store.calendars = {{"w", "Work", "", std::nullopt, false}};
    shortcutList = {"Deploy"};
    owner->show();
    ASSERT_NE(owner->form(), nullptr);
    EXPECT_EQ(model.hookReads, 1);
    EXPECT_EQ(owner->form()->calendars().size(), 1u);
    settle();
    EXPECT_EQ(owner->form()->shortcutNames(), shortcutList);

    // A failed connect is remembered only while the window stays open.
    executable = "relative";
    // With a relative executable path, connectHook fails and the form records that failure.
    owner->form()->connectHook();
    EXPECT_TRUE(owner->form()->hookFailed());
    closeWindow();
    EXPECT_EQ(owner->form(), nullptr);

    store.calendars.push_back({"h", "Home", "", std::nullopt, false});
    shortcutList.push_back("Backup");
    owner->show();
    EXPECT_FALSE(owner->form()->hookFailed());
    EXPECT_EQ(model.hookReads, 3); // the failed connect read it once too
    EXPECT_EQ(owner->form()->calendars().size(), 2u);
    // Right after opening, the shortcut list is empty; it fills only after settle runs the pending
    // listing work.
    EXPECT_TRUE(owner->form()->shortcutNames().empty());
    settle();
    EXPECT_EQ(owner->form()->shortcutNames().size(), 2u);

    // The model publishes: the open form redraws.
    model.state.veskoInstalled = true;
    owner->modelChanged();
    // With the companion installed, the download label is hidden, which proves that modelChanged
    // redraws the form already open.
    EXPECT_TRUE(owner->form()->findChild<QLabel*>("companionDownload")->isHidden());
}

TEST_F(SettingsWindowTest, WithEveryBlockOffOnlyTheFixedSectionsShow) {
    settings->setBlocks({});
    owner->show();
    using S = SettingsForm::Section;
    // These six sections depend on blocks and must all be hidden; the six in the next loop always
    // show.
    for (S section : {S::quota, S::calendar, S::system, S::shortcuts, S::shelf, S::hook})
        EXPECT_FALSE(owner->form()->section(section)->isVisible()) << static_cast<int>(section);
    for (S section : {S::blocks, S::opening, S::look, S::companion, S::phone, S::app})
        EXPECT_TRUE(owner->form()->section(section)->isVisible()) << static_cast<int>(section);
}
