// The dashboard client against the fake dashboard on 127.0.0.1:8045: each request and
// what it signals, the answer checks and error codes, the version check, and the sound
// forms: answers bound to their own request, encoded parameter values, no Connect loop on
// "Incorrect id", the guarded error file, GetVersions failures as "not detected", and
// payloads of the wrong shape reported instead of left unanswered.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "data_test_access.h"
#include "nodeweb3_test_support.h"
#include "qeldatalocal.h"
#include "qelnodeweb3.h"
#include "qelreactor.h"
#include "qt_fake_dashboard.h"
#include "qt_log_capture.h"

// Feeds an answer straight into responseProcessing, bypassing the fake and the HTTP layer, so a
// test can pick any transport error code, including one the fake cannot produce.
struct QelNodeWeb3TestAccess {
    // Hands the client an answer as if the HTTP layer had delivered it for `request`.
    static void deliver(QelNodeWeb3 &web3, const QString &request, const QByteArray &body, int error)
    {
        web3.responseProcessing(request, body, error, QString());
    }
};

namespace {
// Shuts the reactor down once, after the last test of the binary, so every test in between runs
// against the same reactor rather than one stopped by an earlier fixture.
class ReactorEnvironment : public ::testing::Environment
{
public:
    void TearDown() override { QelReactor::shutdown(); }
};
// Registering at static initialization puts the environment in place before any test runs; gtest
// owns the object, and the pointer is kept only so the call has somewhere to go.
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// The settings store's minimum versions, set the way the built-in data sets them.
void setMinimumVersions(const QString &dashboard, const QString &node)
{
    // The temporary directory and its file are removed when this helper returns, so parseXml has
    // to read the file within this scope, which it does.
    QTemporaryDir dir;
    const QString path = dir.filePath("data.xml");
    QFile file(path);
    // ASSERT in a void helper returns only from the helper; the calling test goes on and reports
    // the failure at the end.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A single two-argument arg() fills %1 and %2 in one pass, so a version string that itself
    // contains "%2" is not substituted a second time.
    file.write(QString("<data><min-dashboard-version>%1</min-dashboard-version>"
                       "<min-node-version>%2</min-node-version></data>")
                   .arg(dashboard, node)
                   .toUtf8());
    file.close();
    // The parsed minima land in the QelDataLocal singleton and outlive this call, which is why
    // SetUp resets them to empty before every test.
    QelDataLocalTestAccess::parseXml(path);
    // Checking both values proves the parse stored exactly what was written, empty strings
    // included, since the version tests depend on empty minima.
    ASSERT_EQ(QelDataLocal::instance()->minDashboardVersion(), dashboard);
    ASSERT_EQ(QelDataLocal::instance()->minNodeVersion(), node);
}

// The HTTP layer's code for a peer that closes without answering.
const int c_closed = -8;

// One answer of the fake, the request that gets it and what the client then signals.
struct AnswerCase {
    // The dashboard method that the fake answers with `body` and whose requests it counts.
    const char *method;
    QByteArray body;
    std::function<void(QelNodeWeb3 &)> send;
    // The expected lines, in order; their count is also how many lines run() waits for, so an
    // empty list means no signal at all is expected.
    QStringList signalled;
};

// Members are built in declaration order, so the fake is listening before the client exists, and
// the log attaches to a client that is already constructed.
class NodeWeb3 : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test uses the fixed port 8045, so a second copy of the binary, or any other
        // listener on that port, makes SetUp fail here.
        ASSERT_TRUE(fake.start()) << "port 8045 is taken";
        // Empty minima let the version check pass unless a test sets its own, and keep minima set
        // by an earlier test from leaking into this one.
        setMinimumVersions("", "");
    }
    // Tests point the logs folder at QTemporaryDir paths that are deleted when the test ends, so
    // it is cleared before the next test can write there.
    void TearDown() override { QelDataLocal::instance()->setLogsDir(QString()); }

    // Connects the client so that it holds the fake's id, then forgets what was recorded.
    void connectClient()
    {
        // The fake's default answer to Connect carries the id "abc", so every later request is
        // expected to carry id=abc in its query.
        web3.nodeConnectionRequest();
        ASSERT_TRUE(log.waitFor(1)) << "no answer to Connect";
        ASSERT_EQ(log.lines, QStringList{"connectionIdReceived(abc)"});
        // Clearing both records means a test sees only the lines and requests it caused itself,
        // not the ones from connecting.
        log.lines.clear();
        fake.clearRequests();
    }

    // Sends one request and returns the lines it signalled once `expected` lines came.
    QStringList run(const std::function<void()> &send, int expected, int settleMs = 50)
    {
        // Lines left over from earlier asynchronous answers are dropped before sending, so the
        // returned list holds only what this request caused.
        log.lines.clear();
        send();
        // waitFor's result is ignored on purpose: on a timeout the returned list is simply short,
        // and the caller's comparison shows the shortfall.
        log.waitFor(expected, 5000, settleMs);
        return log.lines;
    }

    // Connects, then runs each case with its answer set for its method alone.
    template <size_t N>
    void expectAnswers(const AnswerCase (&cases)[N])
    {
        // The client connects before the cases run, so each case's request carries the id and
        // reaches the answer set for it.
        connectClient();
        for (const AnswerCase &c : cases) {
            // Only this method's answer is replaced; every other method keeps the fake's default
            // answer.
            fake.setAnswer(c.method, c.body);
            EXPECT_EQ(run([&] { c.send(web3); }, c.signalled.size()), c.signalled) << c.method << " " << c.body.data();
            // Exactly one request for the method proves the client neither resent it nor retried
            // after the answer.
            ASSERT_EQ(fake.count(c.method), 1) << c.method;
            // Resetting the answer lets a later case for the same method, such as the two
            // CondTxCreate cases, start from a clean state.
            fake.clear(c.method);
            fake.clearRequests();
        }
    }

    FakeDashboard fake;
    QelNodeWeb3 web3{nullptr};
    Web3SignalLog log{web3};
};

