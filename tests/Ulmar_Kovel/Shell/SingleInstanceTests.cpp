#include "Support/TempFolder.h"
#include "Ulmar_Kovel/Shell/SingleInstance.h"

#include <QCoreApplication>
#include <QLocalSocket>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace ulmar;

TEST(SingleInstance, ALaterLaunchHandsOverToTheFirstAndTheLockEndsWithIt) {
    test::TempFolder temp;
    int reopened = 0;
    {
        SingleInstance first(temp.path(), "kovel");
        ASSERT_TRUE(first.claim());
        QObject::connect(&first, &SingleInstance::reopened, [&] { ++reopened; });

        SingleInstance second(temp.path(), "kovel");
        EXPECT_FALSE(second.claim());
        // A stranger's message means nothing; the handover reaches the first copy's loop.
        QLocalSocket stranger;
        stranger.connectToServer(QString::fromStdString((temp / "kovel.socket").string()));
        ASSERT_TRUE(stranger.waitForConnected(2000));
        stranger.write(QByteArray(200, 'x'));
        stranger.flush();
        EXPECT_TRUE(second.handOver());
        EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 5000));
        QTest::qWait(50);
        EXPECT_EQ(reopened, 1);
    }
    SingleInstance later(temp.path(), "kovel");
    EXPECT_TRUE(later.claim()); // the first has ended: a new copy runs, over the old socket

    test::TempFolder empty;
    EXPECT_FALSE(SingleInstance(empty.path(), "kovel").handOver(100));
}
