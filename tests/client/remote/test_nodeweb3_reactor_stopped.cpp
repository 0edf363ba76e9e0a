// With the reactor stopped for good, a dashboard request fails at once through its error
// path: the client reports it instead of waiting for an answer that cannot come.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <cerrno>

#include "nodeweb3_test_support.h"
#include "qelnodeweb3.h"
#include "qelreactor.h"

TEST(NodeWeb3ReactorStopped, RequestsFailAtOnce)
{
    EXPECT_TRUE(QelReactor::ensureStarted());
    QelReactor::shutdown();

    QelNodeWeb3 web3(nullptr);
    Web3SignalLog log(web3);
    web3.walletsRequest();
    ASSERT_TRUE(log.waitFor(1, 2000));
    EXPECT_EQ(log.lines, QStringList{QString("sigError(%1,Wrong reply when get wallets list)").arg(300000 + ENETDOWN)});

    log.lines.clear();
    web3.nodeConnectionRequest();
    ASSERT_TRUE(log.waitFor(2, 2000));
    EXPECT_EQ(log.lines,
              (QStringList{"nodeNotConnected()", QString("sigError(%1,Wrong reply connect)").arg(100000 + ENETDOWN)}));

    log.lines.clear();
    web3.nodeVersionsRequest();
    ASSERT_TRUE(log.waitFor(1, 2000));
    EXPECT_EQ(log.lines, QStringList{"nodeNotDetected()"});
}