// The target is compared byte for byte, so both the order of the parameters and the way they are
// encoded are part of what is checked.
struct RequestCase {
    const char *name;
    std::function<void(QelNodeWeb3 &)> send;
    QByteArray target;
    QStringList signalled;
};
} // namespace

TEST_F(NodeWeb3, ConnectTakesTheIdAndThenReportsItWithoutAsking)
{
    // The first Connect goes out to the fake and comes back with its id.
    EXPECT_EQ(run([&] { web3.nodeConnectionRequest(); }, 1), QStringList{"connectionIdReceived(abc)"});
    EXPECT_EQ(web3.connectionId(), "abc");
    EXPECT_EQ(fake.last("Connect").target, "/?method=Connect");

    log.lines.clear();
    web3.nodeConnectionRequest();
    // Lines are compared straight after the call with no wait, which shows the held id is
    // signalled synchronously, inside nodeConnectionRequest.
    EXPECT_EQ(log.lines, QStringList{"connectionIdReceived(abc)"}) << "the held id is reported at once";
    // Waiting gives any stray Connect time to reach the fake before the count is read.
    QTest::qWait(100);
    EXPECT_EQ(fake.count("Connect"), 1) << "nothing is sent while an id is held";
}

TEST_F(NodeWeb3, EachRequestSendsItsQueryAndSignalsItsAnswer)
{
    // The expected order list is serialized the same way the log serializes sigOrderList, so the
    // two strings can be compared.
    const QString orders = Web3SignalLog::json(fake.orders);
    const RequestCase cases[] = {
        {"status", [](QelNodeWeb3 &w) { w.nodeStatusRequest(); }, "/?method=GetNodeStatus&id=abc", {"statusOk()"}},
        {"wallets",
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         "/?method=GetWallets&id=abc",
         {"sigReceivedWalletsList(w1,w3,)"}},
        {"networks",
         [](QelNodeWeb3 &w) { w.networksRequest(); },
         "/?method=GetNetworks&id=abc",
         {"sigReceivedNetworksList(netA,netB)"}},
        {"wallet data",
         [](QelNodeWeb3 &w) { w.walletDataRequest("W"); },
         "/?method=GetDataWallet&id=abc&walletName=W",
         {R"(sigWalletDataReady([{"address":"addr-W","network":"netA","tokens":[{"balance":"1","tokenName":"T","vedirez":"0"}]}]))"}},
        {"certificates",
         [](QelNodeWeb3 &w) { w.getCertificates(); },
         "/?method=GetCertificates&id=abc&categoryCert=public",
         {"sigReceivedCertificatestList(node-addr-ostrel-orlith-cert_public)"}},
        {"create certificate",
         [](QelNodeWeb3 &w) { w.createCertificate("sig_dil", "cert-x"); },
         "/?method=CreateCertificate&id=abc&certType=sig_dil&certName=cert-x&categoryCert=public",
         {"sigCreatedCertificate(cert-x_public)"}},
        {"conditional transaction",
         [](QelNodeWeb3 &w) { w.condTxCreateRequest("W", "N", "C", "T", "V", "U", "F"); },
         "/?method=CondTxCreate&id=abc&net=N&tokenName=T&walletName=W&certName=C&value=V&unit=U&fee=F&srv_uid=1",
         {"sigCondTxCreateSuccess(0xH)"}},
        {"mempool",
         [](QelNodeWeb3 &w) { w.getMempoolTxHashRequest("H", "N"); },
         "/?method=GetMempoolTxHash&id=abc&net=N&hashTx=H",
         {"sigMempoolContainHash()"}},
        {"ledger",
         [](QelNodeWeb3 &w) { w.getLedgerTxHashRequest("H", "N"); },
         "/?method=GetLedgerTxHash&id=abc&hashTx=H&net=N",
         {"sigLedgerContainHash()"}},
        {"orders, some filters",
         [](QelNodeWeb3 &w) { w.getOrdersListRequest("N", "T", "1", "", "U"); },
         "/?method=GetOrdersList&id=abc&direction=sell&srv_uid=1&net=N&tokenName=T&price_min=1&unit=U",
         {"sigOrderList(" + orders + ")"}},
        {"orders, all filters",
         [](QelNodeWeb3 &w) { w.getOrdersListRequest("N", "T", "1", "2", "U"); },
         "/?method=GetOrdersList&id=abc&direction=sell&srv_uid=1&net=N&tokenName=T&price_min=1&price_max=2&unit=U",
         {"sigOrderList(" + orders + ")"}},
        {"orders, no filter",
         [](QelNodeWeb3 &w) { w.getOrdersListRequest("", "", "", "", ""); },
         "/?method=GetOrdersList&id=abc&direction=sell&srv_uid=1",
         {"sigOrderList(" + orders + ")"}},
        {"node dump",
         [](QelNodeWeb3 &w) { w.nodeDumpRequest("N"); },
         "/?method=NodeDump&id=abc&net=N",
         {"sigNodeDump(ipv4=10.1.2.3;node address=A;port=8079)"}},
        {"node ip, one order",
         [](QelNodeWeb3 &w) { w.getNodeIPRequest("N", QJsonArray{"A"}); },
         "/?method=GetNodeIP&id=abc&net=N&addr=A",
         {R"(sigNodeIp({"A":"10.1.2.3"}))"}},
        {"node ip, no order",
         [](QelNodeWeb3 &w) { w.getNodeIPRequest("N", QJsonArray()); },
         "/?method=GetNodeIP&id=abc&net=N&addr=",
         {R"(sigNodeIp({"A":"10.1.2.3"}))"}},
        {"fee",
         [](QelNodeWeb3 &w) { w.getFeeRequest("N"); },
         "/?method=GetFee&id=abc&net=N",
         {R"(sigFeeData({"N":{"network_fee":{"fee_coins":"0.05"}}}))", "sigFee(0.05)"}},
        {"net id",
         [](QelNodeWeb3 &w) { w.getNetIdRequest("N"); },
         "/?method=GetNetId&id=abc&net=N",
         {"sigNetId(0x0404)"}},
        {"delegated keys",
         [](QelNodeWeb3 &w) { w.getListKeysRequest("N"); },
         "/?method=GetListKeys&id=abc&net=N",
         {"sigListKeys(K1)"}},
        {"versions", [](QelNodeWeb3 &w) { w.nodeVersionsRequest(); }, "/?method=GetVersions", {"nodeDetected()"}},
        {"detected", [](QelNodeWeb3 &w) { w.nodeDetectedRequest(); }, "/?method=GetVersions", {"nodeDetected()"}},
    };
    // The order-list cases show the query rules: an empty filter is left out entirely (price_max
    // in "some filters", all filters in "no filter"), while GetNodeIP sends addr= even with no
    // order, and the fee answer produces two signals, sigFeeData and then sigFee.
    connectClient();
    for (const RequestCase &c : cases) {
        // Records are cleared for each case, so the size check that follows counts only the
        // request this case sent.
        fake.clearRequests();
        EXPECT_EQ(run([&] { c.send(web3); }, c.signalled.size()), c.signalled) << c.name;
        ASSERT_EQ(fake.requests().size(), 1) << c.name;
        // Both version cases send GetVersions without an id, because version detection happens
        // before any Connect.
        EXPECT_EQ(fake.requests().first().target, c.target) << c.name;
    }
}

