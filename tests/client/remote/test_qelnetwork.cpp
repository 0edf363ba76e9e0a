// The HTTP wrapper and the ping over the SDK client, against a scripted loopback server.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <cstring>

#include "loopback_http.h"
#include "qelnetwork.h"
#include "reactor_environment.h"

namespace {
// Registered during static initialisation, so gtest sets it up before any test runs. gtest owns
// the object from then on.
const auto *s_env = ::testing::AddGlobalTestEnvironment(new ReactorEnvironment);

// Records what the reply's signals delivered. `finished` and `errors` count emissions, `code`,
// `text` and `body` keep the last values seen, and `gone` tells whether the reply had deleted
// itself.
struct Outcome {
    int finished = 0;
    int errors = 0;
    int code = 0;
    QString text;
    QByteArray body;
    bool gone = false;
};

// Runs one request on a fresh reply, spins the loop until it ends and a little longer,
// and reports what the handlers connected beforehand saw.
Outcome run(const std::function<void(QelNetworkReply &)> &start, int timeoutMs = 3000)
{
    Outcome outcome;
    // Never deleted here. Every test expects the reply to delete itself once it has reported,
    // which `gone` checks through the QPointer.
    auto *reply = new QelNetworkReply;
    QPointer<QelNetworkReply> watch(reply);
    // Serves as the receiver for both lambdas. When `run` returns, the connections die with it, so
    // a late signal cannot write into the dead `outcome`.
    QObject context;
    QObject::connect(reply, &QelNetworkReply::finished, &context, [&outcome, reply]() {
        ++outcome.finished;
        outcome.code = reply->errorCode();
        outcome.body = reply->body();
    });
    QObject::connect(reply, &QelNetworkReply::sigError, &context, [&outcome, reply]() {
        ++outcome.errors;
        outcome.code = reply->errorCode();
        outcome.text = reply->errorString();
    });
    start(*reply);
    QElapsedTimer clock;
    clock.start();
    // Polls in 10 ms steps until either signal arrives or `timeoutMs` passes. The extra 100 ms
    // afterwards lets a second, unwanted signal or the reply's deferred deletion show up before
    // the outcome is read.
    while (outcome.finished + outcome.errors == 0 && clock.elapsed() < timeoutMs)
        QTest::qWait(10);
    QTest::qWait(100);
    outcome.gone = watch.isNull();
    return outcome;
}

void get(LoopbackHttp &server, QelNetworkReply &reply, const QString &path = "x")
{
    QelConnectClient::instance()->request_GET("127.0.0.1", server.port(), path, reply);
}

// Binds an ephemeral loopback port and returns its number. The listener closes when `probe` goes
// out of scope, so connecting to that port afterwards is refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}
} // namespace

TEST(QelNetwork, GetAndPostCarryPathHeadersAndBody)
{
    LoopbackHttp server([](const LoopbackRequest &, QTcpSocket *s) { LoopbackHttp::answer(s, 200, "ok"); });
    Outcome got = run([&](QelNetworkReply &r) {
        // The extra header is passed as a raw line ending in CRLF. Below it is looked up under the
        // lower-case name.
        QelConnectClient::instance()->request_GET("127.0.0.1", server.port(), "a/b?c", r, "KeyID: k1\r\n");
    });
    Outcome posted = run([&](QelNetworkReply &r) {
        // The body holds a NUL byte and is given an explicit length of 6. The check on the
        // received body therefore shows that bytes after the NUL are sent too.
        QelConnectClient::instance()->request_POST("127.0.0.1", server.port(), "up", QByteArray("data\0x", 6), r);
    });
    ASSERT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests()[0].method, "GET");
    // The path is sent with a leading slash added.
    EXPECT_EQ(server.requests()[0].path, "/a/b?c");
    EXPECT_EQ(server.requests()[0].headers.value("keyid"), "k1");
    EXPECT_EQ(server.requests()[1].method, "POST");
    EXPECT_EQ(server.requests()[1].path, "/up");
    EXPECT_EQ(server.requests()[1].body, QByteArray("data\0x", 6));
    EXPECT_EQ(server.requests()[1].headers.value("content-type"), "text/plain");
    // The header given to the GET must not leak into the later POST.
    EXPECT_FALSE(server.requests()[1].headers.contains("keyid"));
    for (const Outcome &o : {got, posted}) {
        EXPECT_EQ(o.finished, 1);
        EXPECT_EQ(o.errors, 0);
        EXPECT_EQ(o.body, "ok");
        EXPECT_TRUE(o.gone);
    }
}

