// The encrypted server session against a loopback server that runs the responder side.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "fake_vpn_server.h"
#include "qeldatalocal.h"
#include "reactor_environment.h"
#include "qelsession.h"
#include "qt_log_capture.h"

namespace {
// Registers the reactor environment from the included header, once for the test binary.
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// Spins the Qt loop until the condition holds or the time is up.
bool spinUntil(const std::function<bool()> &done, int ms = 5000)
{
    // Unlike a loop that counts its own waits, this one measures wall time and polls every 10 ms.
    // The result is the last check, so a condition met at the deadline still counts.
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QTest::qWait(10);
    return done();
}

// Runs one key exchange with the fake. It returns true only when exactly one encryptInitialized
// arrived and no error did; a time-out leaves both spies empty and gives false.
bool exchange(QelSession &session, FakeVpnServer &server)
{
    session.setQelUri("127.0.0.1", server.port());
    QSignalSpy ok(&session, &QelSession::encryptInitialized);
    QSignalSpy bad(&session, &QelSession::errorEncryptInitialization);
    session.requestServerPublicKey();
    spinUntil([&] { return ok.size() + bad.size() > 0; });
    return ok.size() == 1 && bad.isEmpty();
}

// QelDataLocal is one instance for the whole process, so the CDB list set here stays for later
// tests until another call replaces it.
void useCdb(FakeVpnServer &server)
{
    QelDataLocal::instance()->updateCdbList(
        QelCdbServerList::toServers({"127.0.0.1:" + QString::number(server.port())}));
}
} // namespace

TEST(QelSession, LoginRepliesGiveTheirSignals)
{
    // authorized and errors hold the first argument of each emission of the matching signal, in
    // order.
    struct Case {
        const char *name;
        QString user;
        QByteArray reply;
        QStringList authorized;
        QStringList errors;
    };
    const QList<Case> cases = {
        {"0xf0", "u", "0xf0", {}, {"Unknown authorization error"}},
        {"0xf2 with user", "u", "0xf2", {}, {"Incorrect password"}},
        {"0xf2 without user", "", "0xf2", {}, {"Login not found in database"}},
        {"0xf3", "u", "0xf3", {}, {"Login not found in database"}},
        {"0xf5", "u", "0xf5", {}, {"Can't connect to database"}},
        {"0xf6", "u", "0xf6", {}, {"Incorrect symbols in request"}},
        {"0xf9", "u", QByteArray("0xf9\0junk", 9), {}, {"Can't find order!"}},
        {"err_str", "u", "<err_str>bad</err_str>", {}, {"Server replied error string: 'bad'"}},
        {"no auth_info", "u", "<other><x>1</x></other>", {}, {"Authorization error"}},
        {"not XML", "u", "garbage", {}, {"Authorization error"}},
        {"cookie", "u", "<auth_info><cookie>c00k</cookie><email>e@x</email></auth_info>", {"c00k", "c00k"}, {}},
        {"empty body", "u", "", {}, {"Wrong answer from server"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new server and session per case, so the key id is always the first one, "k1", and no
        // cookie carries over.
        FakeVpnServer server;
        server.script = [&](const FakeRequest &) { return c.reply; };
        QelSession session(nullptr, 0);
        ASSERT_TRUE(exchange(session, server));
        QSignalSpy authorized(&session, &QelSession::authorized);
        QSignalSpy errors(&session, &QelSession::errorAuthorization);
        // authorizeRequest returns a reply object only when the session holds a key.
        ASSERT_NE(session.authorizeRequest(c.user, "p"), nullptr);
        spinUntil([&] { return authorized.size() + errors.size() > 0; });
        // The extra pause catches a second or late signal, which the exact lists below would
        // reject.
        QTest::qWait(50);
        QStringList gotAuth, gotErr;
        for (const auto &a : authorized)
            gotAuth << a.at(0).toString();
        for (const auto &e : errors)
            gotErr << e.at(0).toString();
        // A cookie reply emits authorized twice, both times with the cookie. Every error reply
        // emits exactly one message.
        EXPECT_EQ(gotAuth, c.authorized);
        EXPECT_EQ(gotErr, c.errors);
        ASSERT_EQ(server.requests().size(), 1);
        const FakeRequest &r = server.requests()[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.route, "cdb");
        EXPECT_EQ(r.sub, "auth");
        EXPECT_EQ(r.query, "login");
        EXPECT_EQ(r.keyId, "k1");
        // The body is the arguments joined by single spaces. The two trailing spaces come from the
        // empty fields after the password, and an empty user leaves a leading space.
        EXPECT_EQ(r.body, c.user.toLatin1() + " p  ");
    }
}

TEST(QelSession, LoginKeepsTemplateUserInfoAndPkeyField)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &) {
        return QByteArray("<auth_info><cookie>c</cookie><tx_cond_tpl><net>N</net><token>T</token>"
                          "<tx_cond>X</tx_cond><max_price>9</max_price><odd>o</odd></tx_cond_tpl>"
                          "<name>Ann</name></auth_info>");
    };
    QelSession session(nullptr, 0);
    ASSERT_TRUE(exchange(session, server));
    QSignalSpy authorized(&session, &QelSession::authorized);
    // Five arguments with the fourth empty give "u p d  h", with two spaces where the empty field
    // sits.
    session.authorizeRequest("u", "p", "d", "", "h");
    ASSERT_TRUE(spinUntil([&] { return authorized.size() == 2; }));
    EXPECT_EQ(server.requests()[0].body, "u p d  h");
    // The tx_cond_tpl fields net, token, tx_cond and max_price are kept on the session. The
    // unknown odd tag must not break the reading.
    EXPECT_EQ(session.net(), "N");
    EXPECT_EQ(session.token(), "T");
    EXPECT_EQ(session.txCond(), "X");
    EXPECT_EQ(session.maxPrice(), "9");
    // Tags outside tx_cond_tpl, such as name, go into userInfo.
    EXPECT_EQ(session.userInfo().value("name"), "Ann");
    EXPECT_EQ(session.cookie(), "c");
}