// The bare detection request goes out as "/?" with no method, so its answer matches no parser:
// nothing is signalled, and only a log line records it.
TEST_F(NodeWeb3, BareDetectionRequestIsOnlyLogged)
{
    QtLogCapture capture;
    // An expected count of zero means run() does not wait for any line.
    EXPECT_TRUE(run([&] { web3.nodeDetectRequest(); }, 0).isEmpty());
    // An empty method name here means a request whose query has no method parameter.
    ASSERT_TRUE(fake.waitForRequest(""));
    EXPECT_EQ(fake.last("").target, "/?");
    // The pause gives a late signal time to show up before the log is checked for being empty.
    QTest::qWait(100);
    EXPECT_TRUE(log.lines.isEmpty());
    EXPECT_TRUE(capture.any("QelNodeWeb3::responseProcessing :: Unknown method:")) << capture.all().toStdString();
}

TEST_F(NodeWeb3, SeveralOrdersGoAsOneEncodedJsonArray)
{
    connectClient();
    // With more than one order, the list goes out as one compact JSON array under the key
    // jsonArray in place of addr; the space and the ampersand inside it must come back intact
    // after the query is decoded.
    const QJsonArray orders{"A", QJsonObject{{"k", "v w&x"}}, "C"};
    web3.getNodeIPRequest("N", orders);
    ASSERT_TRUE(fake.waitForRequest("GetNodeIP"));
    const FakeDashboard::Request request = fake.last("GetNodeIP");
    // The key list shows that addr is not sent at all once jsonArray is used.
    EXPECT_EQ(request.keys(), (QStringList{"method", "id", "net", "jsonArray"}));
    EXPECT_EQ(request.value("jsonArray"), R"(["A",{"k":"v w&x"},"C"])");
}

