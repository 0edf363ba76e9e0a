// The reactor owner stops the reactor when the application quits; after that a request
// fails at once through its error path instead of waiting forever for an answer that
// cannot come.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "qelnetwork.h"
#include "qelreactor.h"

TEST(QelReactor, RequestAfterShutdownFailsAtOnce)
{
    EXPECT_TRUE(QelReactor::ensureStarted());
    // The application's quit stops it; a second stop changes nothing.
    ASSERT_TRUE(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    EXPECT_FALSE(QelReactor::isRunning());
    QelReactor::shutdown();
    EXPECT_FALSE(QelReactor::isRunning());
    EXPECT_FALSE(QelReactor::ensureStarted());

    auto *reply = new QelNetworkReply;
    QPointer<QelNetworkReply> watch(reply);
    QSignalSpy finished(reply, &QelNetworkReply::finished);
    QSignalSpy errors(reply, &QelNetworkReply::sigError);
    int code = 0;
    QObject::connect(reply, &QelNetworkReply::sigError, [&]() { code = reply->errorCode(); });
    QelConnectClient::instance()->request_GET("127.0.0.1", 9, "", *reply);
    ASSERT_TRUE(errors.wait(2000));
    EXPECT_EQ(code, ENETDOWN);
    EXPECT_EQ(finished.size(), 0);
    QTest::qWait(20);
    EXPECT_TRUE(watch.isNull());
}