// A failed exchange keeps the working key and its id together.
TEST(QelSession, BadExchangeRepliesReportAndKeepTheOldKey)
{
    // The Base64 form of an id that would be accepted, so the length cases fail on the message
    // length alone.
    const QByteArray goodId = QByteArray("k9").toBase64();
    // Builds an exchange answer with the given id and a message of size bytes, Base64 encoded.
    auto withMsg = [&](int size, const QByteArray &id) {
        return QJsonDocument(
                   QJsonObject{{"encrypt_id", QString(id)}, {"encrypt_msg", QString(QByteArray(size, 'm').toBase64())}})
            .toJson();
    };
    struct Case {
        const char *name;
        QByteArray body;
        QString error;
    };
    const QList<Case> cases = {
        {"empty", "", "Empty enc reply"},
        {"not JSON", "{oops", "Can't parse response from server"},
        {"error", R"({"error":"E"})", "E"},
        {"missing key", R"({"encrypt_id":"azE="})", "Bad response from server"},
        {"short", withMsg(2047, goodId), "Bad length encrypt message from server"},
        {"long", withMsg(2049, goodId), "Bad length encrypt message from server"},
        {"id with line break", withMsg(2048, QByteArray("k9\r\nX: y").toBase64()), "Bad response from server"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeVpnServer server;
        server.script = [](const FakeRequest &) { return QByteArray("<auth_info><cookie>c</cookie></auth_info>"); };
        QelSession session(nullptr, 0);
        // The first exchange succeeds and gives the session key "k1". Each case then makes a
        // second exchange fail.
        ASSERT_TRUE(exchange(session, server));
        // From here on the fake answers exchanges with the case's body instead of a real one.
        server.overrideExchange = true;
        server.exchangeOverride = c.body;
        QSignalSpy ok(&session, &QelSession::encryptInitialized);
        QSignalSpy bad(&session, &QelSession::errorEncryptInitialization);
        session.requestServerPublicKey();
        ASSERT_TRUE(spinUntil([&] { return ok.size() + bad.size() > 0; }));
        // Each bad answer gives one error with its own text and no success. 2047 and 2049 both
        // fail on length, while the line-break case, at 2048, gets past that check.
        EXPECT_EQ(ok.size(), 0);
        ASSERT_EQ(bad.size(), 1);
        EXPECT_EQ(bad.at(0).at(0).toString(), c.error);
        QSignalSpy authorized(&session, &QelSession::authorized);
        session.authorizeRequest("u", "p");
        ASSERT_TRUE(spinUntil([&] { return authorized.size() == 2; }));
        // The login still goes out under "k1": the failed exchange replaced neither the key nor
        // its id.
        EXPECT_EQ(server.requests().last().keyId, "k1");
        EXPECT_EQ(server.requests().last().sub, "auth");
    }
}

TEST(QelSession, NothingIsSentWithoutASessionKey)
{
    FakeVpnServer server;
    QelSession session(nullptr, 0);
    session.setQelUri("127.0.0.1", server.port());
    QtLogCapture log;
    // No exchange has run yet, so each request returns nullptr and logs instead of sending.
    EXPECT_EQ(session.authorizeRequest("u", "p"), nullptr);
    EXPECT_EQ(session.streamOpenRequest("a", "b", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(session.encRequest("x", "tx", "", "", nullptr, nullptr, nullptr, true), nullptr);
    EXPECT_TRUE(log.any("Invalid key!"));
    EXPECT_TRUE(log.any("Can't send request to server. Session was not initialized"));
    ASSERT_TRUE(exchange(session, server));
    // Logging out drops the key. Setting the address again does not bring it back, so the stream
    // request still returns nullptr.
    session.logoutRequest();
    session.setQelUri("127.0.0.1", server.port());
    EXPECT_EQ(session.streamOpenRequest("a", "b", nullptr, nullptr, nullptr), nullptr);
    QTest::qWait(50);
    // The exchange is counted apart from requests(), so this list shows that nothing was sent
    // under a key.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST(QelSession, StreamControlAndOversizedRequests)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &) { return QByteArray("ctl"); };
    QelSession session(nullptr, 0);
    ASSERT_TRUE(exchange(session, server));
    QObject receiver;
    // A stream control request with an empty second argument goes out as GET stream_ctl/open.
    QelNetworkReply *reply = session.streamOpenRequest("open", "", &receiver, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    ASSERT_TRUE(spinUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].route, "stream_ctl");
    EXPECT_EQ(server.requests()[0].sub, "open");
    // More than one encryption can hold: refused, not sent as an empty GET.
    QtLogCapture log;
    EXPECT_EQ(session.encRequest(QString(600000, 'a'), "cdb", "auth", "login", nullptr, nullptr, nullptr, false),
              nullptr);
    QTest::qWait(100);
    // The pause gives a request sent by mistake time to arrive, and the count stays at the stream
    // request alone.
    EXPECT_EQ(server.requests().size(), 1);
}

// A second exchange started before the first answered: only the reply awaited counts.
TEST(QelSession, OverlappingExchangesUseTheLastReply)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &) { return QByteArray("<auth_info><cookie>c</cookie></auth_info>"); };
    QelSession session(nullptr, 0);
    session.setQelUri("127.0.0.1", server.port());
    QSignalSpy ok(&session, &QelSession::encryptInitialized);
    QSignalSpy bad(&session, &QelSession::errorEncryptInitialization);
    session.requestServerPublicKey();
    // The second exchange starts before the first is answered, and both reach the server.
    session.requestServerPublicKey();
    ASSERT_TRUE(spinUntil([&] { return server.exchanges() == 2 && ok.size() + bad.size() > 0; }));
    QTest::qWait(200);
    // Only the reply to the last exchange is used: one success, and no error from the reply that
    // came for the first.
    EXPECT_EQ(ok.size(), 1);
    EXPECT_EQ(bad.size(), 0);
    QSignalSpy authorized(&session, &QelSession::authorized);
    // The login going through shows that the kept key matches the id sent with it.
    session.authorizeRequest("u", "p");
    ASSERT_TRUE(spinUntil([&] { return authorized.size() == 2; }));
}

TEST(QelSession, BugReportUploadAndStatusGoToTheCdb)
{
    FakeVpnServer server;
    server.script = [](const FakeRequest &r) {
        // POST uploads get the report number and GET status queries get the JSON list, so each
        // answer shows which request produced it.
        return r.method == "POST" ? QByteArray("00012") : QByteArray(R"([{"bugreport":"00012"}])");
    };
    useCdb(server);
    QelSession session(nullptr, 0);
    QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
    QSignalSpy status(&session, &QelSession::receivedBugReportStatusAnswer);
    // The archive holds a NUL byte. sizeof minus one drops only the literal's terminator, and the
    // body must arrive byte for byte.
    static const char c_archive[] = "PK\x03\x04\0zip bytes";
    const QByteArray archive(c_archive, sizeof(c_archive) - 1);
    session.sendBugReport(archive);
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers.at(0).at(0).toString(), "00012");
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].route, "bugreport");
    EXPECT_EQ(server.requests()[0].body, archive);
    EXPECT_EQ(server.requests()[0].keyId, "k1");
    // The upload first ran its own exchange with the CDB server, and its keys are now kept as the
    // CDB keys.
    EXPECT_TRUE(session.hasCdbKeys());
    session.sendBugReport(archive);
    session.sendBugReportStatusRequest("00012,00345");
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 2 && status.size() == 1; }));
    // One exchange in all: the second upload and the status query reuse the CDB keys.
    EXPECT_EQ(server.exchanges(), 1);
    EXPECT_EQ(status.at(0).at(0).toString(), R"([{"bugreport":"00012"}])");
    EXPECT_EQ(server.requests().last().method, "GET");
    // The status query goes out as a GET carrying the numbers as given.
    EXPECT_EQ(server.requests().last().query, "bugreports=00012,00345");
    // An archive larger than one encryption holds is refused with an answer, not sent empty.
    const int sent = server.requests().size();
    session.sendBugReport(QByteArray(600000, 'a'));
    // No spin: the refusal answer is emitted inside sendBugReport.
    ASSERT_EQ(answers.size(), 3);
    EXPECT_EQ(answers.at(2).at(0).toString(), "Can't send the bug report");
    QTest::qWait(100);
    EXPECT_EQ(server.requests().size(), sent);
}