// The payloads that the answers may hold besides the usual one, each read as it comes.
TEST_F(NodeWeb3, PayloadShapes)
{
    // What these cases expect: an empty wallet array gives an empty list; non-string networks are
    // skipped; for each node-IP object only "a" and "c" survive, not "b", and the empty object
    // adds nothing; a non-array node-IP payload yields the whole answer object; a numeric port and
    // a non-object entry leave empty slots; a numeric net id gives an empty id; a key entry
    // without "pKey hash" gives an empty entry; and status "busy" on GetNodeStatus signals
    // nothing.
    const AnswerCase cases[] = {
        {"GetWallets",
         R"({"status":"ok","data":[]})",
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {"sigReceivedWalletsList()"}},
        {"GetNetworks",
         R"({"status":"ok","data":[true,"n",{"a":1}]})",
         [](QelNodeWeb3 &w) { w.networksRequest(); },
         {"sigReceivedNetworksList(n)"}},
        {"GetNodeIP",
         R"({"status":"ok","data":[{"b":"2","a":"1"},{},{"c":"3"}]})",
         [](QelNodeWeb3 &w) { w.getNodeIPRequest("N", {}); },
         {R"(sigNodeIp({"a":"1","c":"3"}))"}},
        {"GetNodeIP",
         R"({"status":"ok","data":"x"})",
         [](QelNodeWeb3 &w) { w.getNodeIPRequest("N", {}); },
         {R"(sigNodeIp({"data":"x","status":"ok"}))"}},
        {"NodeDump",
         R"({"status":"ok","data":[{"port":8079,"ipv4":"1.2.3.4"},7]})",
         [](QelNodeWeb3 &w) { w.nodeDumpRequest("N"); },
         {"sigNodeDump(ipv4=1.2.3.4;port=,)"}},
        {"GetNetId",
         R"({"status":"ok","data":{"id":5}})",
         [](QelNodeWeb3 &w) { w.getNetIdRequest("N"); },
         {"sigNetId()"}},
        {"GetListKeys",
         R"({"status":"ok","data":{"keys":[{"other":1},{"pKey hash":"K2"}]}})",
         [](QelNodeWeb3 &w) { w.getListKeysRequest("N"); },
         {"sigListKeys(,K2)"}},
        {"GetOrdersList",
         R"({"status":"ok","data":{"a":1}})",
         [](QelNodeWeb3 &w) { w.getOrdersListRequest("", "", "", "", ""); },
         {"sigOrderList([])"}},
        {"GetMempoolTxHash",
         R"({"status":"ok"})",
         [](QelNodeWeb3 &w) { w.getMempoolTxHashRequest("H", "N"); },
         {"sigMempoolContainHash()"}},
        {"GetNodeStatus", R"({"status":"busy"})", [](QelNodeWeb3 &w) { w.nodeStatusRequest(); }, {}},
    };
    // Each case must leave exactly one request for its method, so none of these shapes triggers a
    // retry.
    expectAnswers(cases);
}

// An answer with status "ok" whose payload lacks what the request asked for is an error on
// the method's base + 60000: whoever waits for the result learns that none comes. The fee
// data goes out first all the same.
TEST_F(NodeWeb3, WrongPayloadShapesAreReported)
{
    // The codes below break down the same way: 360000 is GetWallets' base 300000 plus 60000, and
    // 1660000 is GetNetId's 1600000 plus 60000.
    const auto error = [](int code) { return QString("sigError(%1,Unexpected WEB3 response data)").arg(code); };
    // The GetFee cases fail in three ways: no entry for the net N, a fee_coins value that is a
    // number instead of a string, and an array payload, which is passed on as sigFeeData({}).
    const AnswerCase cases[] = {
        {"GetWallets",
         R"({"status":"ok","data":{"name":"w"}})",
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {error(360000)}},
        {"GetNetworks",
         R"({"status":"ok","data":"netA"})",
         [](QelNodeWeb3 &w) { w.networksRequest(); },
         {error(460000)}},
        {"GetDataWallet",
         R"({"status":"ok","data":{}})",
         [](QelNodeWeb3 &w) { w.walletDataRequest("W"); },
         {error(560000)}},
        {"GetCertificates", R"({"status":"ok"})", [](QelNodeWeb3 &w) { w.getCertificates(); }, {error(660000)}},
        {"CreateCertificate",
         R"({"status":"ok","data":{"name":["c"]}})",
         [](QelNodeWeb3 &w) { w.createCertificate("sig_dil", "c"); },
         {error(760000)}},
        {"CondTxCreate",
         R"({"status":"ok","data":{"hash":7}})",
         [](QelNodeWeb3 &w) { w.condTxCreateRequest("W", "N", "C", "T", "V", "U", "F"); },
         {error(860000)}},
        {"CondTxCreate",
         R"({"status":"ok","data":["0xH"]})",
         [](QelNodeWeb3 &w) { w.condTxCreateRequest("W", "N", "C", "T", "V", "U", "F"); },
         {error(860000)}},
        {"GetNodeIP", R"({"status":"ok"})", [](QelNodeWeb3 &w) { w.getNodeIPRequest("N", {}); }, {error(1260000)}},
        {"GetFee",
         R"({"status":"ok","data":{"other":{"network_fee":{"fee_coins":"1"}}}})",
         [](QelNodeWeb3 &w) { w.getFeeRequest("N"); },
         {R"(sigFeeData({"other":{"network_fee":{"fee_coins":"1"}}}))", error(1360000)}},
        {"GetFee",
         R"({"status":"ok","data":{"N":{"network_fee":{"fee_coins":5}}}})",
         [](QelNodeWeb3 &w) { w.getFeeRequest("N"); },
         {R"(sigFeeData({"N":{"network_fee":{"fee_coins":5}}}))", error(1360000)}},
        {"GetFee",
         R"({"status":"ok","data":[]})",
         [](QelNodeWeb3 &w) { w.getFeeRequest("N"); },
         {"sigFeeData({})", error(1360000)}},
        {"NodeDump",
         R"({"status":"ok","data":{"ipv4":"1.2.3.4"}})",
         [](QelNodeWeb3 &w) { w.nodeDumpRequest("N"); },
         {error(1460000)}},
        {"GetListKeys",
         R"({"status":"ok","data":{"keys":"K"}})",
         [](QelNodeWeb3 &w) { w.getListKeysRequest("N"); },
         {error(1560000)}},
        {"GetListKeys",
         R"({"status":"ok","data":[{"keys":[]}]})",
         [](QelNodeWeb3 &w) { w.getListKeysRequest("N"); },
         {error(1560000)}},
        {"GetNetId",
         R"({"status":"ok","data":{"name":"x"}})",
         [](QelNodeWeb3 &w) { w.getNetIdRequest("N"); },
         {error(1660000)}},
        {"GetNetId",
         R"({"status":"ok","data":"0x0404"})",
         [](QelNodeWeb3 &w) { w.getNetIdRequest("N"); },
         {error(1660000)}},
    };
    expectAnswers(cases);
    // A bad payload under status "ok" is an error of that request only; the connection id stays in
    // place.
    EXPECT_EQ(web3.connectionId(), "abc") << "a usable status keeps the id";
}

