// The payment machine against the fake dashboard on 127.0.0.1:8045: the whole payment
// path, each failure branch to its end state, the resumption after "Incorrect id", and
// the guards on requests and waits. The waits are shortened through the node's delay
// table only.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>

#include "../data/nodehelpers/node_test_print.h"
#include "nodeconnectstatemachine.h"
#include "qelnode.h"
#include "qelnodeweb3.h"
#include "qelreactor.h"
#include "qt_fake_dashboard.h"
#include "qt_log_capture.h"

namespace {
// A global gtest environment whose TearDown runs once, after every test of the binary has
// finished, and shuts the reactor down so that no reactor work outlives the tests.
class ReactorEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { QelReactor::shutdown(); }
};
// gtest takes ownership of the environment. The variable only makes the registration run during
// static initialization, before the tests start.
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// The default limit, in milliseconds, for waitFor and for each QSignalSpy::wait. A whole payment,
// with one miss on each poll and the retries that follow, has to finish inside it.
const int c_wait = 8000;
// The certificate name that the payments pass and that CondTxCreate must carry as certName. A
// certificate created under another name ends in an error (see EachFailureEndsAtTheHub).
const QString c_public = QelNode::certificateName("public");

// Sets every retry and poll delay small, so flows that miss a few times still end inside c_wait.
// AWaitDiesWithTheEntryOfItsState starts from this table and widens two of its entries.
QelNode::Delays shortDelays()
{
    QelNode::Delays d;
    d.nodeDetectionRetry = 300;
    d.nodeConnectionRetry = 50;
    d.mempoolRequest = 50;
    d.mempoolRetry = 100;
    d.ledgerRetry = 100;
    d.waitingRetry = 50;
    return d;
}

// Spins the event loop until the condition holds or the time runs out.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = c_wait)
{
    // Polls every 5 ms and counts the time it asked for, not wall time, since qWait may run
    // longer. With the default 8000 that is at most 1600 rounds. The last check runs after the
    // loop, so a condition that turns true in the final round still counts.
    for (int waited = 0; !condition() && waited < timeoutMs; waited += 5)
        QTest::qWait(5);
    return condition();
}

// Every test gets a new fake dashboard and a new node. fake is declared before node, so node is
// destroyed first and never talks to a fake that is already gone.
class Node : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fake must listen before the node starts, or the node's first contact would fail. A
        // failed ASSERT here skips the test body.
        ASSERT_TRUE(fake.start()) << "port 8045 is taken";
        // The delays are set before start, so even the first waits use the short values.
        node.setDelays(shortDelays());
        node.start();
        // A request made while a flow runs is dropped (ARequestDuringAFlowIsIgnored). So no test
        // sends one before the machine sits at the hub, initialState.
        ASSERT_TRUE(waitFor([this] { return m().initialState->active(); }));
    }

    const NodeConnectStateMachine &m() const { return node.machine(); }
    bool atHub() const { return m().initialState->active(); }
    // Waits until the flow is back at the hub and the fake has nothing left to answer.
    bool settle()
    {
        // The flow may touch the hub and leave it again while answers are still in flight. The 50
        // ms pause and the second check make sure it stays there.
        const bool back = waitFor([this] { return atHub(); });
        QTest::qWait(50);
        return back && atHub();
    }

    // The detection flow up to the wallets data, then back at the hub.
    void detect()
    {
        // The spy exists before the request, so a signal emitted at once is not lost.
        QSignalSpy data(&node, &QelNode::sigWalletsDataReady);
        node.startCheckingNodeRequest();
        ASSERT_TRUE(data.wait(c_wait));
        ASSERT_TRUE(settle());
        // Dropping detection's requests lets the next methods() list start with the step under
        // test.
        fake.clearRequests();
    }
    void pay(const QString &network = "netA")
    {
        // The arguments map to the CondTxCreate fields checked in the first test: wallet, network,
        // token "T", value "10", unit "day" and the certificate name.
        node.slotCondTxCreateRequest("w1", network, "T", "10", "day", c_public);
    }

    FakeDashboard fake;
    QelNode node;
};

// One wallet is an object with name and status, the other a bare name. Detection reports them as
// w1 and w3, so both shapes are read.
QJsonArray twoWallets() { return QJsonArray{QJsonObject{{"name", "w1"}, {"status", "Active"}}, "w3"}; }
} // namespace