// Without CDB keys, the limits query first agrees on keys with the server it names (not
// the current CDB server) and keeps them as the CDB keys; with them it starts no exchange.
TEST(QelSession, RemainLimitsAgreesOnCdbKeysWithTheNamedServer)
{
    FakeVpnServer listed, named;
    // Both fakes answer every request with "1", so only the request lists show which server was
    // used.
    listed.script = named.script = [](const FakeRequest &) { return QByteArray("1"); };
    useCdb(listed);
    QelSession session(nullptr, 0);
    QSignalSpy ok(&session, &QelSession::encryptInitialized);
    // The session has no CDB keys yet, so the query starts an exchange with the server it names.
    session.getRemainLimits("net", "pkey", "127.0.0.1", named.port());
    ASSERT_TRUE(spinUntil([&] { return ok.size() == 1; }));
    EXPECT_TRUE(session.hasCdbKeys());
    EXPECT_EQ(named.exchanges(), 1);
    EXPECT_EQ(listed.exchanges(), 0);
    // Keys are held now, so this call starts no exchange, even with another server.
    session.getRemainLimits("net", "pkey", "127.0.0.1", listed.port());
    QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
    session.sendBugReport("r");
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    // Still one exchange in all. The report goes to the named server, whose keys are the CDB keys,
    // and not to the listed CDB.
    EXPECT_EQ(named.exchanges() + listed.exchanges(), 1);
    ASSERT_EQ(named.requests().size(), 1);
    EXPECT_EQ(named.requests()[0].route, "bugreport");
    EXPECT_EQ(named.requests()[0].body, "r");
    EXPECT_TRUE(listed.requests().isEmpty());
}