TEST_F(NodeWeb3, Connect_IdThatIsNotATextIsReportedAndNotTaken)
{
    QtLogCapture capture;
    // A numeric id is the wrong shape, so the code is Connect's base 100000 plus 60000, which
    // gives 160000.
    fake.setAnswer("Connect", R"({"status":"ok","data":{"id":12}})");
    EXPECT_EQ(run([&] { web3.nodeConnectionRequest(); }, 1),
              QStringList{"sigError(160000,Unexpected WEB3 response data)"});
    // The rejected id is not stored, which is why the next nodeConnectionRequest asks the
    // dashboard again instead of answering from memory.
    EXPECT_TRUE(web3.connectionId().isEmpty());
    EXPECT_TRUE(capture.any(R"(Request "parseReplyConnect" data has an unexpected shape)"))
        << capture.all().toStdString();

    // The next Connect asks again and takes a usable id.
    fake.clear("Connect");
    // A count of 2 shows that both Connects went out, the first answered with the bad id and the
    // second with the usable one.
    EXPECT_EQ(run([&] { web3.nodeConnectionRequest(); }, 1), QStringList{"connectionIdReceived(abc)"});
    EXPECT_EQ(fake.count("Connect"), 2);
}

TEST_F(NodeWeb3, ErrorCodesOfTheAnswers)
{
    using A = FakeDashboard::Answer;
    // Reading the codes by offset from each method's base: an empty body adds 20000; a body that
    // is not JSON adds 30000; a status that is neither "ok" nor "error", or "error" with an empty
    // errorMsg, adds 50000; any other non-ok status with a message adds 40000, and the text names
    // the parser and the status, not the message.
    const struct {
        const char *method;
        A answer;
        std::function<void(QelNodeWeb3 &)> send;
        // A closed connection gives base + c_closed, so Connect yields 100000 - 8 = 99992. Status
        // and Connect signal nodeNotConnected() first; wallets does not.
        QStringList signalled;
    } cases[] = {
        {"GetFee",
         A::json(""),
         [](QelNodeWeb3 &w) { w.getFeeRequest("N"); },
         {"sigError(1320000,Wrong reply when get fee)"}},
        {"GetWallets",
         A::json("not json"),
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {"sigError(330000,Invalid WEB3 response data)"}},
        {"GetWallets",
         A::json(R"({"status":"x"})"),
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {"sigError(350000,Error, details missing)"}},
        {"GetWallets",
         A::json(R"({"status":"error","errorMsg":""})"),
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {"sigError(350000,Error, details missing)"}},
        {"GetWallets",
         A::json(FakeDashboard::error("boom")),
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {R"(sigError(340000,Request "parseReplyWallets" status is "error"))"}},
        {"GetMempoolTxHash",
         A::json(FakeDashboard::error("not found")),
         [](QelNodeWeb3 &w) { w.getMempoolTxHashRequest("H", "N"); },
         {R"(sigError(940000,Request "parseMempoolReply" status is "error"))"}},
        {"GetLedgerTxHash",
         A::json(R"({"status":"no","errorMsg":"x"})"),
         [](QelNodeWeb3 &w) { w.getLedgerTxHashRequest("H", "N"); },
         {R"(sigError(1040000,Request "parseLedgerReply" status is "no"))"}},
        {"GetNodeStatus",
         A::close(),
         [](QelNodeWeb3 &w) { w.nodeStatusRequest(); },
         {"nodeNotConnected()", QString("sigError(%1,Wrong reply status)").arg(200000 + c_closed)}},
        {"Connect",
         A::close(),
         [](QelNodeWeb3 &w) { w.nodeConnectionRequest(); },
         {"nodeNotConnected()", QString("sigError(%1,Wrong reply connect)").arg(100000 + c_closed)}},
        {"GetWallets",
         A::close(),
         [](QelNodeWeb3 &w) { w.walletsRequest(); },
         {QString("sigError(%1,Wrong reply when get wallets list)").arg(300000 + c_closed)}},
    };
    // There is no connectClient here, so requests go without an id, and the fake answers with the
    // answer that was set for the method.
    for (const auto &c : cases) {
        fake.setAnswer(c.method, c.answer);
        EXPECT_EQ(run([&] { c.send(web3); }, c.signalled.size()), c.signalled)
            << c.method << " " << c.answer.body.data();
        // Clearing the answer keeps a case from carrying its answer over to the next case for the
        // same method.
        fake.clear(c.method);
    }
}

