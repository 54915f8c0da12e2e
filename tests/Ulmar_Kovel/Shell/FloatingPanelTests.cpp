/*
 * Checks that FloatingPanel is a frameless tool window that stays on top and shows without
 * activating. It also checks that each Escape press runs onEscape exactly once, while Escape with
 * no action set and any other key do nothing.
 */
#include "Ulmar_Kovel/Shell/FloatingPanel.h"

#include <QKeyEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace ulmar;

TEST(FloatingPanel, EscapeRunsTheOwnersActionOncePerPress) {
    FloatingPanel panel;
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    panel.resize(200, 40);
    panel.makeKey();

    QTest::keyClick(&panel, Qt::Key_Escape); // without an action: ignored
    int escapes = 0;
    panel.onEscape = [&] { ++escapes; };
    QTest::keyClick(&panel, Qt::Key_Escape);
    QTest::keyClick(&panel, Qt::Key_Escape);
    QTest::keyClick(&panel, Qt::Key_A);
    EXPECT_EQ(escapes, 2);
}