// An upload whose exchange failed, by the server's answer or on the network, is reported
// and never sent with a later exchange.
TEST(QelSession, FailedCdbExchangeDropsTheUpload)
{
    struct Case {
        const char *name;
        bool refused; // the CDB port is closed; else the CDB answers the exchange with an error
        QString answer;
    };
    const Case cases[] = {
        {"error reply", false, "busy"},
        {"refused", true, QString::fromLocal8Bit(strerror(ECONNREFUSED))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeVpnServer cdb, vpn;
        cdb.overrideExchange = true;
        cdb.exchangeOverride = R"({"error":"busy"})";
        // A port is taken from the system and freed at once, so a connection to it is refused.
        if (c.refused) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            const quint16 closed = probe.serverPort();
            probe.close();
            QelDataLocal::instance()->updateCdbList(
                QelCdbServerList::toServers({"127.0.0.1:" + QString::number(closed)}));
        } else {
            useCdb(cdb);
        }
        QelSession session(nullptr, 0);
        QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
        session.sendBugReport("report");
        ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
        // The refused case expects the system's own ECONNREFUSED text, as strerror gives it.
        EXPECT_EQ(answers.at(0).at(0).toString(), c.answer);
        // A later successful exchange with another server must not carry the dropped report.
        ASSERT_TRUE(exchange(session, vpn));
        QTest::qWait(200);
        EXPECT_TRUE(vpn.requests().isEmpty());
        EXPECT_EQ(answers.size(), 1);
        // The failed exchange leaves no CDB keys.
        EXPECT_FALSE(session.hasCdbKeys());
    }
}