// An answer beyond what the HTTP layer gathers (64 KiB with its head) fails as a
// transport error of its method, once, and is not taken for a bad answer.
TEST_F(NodeWeb3, OversizedAnswerFailsCleanly)
{
    QTemporaryDir logs;
    // A logs folder is set so the test can check that an oversized answer leaves no error file
    // behind, unlike an answer that is not JSON.
    QelDataLocal::instance()->setLogsDir(logs.path());
    connectClient();
    QJsonArray orders;
    // At 2000 orders, each with a 40-character hash, the body grows past 65536 bytes; the ASSERT
    // below makes sure it really does.
    for (int i = 0; i < 2000; ++i)
        orders.append(QJsonObject{{"pkey", QString("K%1").arg(i)}, {"hash", QString(40, 'h')}});
    fake.setAnswer("GetOrdersList", FakeDashboard::ok(orders));
    ASSERT_GT(FakeDashboard::ok(orders).size(), 65536);
    // A 300 ms settle would reveal a second error; the code is GetOrdersList's base 1100000 plus
    // EMSGSIZE, a transport error and not a parse error.
    EXPECT_EQ(run([&] { web3.getOrdersListRequest("N", "", "", "", ""); }, 1, 300),
              QStringList{QString("sigError(%1,Wrong reply when get orders list)").arg(1100000 + EMSGSIZE)});
    EXPECT_FALSE(QFile::exists(logs.filePath("error_replyData.json")));
}

TEST_F(NodeWeb3, VersionCheckAgainstTheMinima)
{
    const struct {
        const char *dashboard, *node, *minDashboard, *minNode;
        QString signalled;
    } cases[] = {
        {"2.10", "5.2", "2.9", "5.2.0", "nodeDetected()"},
        {"2.10", "5.2", "", "", "nodeDetected()"},
        {"", "", "", "", "nodeDetected()"},
        {"2.8", "5.2", "2.9", "5.0",
         "sigError(233,Update required for dashboard. Current version: 2.8, required: 2.9.)"},
        {"2.9", "5.1-3", "2.9", "5.1-4",
         "sigError(234,Update required for node. Current version: 5.1-3, required: 5.1-4.)"},
        {"1", "1", "2", "2", "sigError(232,Update required for both dashboard and node.)"},
    };
    for (const auto &c : cases) {
        // Each case rewrites the minima in the singleton, so no case depends on the minima set by
        // the case before it.
        setMinimumVersions(c.minDashboard, c.minNode);
        // The fake reports these versions in its GetVersions answer.
        fake.dashboardVersion = c.dashboard;
        fake.nodeVersion = c.node;
        EXPECT_EQ(run([&] { web3.nodeVersionsRequest(); }, 1), QStringList{c.signalled})
            << c.dashboard << " " << c.node;
    }
}

TEST_F(NodeWeb3, VersionAnswersWithoutAUsableStatus)
{
    const struct {
        QByteArray body;
        QString signalled;
    } cases[] = {
        {R"({"status":"x"})", "sigError(230,Invalid status value)"},
        {R"({"status":7})", "sigError(231,Status not found in JSON response)"},
        {"{}", "sigError(231,Status not found in JSON response)"},
        {"garbage", "sigError(231,Status not found in JSON response)"},
        {"", "sigError(231,Status not found in JSON response)"},
    };
    for (const auto &c : cases) {
        fake.setAnswer("GetVersions", c.body);
        EXPECT_EQ(run([&] { web3.nodeVersionsRequest(); }, 1), QStringList{c.signalled}) << c.body.data();
    }
}

// A dashboard that is not there (nothing listens, or it closes at once) is "not
// detected", never an error about the answer's status.
TEST_F(NodeWeb3, VersionsTransportFailureMeansNotDetected)
{
    // A connection the dashboard closes, and then a port nobody listens on, both end in
    // nodeNotDetected() rather than an error.
    fake.setAnswer("GetVersions", FakeDashboard::Answer::close());
    EXPECT_EQ(run([&] { web3.nodeVersionsRequest(); }, 1), QStringList{"nodeNotDetected()"});
    fake.stop();
    EXPECT_EQ(run([&] { web3.nodeVersionsRequest(); }, 1), QStringList{"nodeNotDetected()"});
}

TEST_F(NodeWeb3, SilentDashboardIsNotDetectedAfterTheReadTimeout)
{
    fake.setAnswer("GetVersions", FakeDashboard::Answer::silence());
    log.lines.clear();
    web3.nodeVersionsRequest();
    // The 15 s wait leaves room for the client's own read timeout; the fake never answers, so only
    // that timeout can end the request.
    ASSERT_TRUE(log.waitFor(1, 15000));
    EXPECT_EQ(log.lines, QStringList{"nodeNotDetected()"});
}

TEST_F(NodeWeb3, IncorrectIdReconnectsWithoutAnError)
{
    connectClient();
    // From here the fake refuses the id the client holds, answering the next request with
    // "Incorrect id".
    fake.expireId();
    bool emptied = false;
    // The slot runs while sigIncorrectId is being emitted, so it records whether the id was
    // already cleared before the signal went out.
    QObject::connect(&web3, &QelNodeWeb3::sigIncorrectId, &web3, [&]() { emptied = web3.connectionId().isEmpty(); });
    // The refusal leads to a new Connect and a fresh id, "abc1", with no sigError along the way.
    EXPECT_EQ(run([&] { web3.walletsRequest(); }, 2), (QStringList{"sigIncorrectId()", "connectionIdReceived(abc1)"}));
    EXPECT_TRUE(emptied);
    // The client itself does not resend GetWallets; resending is left to whoever listens for
    // connectionIdReceived.
    EXPECT_EQ(fake.methods(), (QStringList{"GetWallets", "Connect"}));
    EXPECT_EQ(web3.connectionId(), "abc1");
}

