#include "Shell/RuntimeFixture.h"
#include "Ulmar_Kovel/Settings/RevurSettingsWindow.h"
#include "Ulmar_Kovel/Shell/ModuleAppSection.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QtTest/QTest>

using namespace ulmar;

namespace {

struct SettingsWindowTest : test::RuntimeFixture {
    std::unique_ptr<RevurSettingsWindow> settings;

    void SetUp() override {
        make();
        settings = std::make_unique<RevurSettingsWindow>(*runtime, standard);
        runtime->showSettings = [this] { settings->show(); };
    }
    void TearDown() override { settings.reset(); }
};

} // namespace

TEST_F(SettingsWindowTest, TheFirstLaunchOpensOneTitledWindowOfTheGivenSize) {
    runtime->applicationDidFinishLaunching();
    QWidget* window = settings->window();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Ulmar Kovel");
    EXPECT_EQ(window->size(), QSize(520, 620));
    EXPECT_EQ(window->minimumSize(), QSize(420, 420));
    EXPECT_NE(window->findChild<ModuleAppSection*>(), nullptr);
    // Centred when no frame was remembered.
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 2);

    settings->show(); // a second show only brings it forward
    EXPECT_EQ(settings->window(), window);
    int windows = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == "Ulmar Kovel") ++windows;
    EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, TheWindowShowsTheMainMenuAndItsQuitKeyQuits) {
    settings->show();
    auto* bar = settings->window()->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->actions().size(), 3);
    EXPECT_EQ(bar->actions()[1]->text(), "Правка");
    ASSERT_TRUE(QTest::qWaitForWindowActive(settings->window()));
    QTest::keyClick(settings->window(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(terminated, 1);
}

TEST_F(SettingsWindowTest, ClosingDropsTheWindowAndTheNextOneKeepsItsFrame) {
    settings->show();
    QPointer<QWidget> first = settings->window();
    first->setGeometry(40, 50, 600, 700);
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(settings->window(), nullptr);
    EXPECT_EQ(standard.text("WindowFrame UlmarKovelWindow"), "40 50 600 700");

    settings->show();
    ASSERT_NE(settings->window(), nullptr);
    EXPECT_EQ(settings->window()->geometry(), QRect(40, 50, 600, 700));
}

TEST_F(SettingsWindowTest, AFrameOffEveryScreenOrUnreadableIsCentred) {
    for (const char* stored : {"90000 90000 600 700", "garbage", "1 2 3"}) {
        standard.set("WindowFrame UlmarKovelWindow", std::string(stored));
        settings->show();
        QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE((settings->window()->geometry().center() - area.center()).manhattanLength(), 2)
            << stored;
        settings->window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_EQ(RevurSettingsWindow::parseFrame("1 2 -3 4"), std::nullopt);
}