// An upload waits for the reply of its own key exchange with the CDB. Another exchange
// that starts meanwhile, with another server, neither receives the report when it
// succeeds first nor cancels it when it fails; the report goes to the CDB, or fails with
// the CDB's own error.
TEST(QelSession, UploadBelongsToItsOwnExchange)
{
    struct Case {
        const char *name;
        bool vpnRefuses;
        bool cdbRefuses;
        QString answer;
    };
    const Case cases[] = {
        {"other exchange succeeds first", false, false, "00012"},
        {"other exchange fails first", true, false, "00012"},
        {"own exchange fails after the other succeeded", false, true, "busy"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FakeVpnServer cdb, vpn;
        // Both fakes answer cdb routes with a login reply and every other route with the report
        // number.
        cdb.script = vpn.script = [](const FakeRequest &r) {
            return r.route == "cdb" ? QByteArray("<auth_info><cookie>c</cookie></auth_info>") : QByteArray("00012");
        };
        // The CDB fake holds its exchange answer until releaseExchanges, so the other exchange can
        // finish first.
        cdb.holdExchanges = true;
        cdb.overrideExchange = c.cdbRefuses;
        cdb.exchangeOverride = vpn.exchangeOverride = R"({"error":"busy"})";
        vpn.overrideExchange = c.vpnRefuses;
        useCdb(cdb);
        QelSession session(nullptr, 0);
        QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
        session.sendBugReport("report");
        // The upload's exchange is now in flight and held.
        ASSERT_TRUE(spinUntil([&] { return cdb.heldExchanges() == 1; }));

        // The vpn exchange succeeds or fails as the case says while the CDB's exchange stays held,
        // and neither outcome sends or answers the report.
        EXPECT_EQ(exchange(session, vpn), !c.vpnRefuses);
        QTest::qWait(200);
        EXPECT_TRUE(vpn.requests().isEmpty());
        EXPECT_TRUE(answers.isEmpty());

        // Releasing the CDB answer lets the upload go on with its own exchange. The report reaches
        // the CDB, or the CDB's error "busy" becomes the answer.
        cdb.releaseExchanges();
        ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
        EXPECT_EQ(answers.at(0).at(0).toString(), c.answer);
        QTest::qWait(100);
        EXPECT_EQ(answers.size(), 1);
        EXPECT_TRUE(vpn.requests().isEmpty());
        if (c.cdbRefuses) {
            EXPECT_TRUE(cdb.requests().isEmpty());
        } else {
            ASSERT_EQ(cdb.requests().size(), 1);
            EXPECT_EQ(cdb.requests()[0].route, "bugreport");
            EXPECT_EQ(cdb.requests()[0].body, "report");
        }
        // CDB keys exist only when the CDB's own exchange succeeded.
        EXPECT_EQ(session.hasCdbKeys(), !c.cdbRefuses);
        if (c.vpnRefuses)
            continue;
        // The keys of the other exchange stay the session's own: a login goes to its server.
        QSignalSpy authorized(&session, &QelSession::authorized);
        session.authorizeRequest("u", "p");
        ASSERT_TRUE(spinUntil([&] { return authorized.size() == 2; }));
        ASSERT_EQ(vpn.requests().size(), 1);
        // The login body for two arguments, sent to vpn under the keys of its exchange.
        EXPECT_EQ(vpn.requests()[0].body, "u p  ");
    }
}

TEST(QelSession, NoCdbServerMeansNothingSent)
{
    // An empty server list.
    QelDataLocal::instance()->updateCdbList(QelCdbServerList());
    QelSession session(nullptr, 0);
    QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
    QSignalSpy news(&session, &QelSession::sigReceivedNewsMessage);
    QSignalSpy status(&session, &QelSession::receivedBugReportStatusAnswer);
    QtLogCapture log;
    session.sendBugReport("r");
    session.getNews();
    session.sendBugReportStatusRequest("00012");
    // Without a server the status query only logs and emits nothing.
    EXPECT_TRUE(log.any("No CDB server to ask for the bug report status"));
    EXPECT_EQ(status.size(), 0);
    // The upload and the news still answer at once, with an empty string and a null document.
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.at(0).at(0).toString(), "");
    ASSERT_EQ(news.size(), 1);
    EXPECT_TRUE(news.at(0).at(0).value<QJsonDocument>().isNull());
}