// "Incorrect id" as the answer to Connect would bring the same answer again: it is an
// error like any other, and Connect is not sent again.
TEST_F(NodeWeb3, IncorrectIdAnswerToConnectEndsInAnError)
{
    // The refusal comes back under status "error", so the code is 100000 + 40000 = 140000.
    fake.setAnswer("Connect", FakeDashboard::error("Incorrect id"));
    EXPECT_EQ(run([&] { web3.nodeConnectionRequest(); }, 1),
              QStringList{R"(sigError(140000,Request "parseReplyConnect" status is "error"))"});
    // The pause would let a second Connect reach the fake if the client sent one; the counts below
    // show it does not.
    QTest::qWait(300);
    EXPECT_EQ(fake.count("Connect"), 1);
    EXPECT_EQ(log.lines.size(), 1);
}

// A dashboard that refuses every fresh id for a method would make the caller (which sends
// the interrupted request again on each new id) and the client loop without end: after
// three new ids in a row the refusal is reported as an error.
TEST_F(NodeWeb3, IncorrectIdResendsAreBounded)
{
    connectClient();
    fake.setAnswer("GetWallets", FakeDashboard::error("Incorrect id"));
    // The slot stands in for a caller that resends on each new id. Traced: GetWallets is refused,
    // then Connect and a resend happen three times, and the fourth refusal becomes error 340000,
    // giving 3 Connects and 4 GetWallets.
    QObject::connect(&web3, &QelNodeWeb3::connectionIdReceived, &web3, [&]() { web3.walletsRequest(); });
    log.lines.clear();
    web3.walletsRequest();
    // A 300 ms settle would catch an eighth line if the loop went one round too far.
    ASSERT_TRUE(log.waitFor(7, 5000, 300));
    EXPECT_EQ(log.lines, (QStringList{"sigIncorrectId()", "connectionIdReceived(abc)", "sigIncorrectId()",
                                      "connectionIdReceived(abc)", "sigIncorrectId()", "connectionIdReceived(abc)",
                                      R"(sigError(340000,Request "parseReplyWallets" status is "error"))"}));
    EXPECT_EQ(fake.count("Connect"), 3);
    EXPECT_EQ(fake.count("GetWallets"), 4);

    // A usable answer starts the count again.
    fake.clear("GetWallets");
    // The queued refusal comes once, then the default answer returns. Since this single refusal
    // leads to a reconnect rather than an error right after three earlier ones, the earlier usable
    // answer must have reset the count.
    fake.queueAnswer("GetWallets", FakeDashboard::error("Incorrect id"));
    log.lines.clear();
    web3.walletsRequest();
    ASSERT_TRUE(log.waitFor(3));
    EXPECT_EQ(log.lines,
              (QStringList{"sigIncorrectId()", "connectionIdReceived(abc)", "sigReceivedWalletsList(w1,w3,)"}));
}

TEST_F(NodeWeb3, ParameterValuesReachTheDashboardIntact)
{
    connectClient();
    // The name mixes characters that delimit a query, a percent sequence, a CRLF followed by text
    // shaped like a header line, and non-ASCII bytes; it must arrive unchanged after decoding.
    const QString wallet = "a&b %2=c#d?e+f\r\nX-Injected: 1 \xc3\xa9";
    web3.walletDataRequest(wallet);
    ASSERT_TRUE(fake.waitForRequest("GetDataWallet"));
    FakeDashboard::Request request = fake.last("GetDataWallet");
    // Exactly three keys means nothing inside the name was split off into a parameter of its own.
    EXPECT_EQ(request.keys(), (QStringList{"method", "id", "walletName"}));
    EXPECT_EQ(request.value("walletName"), wallet);

    // A value that looks like a placeholder is never filled in again.
    web3.condTxCreateRequest("%3", "%2", "%4", "%1", "%5", "%6", "%7");
    ASSERT_TRUE(fake.waitForRequest("CondTxCreate"));
    request = fake.last("CondTxCreate");
    EXPECT_EQ(request.keys(), (QStringList{"method", "id", "net", "tokenName", "walletName", "certName", "value",
                                           "unit", "fee", "srv_uid"}));
    EXPECT_EQ(request.value("net"), "%2");
    EXPECT_EQ(request.value("tokenName"), "%1");
    EXPECT_EQ(request.value("walletName"), "%3");
    EXPECT_EQ(request.value("certName"), "%4");
    EXPECT_EQ(request.value("fee"), "%7");
    EXPECT_EQ(request.value("srv_uid"), "1");
}

TEST_F(NodeWeb3, OverlappingRequestsAreEachReadAsTheirOwnMethod)
{
    connectClient();
    log.lines.clear();
    // All three requests are in flight at once, and the answers may come back in any order, so the
    // lines are sorted before they are compared.
    web3.walletsRequest();
    web3.networksRequest();
    web3.getFeeRequest("N");
    // Four lines are expected because the fee answer signals both sigFeeData and sigFee.
    ASSERT_TRUE(log.waitFor(4));
    QStringList sorted = log.lines;
    sorted.sort();
    EXPECT_EQ(sorted, (QStringList{R"(sigFee(0.05))", R"(sigFeeData({"N":{"network_fee":{"fee_coins":"0.05"}}}))",
                                   "sigReceivedNetworksList(netA,netB)", "sigReceivedWalletsList(w1,w3,)"}));
}