// Each scripted behaviour of the server and the single outcome it must give.
TEST(QelNetwork, EveryRequestEndsInExactlyOneOutcome)
{
    struct Case {
        const char *name;
        LoopbackHttp::Handler handler;
        int code;
        QByteArray body;
        int timeoutMs;
    };
    // A 404 still ends as `finished` with code 0 and its body. A body arriving in two writes 200
    // ms apart must be joined into one. "silence" ends only through the client's own time-out,
    // hence its 9000 ms wait.
    const Case cases[] = {
        {"404 with body", [](const LoopbackRequest &, QTcpSocket *s) { LoopbackHttp::answer(s, 404, "missing"); }, 0,
         "missing", 3000},
        {"body in two writes",
         [](const LoopbackRequest &, QTcpSocket *s) {
             const QByteArray all = LoopbackHttp::response(200, "first-second");
             s->write(all.left(all.size() - 6));
             s->flush();
             QTimer::singleShot(200, s, [s, all]() {
                 s->write(all.right(6));
                 s->disconnectFromHost();
             });
         },
         0, "first-second", 3000},
        {"close without bytes", [](const LoopbackRequest &, QTcpSocket *s) { s->disconnectFromHost(); }, -8, "", 3000},
        {"headers only",
         [](const LoopbackRequest &, QTcpSocket *s) {
             s->write("HTTP/1.1 200 OK\r\nServer: t\r\n\r\n");
             s->disconnectFromHost();
         },
         -7, "", 3000},
        {"silence", [](const LoopbackRequest &, QTcpSocket *) {}, 110, "", 9000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttp server(c.handler);
        const Outcome o = run([&](QelNetworkReply &r) { get(server, r); }, c.timeoutMs);
        // Exactly one signal per request, whatever the server did, and the reply is deleted in
        // every case.
        EXPECT_EQ(o.finished + o.errors, 1);
        EXPECT_EQ(o.code, c.code);
        EXPECT_TRUE(o.gone);
        if (c.code == 0) {
            EXPECT_EQ(o.finished, 1);
            EXPECT_EQ(o.body, c.body);
        } else {
            EXPECT_EQ(o.errors, 1);
            // The error text is `strerror` of the code. For negative codes that is the "Unknown
            // error N" form, as the check below for -1 shows.
            EXPECT_EQ(o.text, QString::fromLocal8Bit(strerror(c.code)));
        }
    }
}

TEST(QelNetwork, RefusedPortGivesConnectErrorWithText)
{
    const quint16 port = closedPort();
    const Outcome o =
        run([&](QelNetworkReply &r) { QelConnectClient::instance()->request_GET("127.0.0.1", port, "", r); });
    EXPECT_EQ(o.errors, 1);
    EXPECT_EQ(o.finished, 0);
    EXPECT_EQ(o.code, 111);
    EXPECT_EQ(o.text, QString::fromLocal8Bit(strerror(111)));
    EXPECT_TRUE(o.gone);
}

TEST(QelNetwork, FailureNeverCarriesTheSuccessCode)
{
    QelNetworkReply *reply = new QelNetworkReply;
    QPointer<QelNetworkReply> watch(reply);
    QSignalSpy errors(reply, &QelNetworkReply::sigError);
    int code = 0;
    QString text;
    QObject::connect(reply, &QelNetworkReply::sigError, [&]() {
        code = reply->errorCode();
        text = reply->errorString();
    });
    // Called directly with 0. The reply must still report a failure, with -1 rather than 0, and
    // then delete itself.
    QelNetworkAccessManager::responseCallbackError(0, reply);
    ASSERT_TRUE(errors.wait(2000));
    EXPECT_EQ(code, -1);
    EXPECT_EQ(text, "Unknown error -1");
    QTest::qWait(20);
    EXPECT_TRUE(watch.isNull());
}

TEST(QelHttpPingTest, MeasuresEachRequestOnItsOwn)
{
    LoopbackHttp server([](const LoopbackRequest &, QTcpSocket *s) {
        QTimer::singleShot(150, s, [s]() { LoopbackHttp::answer(s, 200, "pong"); });
    });
    QelHttpPing ping;
    QSignalSpy responses(&ping, &QelHttpPing::sigResponse);
    QSignalSpy errors(&ping, &QelHttpPing::sigNetworkError);
    // Two requests in flight on one ping object. The server answers each only after 150 ms, so
    // each reported time of at least 150 ms shows that every request is timed from its own send.
    ping.sendRequest("127.0.0.1", server.port());
    ping.sendRequest("127.0.0.1", server.port());
    QTRY_COMPARE_WITH_TIMEOUT(responses.size(), 2, 5000);
    EXPECT_EQ(errors.size(), 0);
    for (const auto &args : responses)
        EXPECT_GE(args.at(0).toLongLong(), 150);
    ASSERT_EQ(server.requests().size(), 2);
    // An empty path is sent as "/".
    EXPECT_EQ(server.requests()[0].path, "/");
}

TEST(QelHttpPingTest, ClosedPortGivesOnlyNetworkError)
{
    QelHttpPing ping;
    QSignalSpy responses(&ping, &QelHttpPing::sigResponse);
    QSignalSpy errors(&ping, &QelHttpPing::sigNetworkError);
    // A refused connect must raise only `sigNetworkError`. The 50 ms wait gives a stray
    // `sigResponse` or a second error time to appear.
    ping.sendRequest("127.0.0.1", closedPort());
    ASSERT_TRUE(errors.wait(3000));
    EXPECT_EQ(errors.at(0).at(0).toString(), QString::fromLocal8Bit(strerror(111)));
    QTest::qWait(50);
    EXPECT_EQ(responses.size(), 0);
    EXPECT_EQ(errors.size(), 1);
}