TEST_F(Node, PaysAnOrderFromDetectionToTheNodeAddress)
{
    // certificates is emptied, so the payment has to create its certificate. The orders hold K2
    // before K1, so the key filter, not the position, picks o1.
    fake.wallets = twoWallets();
    fake.certificates.clear();
    fake.orders = QJsonArray{QJsonObject{{"pkey", "K2"}, {"hash", "o2"}, {"node_addr", "B"}},
                             QJsonObject{{"pkey", "K1"}, {"hash", "o1"}, {"node_addr", "A"}}};
    // A queued answer serves only the next request of that method, and the fake's default answer
    // applies after it. Each poll therefore misses once and hits on its second try, which is why
    // both methods appear twice below.
    fake.queueAnswer("GetMempoolTxHash", FakeDashboard::error("not found"));
    fake.queueAnswer("GetLedgerTxHash", FakeDashboard::error("not yet"));

    // All spies attach before the first request. Several of these signals fire once per flow and
    // could not be caught later.
    QSignalSpy errors(&node, &QelNode::sigError);
    QSignalSpy detected(&node, &QelNode::sigNodeDetected);
    QSignalSpy wallets(&node, &QelNode::sigReceivedWalletsList);
    QSignalSpy networks(&node, &QelNode::sigReceivedNetworksList);
    QSignalSpy data(&node, &QelNode::sigWalletsDataReady);
    QSignalSpy feeData(&node, &QelNode::sigFeeReceivedData);
    QSignalSpy orders(&node, &QelNode::sigOrderListReady);
    QSignalSpy created(&node, &QelNode::sigCondTxCreateSuccess);
    QSignalSpy mempool(&node, &QelNode::sigMempoolContainHash);
    QSignalSpy ledger(&node, &QelNode::sigLedgerContainHash);
    QSignalSpy byOrder(&node, &QelNode::sigConnectByOrder);

    // Detection: versions, connection id, wallets, networks, each wallet's data.
    node.startCheckingNodeRequest();
    ASSERT_TRUE(data.wait(c_wait));
    ASSERT_TRUE(settle());
    // Detection order is fixed: Connect comes after the versions check, and one GetDataWallet
    // follows per wallet, in the order of the wallet list.
    EXPECT_EQ(fake.methods(),
              (QStringList{"GetVersions", "Connect", "GetWallets", "GetNetworks", "GetDataWallet", "GetDataWallet"}));
    // The id "abc" from the Connect answer travels in the requests that follow it, here GetWallets
    // at index 2.
    EXPECT_EQ(fake.requests().at(2).value("id"), "abc");
    EXPECT_EQ(fake.requests().at(4).value("walletName"), "w1");
    EXPECT_EQ(fake.requests().at(5).value("walletName"), "w3");
    EXPECT_EQ(detected.size(), 1);
    ASSERT_EQ(wallets.size(), 1);
    EXPECT_EQ(wallets.at(0).at(0).toStringList(), (QStringList{"w1", "w3"}));
    ASSERT_EQ(networks.size(), 1);
    EXPECT_EQ(networks.at(0).at(0).toStringList(), (QStringList{"netA", "netB"}));
    const QJsonObject all = data.at(0).at(0).toJsonObject();
    // The wallets data is one object keyed by wallet name. Each value is the array from that
    // wallet's GetDataWallet answer.
    EXPECT_EQ(all.keys(), (QStringList{"w1", "w3"}));
    EXPECT_EQ(all.value("w3").toArray().at(0).toObject().value("address").toString(), "addr-w3");

    // Fee of a network on its own.
    fake.clearRequests();
    node.slotFeeRequest("netA");
    ASSERT_TRUE(feeData.wait(c_wait));
    ASSERT_TRUE(settle());
    // A fee asked alone sends only GetFee. Its value "0.05" is the one the payment later puts into
    // CondTxCreate.
    EXPECT_EQ(fake.methods(), QStringList{"GetFee"});
    EXPECT_EQ(
        feeData.at(0).at(0).toJsonObject().value("netA").toObject().value("network_fee").toObject().value("fee_coins"),
        "0.05");

    // Orders of the delegated keys only.
    fake.clearRequests();
    // GetListKeys runs before GetOrdersList, and its keys filter the answer. Of o2 under K2 and o1
    // under K1 only o1 remains, so K1 is among the keys the fake returns and K2 is not.
    node.slotGetOrdersList("netA", "T", "1", "", "day");
    ASSERT_TRUE(orders.wait(c_wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.methods(), (QStringList{"GetListKeys", "GetOrdersList"}));
    // The request's fields are compared as an exact list, so adding, dropping or reordering one
    // fails here.
    EXPECT_EQ(fake.last("GetOrdersList").keys(),
              (QStringList{"method", "id", "direction", "srv_uid", "net", "tokenName", "price_min", "unit"}));
    const QJsonArray filtered = orders.at(0).at(0).toJsonArray();
    ASSERT_EQ(filtered.size(), 1);
    EXPECT_EQ(filtered.at(0).toObject().value("hash"), "o1");

    // Payment: fee, network id, the missing certificate created, the transaction, then the
    // mempool (one miss) and the ledger (one miss).
    fake.clearRequests();
    pay();
    ASSERT_TRUE(ledger.wait(c_wait));
    ASSERT_TRUE(settle());
    // Payment order: fee, network id, certificate list, then the creation (only because
    // certificates was emptied), the transaction, and two polls of each store because of the
    // queued misses.
    EXPECT_EQ(fake.methods(),
              (QStringList{"GetFee", "GetNetId", "GetCertificates", "CreateCertificate", "CondTxCreate",
                           "GetMempoolTxHash", "GetMempoolTxHash", "GetLedgerTxHash", "GetLedgerTxHash"}));
    const FakeDashboard::Request certificate = fake.last("CreateCertificate");
    EXPECT_EQ(certificate.value("certType"), "sig_dil");
    EXPECT_EQ(certificate.value("certName"), "node-addr-ostrel-orlith-cert");
    const FakeDashboard::Request tx = fake.last("CondTxCreate");
    EXPECT_EQ(tx.value("net"), "netA");
    EXPECT_EQ(tx.value("tokenName"), "T");
    EXPECT_EQ(tx.value("walletName"), "w1");
    EXPECT_EQ(tx.value("certName"), c_public);
    EXPECT_EQ(tx.value("value"), "10");
    EXPECT_EQ(tx.value("unit"), "day");
    EXPECT_EQ(tx.value("fee"), "0.05");
    // The hash from the CondTxCreate answer, "0xH", is the hashTx of both polls. The ledger poll
    // also names the payment's network.
    EXPECT_EQ(fake.last("GetMempoolTxHash").value("hashTx"), "0xH");
    EXPECT_EQ(fake.last("GetLedgerTxHash").value("hashTx"), "0xH");
    EXPECT_EQ(fake.last("GetLedgerTxHash").value("net"), "netA");
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created.at(0).at(0).toString(), "0xH");
    EXPECT_EQ(node.txCondHash(), "0xH");
    EXPECT_EQ(node.netId(), "0x0404");
    // Each success signal fires once, on the hit. The miss before it gives no success signal.
    EXPECT_EQ(mempool.size(), 1);
    EXPECT_EQ(ledger.size(), 1);
    // The misses reach the front end as errors.
    ASSERT_EQ(errors.size(), 2);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 940000);
    EXPECT_EQ(errors.at(1).at(0).toInt(), 1040000);

    // Node of the order.
    fake.clearRequests();
    // The network argument is empty, yet NodeDump goes to netA, the network of the payment just
    // made.
    node.slotNodeIpReqest("1", "A", "o1", "");
    ASSERT_TRUE(byOrder.wait(c_wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.methods(), QStringList{"NodeDump"});
    EXPECT_EQ(fake.last("NodeDump").value("net"), "netA");
    // sigConnectByOrder carries the network, the transaction hash, the token, the first argument
    // of the request, and the IPv4 address and port that the dump lists for node address A.
    const QList<QVariant> connectTo = byOrder.at(0);
    EXPECT_EQ(connectTo.at(0).toString(), "netA");
    EXPECT_EQ(connectTo.at(1).toString(), "0xH");
    EXPECT_EQ(connectTo.at(2).toString(), "T");
    EXPECT_EQ(connectTo.at(3).toString(), "1");
    EXPECT_EQ(connectTo.at(4).toString(), "10.1.2.3");
    EXPECT_EQ(connectTo.at(5).value<uint16_t>(), 8079);
    // Still two errors: finding the node adds none.
    EXPECT_EQ(errors.size(), 2);
}