TEST_F(NodeWeb3, UnusableOrderListIsSavedPrivatelyInTheLogFolder)
{
    QTemporaryDir logs;
    QelDataLocal::instance()->setLogsDir(logs.path());
    const QString path = logs.filePath("error_replyData.json");
    // A longer old file is written first, so an exact match of the saved content proves the file
    // was truncated, not overwritten only in part.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older and longer answer that must go entirely");
    old.close();
    connectClient();

    fake.setAnswer("GetOrdersList", "<html>oops</html>");
    QtLogCapture capture;
    // An HTML body is not JSON, which gives 1100000 + 30000 = 1130000, and the body is saved to
    // the logs folder.
    EXPECT_EQ(run([&] { web3.getOrdersListRequest("N", "", "", "", ""); }, 1),
              QStringList{"sigError(1130000,Invalid WEB3 response data)"});
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "<html>oops</html>");
    EXPECT_TRUE(capture.any("parseOrderList : JSON error occurred, replyData saved to " + path))
        << capture.all().toStdString();
    EXPECT_TRUE(capture.any("parseOrderList : replyData = <html>oops</html>"));

    // A new file is created with mode 0600 whatever the process's mask.
    ASSERT_TRUE(QFile::remove(path));
    // With umask 0, a file created with broad default permissions would show them, so mode 0600
    // must come from the client itself; the mask is restored before any ASSERT can return early.
    const mode_t mask = umask(0);
    run([&] { web3.getOrdersListRequest("N", "", "", "", ""); }, 1);
    umask(mask);
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(NodeWeb3, ErrorFileNeverFollowsALinkInTheLogFolder)
{
    QTemporaryDir logs, elsewhere;
    const QString target = elsewhere.filePath("victim");
    QFile victim(target);
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    // The error file's name is a symbolic link to a file outside the logs folder; the client must
    // refuse to write through it and log the failure.
    ASSERT_TRUE(QFile::link(target, logs.filePath("error_replyData.json")));
    QelDataLocal::instance()->setLogsDir(logs.path());
    connectClient();

    fake.setAnswer("GetOrdersList", "garbage");
    QtLogCapture capture;
    // Saving may fail, but the parse error is still signalled with its usual code.
    EXPECT_EQ(run([&] { web3.getOrdersListRequest("N", "", "", "", ""); }, 1),
              QStringList{"sigError(1130000,Invalid WEB3 response data)"});
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "keep me");
    EXPECT_TRUE(capture.any("parseOrderList : Failed to save replyData to file.")) << capture.all().toStdString();
}

TEST_F(NodeWeb3, ErrorFileIsNotWrittenWithoutALogFolder)
{
    QTemporaryDir work;
    const QString before = QDir::currentPath();
    // With no logs folder and an empty working folder, a file written relative to the working
    // folder would show up in the listing below.
    ASSERT_TRUE(QDir::setCurrent(work.path()));
    QelDataLocal::instance()->setLogsDir(QString());
    connectClient();

    fake.setAnswer("GetOrdersList", R"({"status":"error"})");
    QtLogCapture capture;
    // Status "error" without an errorMsg gives 1100000 + 50000 = 1150000, and the attempt to save
    // the reply fails because there is no folder to save it in.
    EXPECT_EQ(run([&] { web3.getOrdersListRequest("N", "", "", "", ""); }, 1),
              QStringList{"sigError(1150000,Error, details missing)"});
    EXPECT_TRUE(QDir(work.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
    EXPECT_FALSE(QFile::exists("/error_replyData.json"));
    EXPECT_TRUE(capture.any("parseOrderList : Failed to save replyData to file.")) << capture.all().toStdString();
    // The working folder is restored because it is shared by the whole process and every later
    // test.
    QDir::setCurrent(before);
}

// A refusal of the dashboard is reported, and Connect is asked again only after a pause.
TEST_F(NodeWeb3, RefusedConnectIsAskedAgainAfterAPause)
{
    // The default pause of 500 ms is shortened so the test runs quicker while still measuring a
    // real delay.
    EXPECT_EQ(web3.delays().refusedConnectResendMs, 500);
    QelNodeWeb3::Delays delays;
    delays.refusedConnectResendMs = 300;
    web3.setDelays(delays);
    QElapsedTimer timer;
    timer.start();
    // An empty body with error -668 on a Connect request is signalled as it stands, synchronously,
    // as the check with no wait shows.
    QelNodeWeb3TestAccess::deliver(web3, "?method=Connect", QByteArray(), -668);
    EXPECT_EQ(log.lines, QStringList{"sigError(-668,Dashboard refused authorization)"});
    // The resent Connect goes to the fake no sooner than the configured pause, and its answer then
    // brings the id.
    ASSERT_TRUE(fake.waitForRequest("Connect", 1, 5000));
    EXPECT_GE(timer.elapsed(), 300);
    ASSERT_TRUE(log.waitFor(2));
    EXPECT_EQ(log.lines.last(), "connectionIdReceived(abc)");
}