TEST(QelSession, NewsBodiesAndTheOverrideFile)
{
    // The temporary folder serves as the logs folder, where a news.json file can take the place of
    // the server's answer.
    QTemporaryDir logs;
    // Where news.json comes from: none, a file of this user, a link to such a file, or a
    // file of another user (only a root test can make one).
    enum Place { None, Own, Link, Foreign };
    struct Case {
        const char *name;
        QByteArray body;
        Place place;
        QString expectTitle;
        bool expectNull;
    };
    const QList<Case> cases = {
        {"trailer", R"([{"t":"a"} ]trailer)", None, "a", false},
        {"compact", R"([{"t":"b"}])", None, "b", false},
        {"not JSON", "nonsense", None, "", true},
        {"override", R"([{"t":"a"} ])", Own, "file", false},
        {"link ignored", R"([{"t":"a"} ])", Link, "a", false},
        {"other owner ignored", R"([{"t":"a"} ])", Foreign, "a", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Giving a file to another user needs root, so that case runs only as root.
        if (c.place == Foreign && geteuid() != 0)
            continue;
        // Both files are removed so that each case starts from its own layout.
        QFile::remove(logs.path() + "/news.json");
        QFile::remove(logs.path() + "/target.json");
        if (c.place != None) {
            const QString target = logs.path() + (c.place == Link ? "/target.json" : "/news.json");
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(R"([{"t":"file"}])");
            f.close();
            if (c.place == Link) {
                ASSERT_TRUE(QFile::link(target, logs.path() + "/news.json"));
            }
            if (c.place == Foreign) {
                // Hands the file to another user, so it is no longer the test's own.
                ASSERT_EQ(chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
            }
        }
        QelDataLocal::instance()->setLogsDir(logs.path());
        FakeVpnServer server;
        // The lambda captures c by reference, and the server is destroyed in the same iteration.
        server.script = [&](const FakeRequest &) { return c.body; };
        useCdb(server);
        QelSession session(nullptr, 0);
        QSignalSpy news(&session, &QelSession::sigReceivedNewsMessage);
        QtLogCapture log;
        session.getNews();
        ASSERT_TRUE(spinUntil([&] { return news.size() == 1; }));
        const QJsonDocument doc = news.at(0).at(0).value<QJsonDocument>();
        EXPECT_EQ(doc.isNull(), c.expectNull);
        if (!c.expectNull) {
            // The trailer case shows that text after the JSON array is ignored. An own file
            // replaces the server's body, with its title "file".
            EXPECT_EQ(doc.array().at(0).toObject().value("t").toString(), c.expectTitle);
        }
        // The news request is sent even when the file wins, and it goes out with no key id.
        EXPECT_EQ(server.requests().value(0).route, "news");
        EXPECT_EQ(server.requests().value(0).keyId, "");
        // Only a link or another user's file is ignored with the log message. An own file is used
        // without it.
        EXPECT_EQ(log.any("Ignoring 'news.json'"), c.place == Link || c.place == Foreign);
    }
    // Without a log folder no file at the root is consulted.
    QelDataLocal::instance()->setLogsDir(QString());
    FakeVpnServer server;
    server.script = [](const FakeRequest &) { return QByteArray("[]"); };
    useCdb(server);
    QelSession session(nullptr, 0);
    QSignalSpy news(&session, &QelSession::sigReceivedNewsMessage);
    QtLogCapture log;
    session.getNews();
    ASSERT_TRUE(spinUntil([&] { return news.size() == 1; }));
    // No path ending in /news.json may appear in the log at all.
    EXPECT_FALSE(log.any("/news.json"));
}

// A time-out reaches nobody: the session stays silent, as its callers expect.
TEST(QelSession, SilentExchangeGivesNoSignal)
{
    FakeVpnServer server;
    // The fake never answers the exchange.
    server.silentExchange = true;
    QelSession session(nullptr, 0);
    session.setQelUri("127.0.0.1", server.port());
    QSignalSpy ok(&session, &QelSession::encryptInitialized);
    QSignalSpy bad(&session, &QelSession::errorEncryptInitialization);
    QSignalSpy network(&session, QOverload<int, QString>::of(&QelSession::errorNetwork));
    QtLogCapture log;
    session.requestServerPublicKey();
    // Waits up to 9000, beyond spinUntil's default 5000, for the session's time-out message.
    ASSERT_TRUE(spinUntil([&] { return log.any("Timeout its not a reason"); }, 9000));
    QTest::qWait(50);
    // After the time-out, none of the three signals has fired.
    EXPECT_EQ(ok.size() + bad.size() + network.size(), 0);
}

// The plain request to a site has no caller to tell, but its failure is logged.
TEST(QelSession, RawSiteRequestLogsItsFailure)
{
    QelSession session(nullptr, 0);
    QtLogCapture log;
    // No receiver is given, so the log line is the only trace of the failure.
    session.requestRawToSite("127.0.0.1", "x", "data", nullptr, false, QString());
    EXPECT_TRUE(spinUntil([&] { return log.any("Request to site failed:"); }));
}

TEST(QelSession, TransactionRequestsUseTheCdbKeys)
{
    FakeVpnServer server;
    QByteArray txReply;
    // txReply is read when each request arrives, so changing it between requests changes the next
    // answer.
    server.script = [&](const FakeRequest &r) { return r.route == "bugreport" ? QByteArray("1") : txReply; };
    useCdb(server);
    QelSession session(nullptr, 0);
    QSignalSpy answers(&session, &QelSession::receivedBugReportAnswer);
    QSignalSpy received(&session, &QelSession::sigNewTxReceived);
    QSignalSpy failed(&session, &QelSession::sigNewTxError);
    // There are no CDB keys yet, so the request returns nullptr without sending.
    EXPECT_EQ(session.sendNewTxCondRequest("d", "pk", "h"), nullptr); // no CDB keys yet
    // The upload's exchange gives the session its CDB keys.
    session.sendBugReport("r");
    ASSERT_TRUE(spinUntil([&] { return answers.size() == 1; }));
    txReply = "<auth_info><tx_cond_tpl><net>N</net><token>T</token></tx_cond_tpl></auth_info>";
    ASSERT_NE(session.sendNewTxCondRequest("d", "pk", "h"), nullptr);
    ASSERT_TRUE(spinUntil([&] { return received.size() == 1; }));
    // A template reply updates net and token, as a login reply does.
    EXPECT_EQ(session.net(), "N");
    EXPECT_EQ(session.token(), "T");
    const FakeRequest tpl = server.requests().last();
    EXPECT_EQ(tpl.route, "cdb");
    EXPECT_EQ(tpl.sub, "new_tx_cond");
    EXPECT_EQ(tpl.body, "d pk h");
    // A reply without auth_info gives sigNewTxError and no second sigNewTxReceived.
    txReply = "<other/>";
    session.sendNewTxCondRequest("d", "pk", "h");
    ASSERT_TRUE(spinUntil([&] { return failed.size() == 1; }));
    EXPECT_EQ(received.size(), 1);
    session.sendTxOutRequest("signed-tx");
    ASSERT_TRUE(spinUntil([&] { return server.requests().last().route == "tx"; }));
    EXPECT_EQ(server.requests().last().sub, "tx_out");
    EXPECT_EQ(server.requests().last().body, "signed-tx");
    // The signed transaction goes out as tx/tx_out under the CDB key.
    EXPECT_EQ(server.requests().last().keyId, "k1");
}