TEST_F(Node, AnswersReachTheFrontEndAsTheyCome)
{
    QSignalSpy data(&node, &QelNode::sigWalletsDataReady);
    // No wallets: no data request, an empty object, back at the hub.
    fake.wallets = QJsonArray{};
    node.startCheckingNodeRequest();
    ASSERT_TRUE(data.wait(c_wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.count("GetDataWallet"), 0);
    EXPECT_TRUE(data.at(0).at(0).toJsonObject().isEmpty());

    // With the id held, detection sends no Connect.
    fake.clearRequests();
    // The id from the first detection is still held. This run checks the versions again but skips
    // Connect.
    fake.wallets = twoWallets();
    node.startCheckingNodeRequest();
    ASSERT_TRUE(data.wait(c_wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.methods(),
              (QStringList{"GetVersions", "GetWallets", "GetNetworks", "GetDataWallet", "GetDataWallet"}));

    // A certificate already there is not created again.
    fake.clearRequests();
    // Unlike the first test, certificates is not emptied here. The fake's default list already
    // holds the certificate the payment needs.
    QSignalSpy mempool(&node, &QelNode::sigMempoolContainHash);
    pay();
    ASSERT_TRUE(mempool.wait(c_wait));
    EXPECT_EQ(fake.count("CreateCertificate"), 0);
    // While the ledger is polled, a restarted front end learns that the mempool holds it.
    fake.setAnswer("GetLedgerTxHash", FakeDashboard::Answer::silence());
    ASSERT_TRUE(fake.waitForRequest("GetLedgerTxHash"));
    node.startCheckingNodeRequest();
    // There is no wait between the call and the check: the mempool signal is emitted again from
    // inside startCheckingNodeRequest.
    EXPECT_EQ(mempool.size(), 2);
}

// The node never asks for the status itself; when something does, the answer tells which
// command runs. A detection request in the middle of a step changes nothing.
TEST_F(Node, AStepInProgressAnswersStatusAndIgnoresDetection)
{
    // QelNodeWeb3 is a child object of the node. The test calls its nodeStatusRequest directly,
    // since nothing in the node sends GetNodeStatus.
    QelNodeWeb3 *web3 = node.findChild<QelNodeWeb3 *>();
    ASSERT_NE(web3, nullptr);
    QSignalSpy transaction(&node, &QelNode::transactionProcessing);
    QSignalSpy wallets(&node, &QelNode::gettingWalletsData);
    QSignalSpy orders(&node, &QelNode::sigGettingOrderList);
    detect();
    web3->nodeStatusRequest();
    ASSERT_TRUE(fake.waitForRequest("GetNodeStatus"));
    // The pause lets the status answer arrive. At the hub it must yield none of the three progress
    // signals.
    QTest::qWait(100);
    EXPECT_EQ(transaction.size() + wallets.size() + orders.size(), 0) << "idle";

    QSignalSpy ledger(&node, &QelNode::sigLedgerContainHash);
    // An unanswered GetNetId holds the payment in the getNetId state for the rest of the test.
    fake.setAnswer("GetNetId", FakeDashboard::Answer::silence());
    pay();
    ASSERT_TRUE(fake.waitForRequest("GetNetId"));
    web3->nodeStatusRequest();
    // During a payment the status answer gives transactionProcessing only.
    ASSERT_TRUE(transaction.wait(c_wait));
    EXPECT_EQ(wallets.size() + orders.size(), 0);

    // A restarted front end that asks for detection in the middle of a step asks nothing.
    QSignalSpy detected(&node, &QelNode::sigNodeDetected);
    fake.clearRequests();
    // A step is in progress, so detection sends no request and emits nothing, and the machine
    // stays in getNetId.
    node.startCheckingNodeRequest();
    QTest::qWait(100);
    EXPECT_EQ(detected.size(), 0);
    EXPECT_TRUE(fake.methods().isEmpty());
    EXPECT_TRUE(m().getNetId->active());
}

TEST_F(Node, TheVersionCheckIsRepeatedWhileTheDashboardIsAbsent)
{
    // Each method gets two closed connections and then the default answer, so three tries of each
    // appear below.
    fake.queueAnswer("GetVersions", FakeDashboard::Answer::close());
    fake.queueAnswer("GetVersions", FakeDashboard::Answer::close());
    fake.queueAnswer("Connect", FakeDashboard::Answer::close());
    fake.queueAnswer("Connect", FakeDashboard::Answer::close());
    QSignalSpy errors(&node, &QelNode::sigError);
    QSignalSpy detected(&node, &QelNode::sigNodeDetected);
    QSignalSpy data(&node, &QelNode::sigWalletsDataReady);
    node.startCheckingNodeRequest();
    // Between the failed version checks the machine passes through nodeNotDetected and retries
    // after nodeDetectionRetry.
    ASSERT_TRUE(waitFor([this] { return m().nodeNotDetected->active(); }));
    ASSERT_TRUE(data.wait(c_wait));
    ASSERT_TRUE(settle());
    // Only the first six methods are compared, since what follows depends on the fake's defaults.
    EXPECT_EQ(fake.methods().mid(0, 6),
              (QStringList{"GetVersions", "GetVersions", "GetVersions", "Connect", "Connect", "Connect"}));
    EXPECT_EQ(detected.size(), 1);
    EXPECT_EQ(errors.size(), 0) << "transport failures of Connect stay with the machine";
}

TEST_F(Node, AFrontEndRestartedDuringConnectAsksAgain)
{
    // Connect is never answered, so the machine stays in nodeConnection.
    fake.setAnswer("Connect", FakeDashboard::Answer::silence());
    QSignalSpy detected(&node, &QelNode::sigNodeDetected);
    node.startCheckingNodeRequest();
    ASSERT_TRUE(fake.waitForRequest("Connect"));
    ASSERT_TRUE(m().nodeConnection->active());
    // Removing the silence gives the next Connect the default answer.
    fake.clear("Connect");
    // A detection request in nodeConnection, unlike one in a payment step, emits sigNodeDetected
    // again and sends a second Connect.
    node.startCheckingNodeRequest();
    EXPECT_EQ(detected.size(), 2);
    ASSERT_TRUE(fake.waitForRequest("Connect", 2));
    // Either getWallets or the hub is accepted, since the flow may already have moved on.
    ASSERT_TRUE(waitFor([this] { return m().getWallets->active() || atHub(); }));
}

// Every failing step ends at the hub with the error passed on, and the next request works.
TEST_F(Node, EachFailureEndsAtTheHub)
{
    const QByteArray refused = FakeDashboard::error("refused");
    const auto detection = [](QelNode &n) { n.startCheckingNodeRequest(); };
    const auto payment = [](QelNode &n) { n.slotCondTxCreateRequest("w1", "netA", "T", "10", "day", c_public); };
    const auto orders = [](QelNode &n) { n.slotGetOrdersList("netA", "T", "", "", ""); };
    const auto fee = [](QelNode &n) { n.slotFeeRequest("netA"); };
    const auto nodeIp = [](QelNode &n) { n.slotNodeIpReqest("1", "A", "o1", "netA"); };
    // A dump entry under node address Z, so address A of the request is not found.
    const QJsonObject noNode{{"node address", "Z"}, {"ipv4", "10.9.9.9"}, {"port", "1"}};
    // Each case names the flow to start, the method whose answer is replaced, that answer, the
    // expected code and the last method sent. The answers cover refused calls, wrong JSON types,
    // text that is not JSON, missing fields, and data that does not match the request.
    const struct {
        const char *name;
        std::function<void(QelNode &)> start;
        QString method;
        QByteArray answer;
        int code; // passed on to the front end; 0 for none
        QString last; // the last request of the flow
    } cases[] = {
        {"versions: bad status", detection, "GetVersions", FakeDashboard::status("bad"), 230, "GetVersions"},
        {"wallets", detection, "GetWallets", refused, 340000, "GetWallets"},
        {"wallets not a list", detection, "GetWallets", FakeDashboard::ok(QJsonObject{{"name", "w1"}}), 360000,
         "GetWallets"},
        {"networks", detection, "GetNetworks", FakeDashboard::status("x"), 450000, "GetNetworks"},
        {"networks not a list", detection, "GetNetworks", FakeDashboard::ok("netA"), 460000, "GetNetworks"},
        {"wallet data", detection, "GetDataWallet", "not json", 530000, "GetDataWallet"},
        {"wallet data not a list", detection, "GetDataWallet", FakeDashboard::ok(QJsonObject{}), 560000,
         "GetDataWallet"},
        {"fee alone", fee, "GetFee", refused, 1340000, "GetFee"},
        {"fee of the payment", payment, "GetFee", refused, 1340000, "GetFee"},
        {"fee without the network", payment, "GetFee", FakeDashboard::ok(QJsonObject{{"netB", QJsonObject{}}}), 1360000,
         "GetFee"},
        {"fee alone without the network", fee, "GetFee", FakeDashboard::ok(QJsonArray{}), 1360000, "GetFee"},
        {"network id", payment, "GetNetId", refused, 1640000, "GetNetId"},
        {"network id missing", payment, "GetNetId", FakeDashboard::ok(QJsonObject{}), 1660000, "GetNetId"},
        {"certificates", payment, "GetCertificates", refused, 640000, "GetCertificates"},
        {"certificates not a list", payment, "GetCertificates", FakeDashboard::ok(QJsonValue()), 660000,
         "GetCertificates"},
        {"certificate creation", payment, "CreateCertificate", refused, 740000, "CreateCertificate"},
        {"certificate created without a name", payment, "CreateCertificate", FakeDashboard::ok(QJsonObject{}), 760000,
         "CreateCertificate"},
        {"certificate under another name", payment, "CreateCertificate",
         FakeDashboard::ok(QJsonObject{{"name", "other_public"}}), QelNode::ErrorUnexpectedCertificate,
         "CreateCertificate"},
        {"transaction", payment, "CondTxCreate", refused, 840000, "CondTxCreate"},
        {"transaction without a hash", payment, "CondTxCreate", FakeDashboard::ok(QJsonObject{{"hash", 1}}), 860000,
         "CondTxCreate"},
        {"orders", orders, "GetOrdersList", refused, 1140000, "GetOrdersList"},
        {"node dump", nodeIp, "NodeDump", refused, 1440000, "NodeDump"},
        {"node dump not a list", nodeIp, "NodeDump", FakeDashboard::ok(QJsonObject{}), 1460000, "NodeDump"},
        {"node of the order not in the dump", nodeIp, "NodeDump", FakeDashboard::ok(QJsonArray{noNode}),
         QelNode::ErrorNodeNotFound, "NodeDump"},
    };
    // One detection first, so that every flow has a connection id and the wallets.
    detect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.clearRequests();
        // Emptied before each case, so a payment always reaches CreateCertificate, which the
        // certificate cases need.
        fake.certificates.clear();
        // setAnswer holds until clear(c.method) below, so the hub check after the case gets the
        // fake's normal answers.
        fake.setAnswer(c.method, c.answer);
        QSignalSpy errors(&node, &QelNode::sigError);
        QSignalSpy byOrder(&node, &QelNode::sigConnectByOrder);
        c.start(node);
        // waitFor rather than errors.wait: the error may already have been emitted inside c.start,
        // and QSignalSpy::wait only waits for a new emission.
        ASSERT_TRUE(waitFor([&] { return errors.size() > 0; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(errors.size(), 1);
        EXPECT_EQ(errors.at(0).at(0).toInt(), c.code);
        // The failing request is the last one sent, so no later step of the flow runs after the
        // error.
        EXPECT_EQ(fake.methods().last(), c.last);
        EXPECT_EQ(byOrder.size(), 0);
        fake.clear(c.method);

        // The hub takes the next request.
        QSignalSpy feeData(&node, &QelNode::sigFeeReceivedData);
        // A fee request after the failure must work, which shows the flow left nothing behind at
        // the hub.
        node.slotFeeRequest("netA");
        ASSERT_TRUE(feeData.wait(c_wait));
        ASSERT_TRUE(settle());
    }
}

TEST_F(Node, AKeysErrorStillFetchesTheOrdersWithTheEarlierKeys)
{
    detect();
    // Only o1, under K1: the filtered list holds one entry when K1 is known and none when no keys
    // are.
    fake.orders = QJsonArray{QJsonObject{{"pkey", "K1"}, {"hash", "o1"}}};
    QSignalSpy orders(&node, &QelNode::sigOrderListReady);
    QSignalSpy errors(&node, &QelNode::sigError);
    fake.queueAnswer("GetListKeys", FakeDashboard::error("no keys"));
    node.slotGetOrdersList("netA", "", "", "", "");
    ASSERT_TRUE(orders.wait(c_wait));
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.methods(), (QStringList{"GetListKeys", "GetOrdersList"}));
    // No earlier keys exist, so the filter drops every order.
    EXPECT_TRUE(orders.at(0).at(0).toJsonArray().isEmpty()) << "no keys known yet";
    EXPECT_EQ(errors.size(), 1);

    // A good GetListKeys here gives the node keys to remember.
    node.slotGetOrdersList("netA", "", "", "", "");
    ASSERT_TRUE(orders.wait(c_wait));
    ASSERT_TRUE(settle());
    // Queued after the second request has settled, so only the third request's keys fail.
    fake.queueAnswer("GetListKeys", FakeDashboard::error("no keys"));
    node.slotGetOrdersList("netA", "", "", "", "");
    ASSERT_TRUE(orders.wait(c_wait));
    // orders.at(2) is the third answer, and the keys from the second still filter it.
    EXPECT_EQ(orders.at(2).at(0).toJsonArray().size(), 1) << "filtered with the keys of the earlier answer";
}

// "Incorrect id" in a step: a new Connect, then the same step again, and the flow goes on.
TEST_F(Node, ResumesTheStepThatTheDashboardInterrupted)
{
    // state is the machine state whose re-entry is logged. failedConnects is how many Connects
    // after the rejection close their connection.
    const struct {
        const char *name;
        QString method;
        QString state;
        int failedConnects;
    } cases[] = {
        {"networks", "GetNetworks", "getNetworks", 0},
        {"second wallet's data", "GetDataWallet", "getDataWallet", 0},
        {"networks, Connect failing twice", "GetNetworks", "getNetworks", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is captured per case, since the checks below count messages.
        QtLogCapture log;
        fake.reset();
        fake.wallets = twoWallets();
        // A fresh node, not the fixture's, so each case starts without an id and without a stored
        // return state.
        QelNode fresh;
        fresh.setDelays(shortDelays());
        fresh.start();
        QSignalSpy errors(&fresh, &QelNode::sigError);
        QSignalSpy data(&fresh, &QelNode::sigWalletsDataReady);
        // In the data case the first wallet, w1, gets a good answer from the queue. The handler's
        // first call is then w3's request, so the rejection falls between the wallets.
        if (c.method == "GetDataWallet")
            fake.queueAnswer(c.method, FakeDashboard::ok(QJsonArray{QJsonObject{{"address", "first"}}}));
        // The Connects that follow the rejected id fail, not the one of detection.
        int calls = 0;
        // The handler captures calls and c by reference. fake.clear at the end of the loop body
        // removes it before both go out of scope.
        fake.setHandler(c.method, [&](const FakeDashboard::Request &) {
            if (calls++)
                return FakeDashboard::Answer::json(c.method == "GetNetworks" ? FakeDashboard::ok(fake.networks)
                                                                             : FakeDashboard::ok(QJsonArray{}));
            // Queued only now, when the id is rejected, because the Connect of detection has
            // already been answered.
            for (int i = 0; i < c.failedConnects; ++i)
                fake.queueAnswer("Connect", FakeDashboard::Answer::close());
            return FakeDashboard::Answer::json(FakeDashboard::error("Incorrect id"));
        });
        ASSERT_TRUE(waitFor([&] { return fresh.machine().initialState->active(); }));
        fresh.startCheckingNodeRequest();
        ASSERT_TRUE(data.wait(c_wait));
        ASSERT_TRUE(waitFor([&] { return fresh.machine().initialState->active(); }));
        EXPECT_EQ(errors.size(), 0);
        // The data case sends w1, the rejected w3, and w3 again. The networks case sends the
        // rejected request and its repeat.
        EXPECT_EQ(fake.count(c.method), c.method == "GetDataWallet" ? 3 : 2);
        // One Connect for detection, one that succeeds after the rejection, plus each closed one
        // before it.
        EXPECT_EQ(fake.count("Connect"), 1 + 1 + c.failedConnects);
        EXPECT_TRUE(log.any(QString("Re-entered \"%1\" state [return-state-storage]").arg(c.state)))
            << log.all().toStdString();
        // One waitingAndReconnecting entry per failed Connect, and none when Connect succeeds at
        // once.
        EXPECT_EQ(log.count("Entered \"waitingAndReconnecting\" state"), c.failedConnects);
        // The wallets data collected before the interruption is kept.
        EXPECT_EQ(data.at(0).at(0).toJsonObject().keys(), (QStringList{"w1", "w3"}));
        EXPECT_EQ(data.at(0).at(0).toJsonObject().value("w1").toArray().size(), 1);
        // Once the step has resumed, no return transition is left stored.
        EXPECT_EQ(fresh.machine().returnTransition(), nullptr);
        fake.clear(c.method);
    }
}

// A refused Connect, or one whose answer holds no usable id, ends at the hub, whether
// detection or a wait for a new id sent it; the next detection then goes through.
TEST_F(Node, AFailedConnectEndsAtTheHub)
{
    const QByteArray refused = FakeDashboard::error("refused");
    // An id that is a number, not a string, counts as no usable id.
    const QByteArray noId = FakeDashboard::ok(QJsonObject{{"id", 12}});
    // holdingId chooses whether the Connect comes from detection or from a step that lost its id.
    // methods is the full request list expected.
    const struct {
        const char *name;
        bool holdingId;
        QByteArray connect;
        int code;
        QStringList methods;
    } cases[] = {
        {"detection, refused", false, refused, 140000, {"GetVersions", "Connect"}},
        {"detection, no usable id", false, noId, 160000, {"GetVersions", "Connect"}},
        {"waiting for a new id, refused", true, refused, 140000, {"GetWallets", "Connect"}},
        {"waiting for a new id, no usable id", true, noId, 160000, {"GetWallets", "Connect"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fake.reset();
        QelNode fresh;
        fresh.setDelays(shortDelays());
        fresh.start();
        const auto atFreshHub = [&] { return fresh.machine().initialState->active(); };
        ASSERT_TRUE(waitFor(atFreshHub));
        QSignalSpy data(&fresh, &QelNode::sigWalletsDataReady);
        // In the holding cases a full detection first gives the node an id, and its requests are
        // then dropped.
        if (c.holdingId) {
            fresh.startCheckingNodeRequest();
            ASSERT_TRUE(data.wait(c_wait));
            ASSERT_TRUE(waitFor(atFreshHub));
            fake.clearRequests();
        }
        QSignalSpy errors(&fresh, &QelNode::sigError);
        // The queued rejection of GetWallets makes the step ask for a new id. In the detection
        // cases the flow fails at Connect before GetWallets, so this answer stays queued until the
        // reset below.
        fake.queueAnswer("GetWallets", FakeDashboard::error("Incorrect id"));
        fake.setAnswer("Connect", c.connect);
        if (c.holdingId)
            fresh.slotWalletsRequest();
        else
            fresh.startCheckingNodeRequest();
        ASSERT_TRUE(errors.wait(c_wait));
        ASSERT_TRUE(waitFor(atFreshHub));
        // Waiting a little longer checks that the flow does not leave the hub again.
        QTest::qWait(50);
        EXPECT_TRUE(atFreshHub());
        ASSERT_EQ(errors.size(), 1);
        // Both routes give the same code for the same Connect answer.
        EXPECT_EQ(errors.at(0).at(0).toInt(), c.code);
        EXPECT_EQ(fake.methods(), c.methods);

        // reset drops the Connect answer and any queued one, so the next detection gets the
        // defaults and must complete.
        fake.reset();
        const int before = data.size();
        fresh.startCheckingNodeRequest();
        ASSERT_TRUE(data.wait(c_wait));
        EXPECT_EQ(data.size(), before + 1);
        EXPECT_TRUE(waitFor(atFreshHub));
    }
}

// A request made while a flow runs changes nothing of that flow.
TEST_F(Node, ARequestDuringAFlowIsIgnored)
{
    detect();
    QSignalSpy byOrder(&node, &QelNode::sigConnectByOrder);
    QSignalSpy ledger(&node, &QelNode::sigLedgerContainHash);
    pay();
    ASSERT_TRUE(fake.waitForRequest("GetNetId"));
    // The payment is waiting on GetNetId when the five other requests arrive.
    ASSERT_FALSE(atHub());
    // Each of these requests would send something or change the payment's values if it were taken.
    // The lists below show that none was.
    node.slotFeeRequest("netB");
    node.slotGetOrdersList("netB", "X", "1", "2", "hour");
    node.slotNodeIpReqest("9", "B", "o9", "netB");
    node.slotCondTxCreateRequest("w9", "netB", "X", "99", "hour", "other");
    node.slotWalletsRequest();
    ASSERT_TRUE(ledger.wait(c_wait));
    ASSERT_TRUE(settle());
    // The same sequence as a payment with the certificate present and no misses.
    EXPECT_EQ(fake.methods(), (QStringList{"GetFee", "GetNetId", "GetCertificates", "CondTxCreate", "GetMempoolTxHash",
                                           "GetLedgerTxHash"}));
    const FakeDashboard::Request tx = fake.last("CondTxCreate");
    EXPECT_EQ(tx.value("net"), "netA");
    EXPECT_EQ(tx.value("tokenName"), "T");
    EXPECT_EQ(tx.value("walletName"), "w1");
    EXPECT_EQ(tx.value("value"), "10");
    EXPECT_EQ(tx.value("unit"), "day");
    EXPECT_EQ(tx.value("certName"), c_public);
    EXPECT_EQ(fake.last("GetLedgerTxHash").value("net"), "netA");

    // The list's node addresses, asked beside the flow, leave its service uid alone.
    QSignalSpy addresses(&node, &QelNode::sigSendNodeIp);
    // The network is empty, so NodeDump goes to netA, as in the first test.
    node.slotNodeIpReqest("1", "A", "o1", "");
    // Sent while the NodeDump flow runs, this query still produces a GetNodeIP and sigSendNodeIp:
    // it works beside the flow.
    node.slotGetNodeIpForOrderListReqest("7", QJsonArray{"A"});
    // Made while the flow runs, so it is dropped.
    node.slotNodeIpReqest("9", "B", "o9", "netB");
    ASSERT_TRUE(byOrder.wait(c_wait));
    EXPECT_EQ(byOrder.at(0).at(0).toString(), "netA");
    // The fourth argument is still "1", not the "7" of the list query.
    EXPECT_EQ(byOrder.at(0).at(3).toString(), "1");
    EXPECT_EQ(byOrder.at(0).at(4).toString(), "10.1.2.3");
    ASSERT_TRUE(settle());
    EXPECT_EQ(fake.count("GetNodeIP"), 1);
    EXPECT_EQ(fake.last("GetNodeIP").value("net"), "netA");
    EXPECT_EQ(fake.last("GetNodeIP").value("addr"), "A");
    ASSERT_EQ(addresses.size(), 1);
    EXPECT_EQ(addresses.at(0).at(0).toJsonObject().value("A"), "10.1.2.3");
    EXPECT_EQ(fake.last("NodeDump").value("net"), "netA");
}

// A wait belongs to the entry of its state: one left, or entered again, sends nothing
// from the earlier entry.
TEST_F(Node, AWaitDiesWithTheEntryOfItsState)
{
    // mempoolRetry decides how long the machine stays away before it enters the mempool step
    // again.
    const struct {
        const char *name;
        QByteArray netIdAnswer; // the answer to a request made during the mempool wait
        int mempoolRetry;
    } cases[] = {
        {"state left for the retry", FakeDashboard::error("busy"), 1500},
        {"state entered again for a new id", FakeDashboard::error("Incorrect id"), 100},
    };
    detect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QelNode::Delays delays = shortDelays();
        // The mempool request waits 700 before it goes out, which leaves room for the net id
        // request inside that wait.
        delays.mempoolRequest = 700;
        // In the first case the retry is 1500, longer than 700, so a timer from the first entry
        // would fire while the machine is still away. In the second case the state is entered
        // again after a new id.
        delays.mempoolRetry = c.mempoolRetry;
        node.setDelays(delays);
        fake.clearRequests();
        QSignalSpy created(&node, &QelNode::sigCondTxCreateSuccess);
        QSignalSpy ledger(&node, &QelNode::sigLedgerContainHash);
        // The first GetNetId answer serves the payment. The second answers the request made during
        // the mempool wait.
        fake.queueAnswer("GetNetId", FakeDashboard::ok(QJsonObject{{"id", "0x0404"}}));
        fake.queueAnswer("GetNetId", c.netIdAnswer);
        pay();
        ASSERT_TRUE(created.wait(c_wait));
        // Right after the transaction is created, the machine is in the mempool step, inside its
        // 700 wait.
        ASSERT_TRUE(m().mempoolTxHashRequest->active());
        // Its answer, busy or Incorrect id, pulls the machine out of the mempool step before the
        // mempool request goes out.
        node.slotGetNetIdReqest("netA");
        ASSERT_TRUE(ledger.wait(c_wait));
        ASSERT_TRUE(settle());
        // 800 exceeds the 700 delay, so a timer left from an earlier entry would have fired by
        // now.
        QTest::qWait(800);
        // Exactly one mempool request, from the last entry: the earlier entry's timer sent
        // nothing.
        EXPECT_EQ(fake.count("GetMempoolTxHash"), 1) << fake.methods().join(' ').toStdString();
    }
}
