// The dashboard client against the fake dashboard on 127.0.0.1:8045: each request, its
// answer checks, error codes and signals.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "qelnodeweb3.h"
#include "qelreactor.h"
#include "qt_fake_dashboard.h"

namespace {
class ReactorEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { QelReactor::shutdown(); }
};
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

const int c_wait = 5000;

class NodeWeb3 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fake.start()) << "port 8045 is taken"; }

    // Connects the client so that it holds the fake's id.
    void connectClient()
    {
        QSignalSpy ids(&web3, &QelNodeWeb3::connectionIdReceived);
        web3.nodeConnectionRequest();
        ASSERT_TRUE(ids.wait(c_wait));
        fake.clearRequests();
    }

    FakeDashboard fake;
    QelNodeWeb3 web3{nullptr};
};
} // namespace

TEST_F(NodeWeb3, ConnectTakesTheIdAndThenReportsItWithoutAsking)
{
    QSignalSpy ids(&web3, &QelNodeWeb3::connectionIdReceived);
    web3.nodeConnectionRequest();
    ASSERT_TRUE(ids.wait(c_wait));
    EXPECT_EQ(ids.at(0).at(0).toString(), "abc");
    EXPECT_EQ(web3.connectionId(), "abc");
    EXPECT_EQ(fake.last("Connect").target, "/?method=Connect");

    web3.nodeConnectionRequest();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(ids.at(1).at(0).toString(), "abc");
    QTest::qWait(100);
    EXPECT_EQ(fake.count("Connect"), 1);
}

TEST_F(NodeWeb3, WalletsListSkipsInactiveWallets)
{
    connectClient();
    QSignalSpy wallets(&web3, &QelNodeWeb3::sigReceivedWalletsList);
    web3.walletsRequest();
    ASSERT_TRUE(wallets.wait(c_wait));
    EXPECT_EQ(wallets.at(0).at(0).toStringList(), (QStringList{"w1", "w3", ""}));
    EXPECT_EQ(fake.last("GetWallets").value("id"), "abc");
}
