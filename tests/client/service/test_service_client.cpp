// The TCP link to the service: reconnecting, sending, the owner check of the listener,
// and the older client that starts the service unit when the link drops.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "qeljsoncmdcontroller.h"
#include "qelserviceclient.h"
#include "recording_cmds.h"
#include "qt_log_capture.h"
#include "servicectlold.h"

namespace {

// Exercises the client's TCP link to the service against local QTcpServer listeners. It covers
// retrying on a timer until a port opens, writing commands with an added blank-line terminator,
// handing received messages to the overridable procCmdController hook, and refusing a listener
// owned by another user. LinkTest captures Qt log output so each test can count particular log
// lines. TestClient records each message the base class passes to its hook instead of dispatching
// it. The older ServiceCtlOld client runs through a stub command runner, so its systemctl calls
// are recorded rather than executed, and socket-table parsing is checked on hand-written rows.
class LinkTest : public ::testing::Test
{
protected:
    // Tests use exact counts to show a line was logged once rather than on every attempt.
    int logCount(const QString &a_part) const { return m_log.count(a_part); }

    // A loopback port that nothing listens on.
    static quint16 freePort()
    {
        QTcpServer probe;
        // Port 0 lets the OS choose a free port; the probe's destructor closes it on return, so
        // the port is free but not reserved when the test uses it.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QtLogCapture m_log;
};

// Swaps command dispatch for recording, so tests see the raw message text the link delivers.
class TestClient : public QelServiceClient
{
public:
    TestClient()
        : QelServiceClient(QStringLiteral("QEL_SERVICE_NAME"))
    {
    }
    // Messages in arrival order, each without the second newline of its terminator.
    QList<QByteArray> received;

protected:
    void procCmdController(QByteArray a_cmd) override { received << a_cmd; }
};

} // namespace

// Points the client at a closed port, waits for three failures, then opens the port and checks
// that the retry timer stops once the link is up.
TEST_F(LinkTest, RetriesEverySecondUntilTheServiceListensThenStops)
{
    const quint16 port = freePort();
    TestClient client;
    client.setServicePort(port);
    QSignalSpy errors(&client, &QelServiceClient::ctlError);
    QSignalSpy connected(&client, &QelServiceClient::ctlConnected);

    QElapsedTimer clock;
    clock.start();
    client.connectToService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors.count() >= 3; }, 10000));
    // Three attempts need two periods of the single repeating timer.
    EXPECT_GE(clock.elapsed(), 2 * QelServiceClient::c_reconnectPeriodMs - 100);
    // One log line for the whole retry phase, though at least three attempts failed.
    EXPECT_EQ(logCount(QStringLiteral("Start trying to reconnect to service")), 1);
    EXPECT_TRUE(client.isReconnecting());
    EXPECT_EQ(connected.count(), 0);

    // The next timer tick connects because the listener now uses the same port that failed before.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    ASSERT_TRUE(connected.wait(5000));
    EXPECT_FALSE(client.isReconnecting());
    EXPECT_EQ(logCount(QStringLiteral("Connect timer stopped")), 1);
    // Waiting longer than one period would expose a timer that kept running and connected again.
    QTest::qWait(QelServiceClient::c_reconnectPeriodMs + 200);
    EXPECT_EQ(connected.count(), 1) << "the link was made again although it was up";
}

TEST_F(LinkTest, SendsTextWithNewlineAndReceivesMessages)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TestClient client;
    client.setServicePort(server.serverPort());
    QSignalSpy connected(&client, &QelServiceClient::ctlConnected);
    QSignalSpy disconnected(&client, &QelServiceClient::ctlDisconnected);

    // A send before connectToService must be refused with a log line, not queued.
    client.sendCmd(QStringLiteral("{\n    \"command\": \"get states\"\n}\n"));
    EXPECT_EQ(logCount(QStringLiteral("Can't send command. Socket is not writable")), 1);

    client.connectToService();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    // ctlConnected may already have fired during waitForNewConnection, so a timed-out wait is
    // accepted if the count is one.
    ASSERT_TRUE(connected.wait(5000) || connected.count() == 1);

    // The text ends in one newline; the expected bytes below show the client adds a second,
    // forming the blank-line terminator.
    client.sendCmd(QStringLiteral("{\n    \"command\": \"connection\",\n    \"params\": {\n        \"password\": "
                                  "\"p1\"\n    }\n}\n"));
    // Waits for the terminator, since the bytes may arrive over several reads.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return peer->bytesAvailable() > 0 && peer->peek(1000).endsWith("}\n\n"); }, 5000));
    EXPECT_EQ(peer->readAll(),
              QByteArray("{\n    \"command\": \"connection\",\n    \"params\": {\n        \"password\": \"p1\"\n    "
                         "}\n}\n\n"));
    // Both sendCmd calls log this line, including the one refused before connecting.
    EXPECT_EQ(logCount(QStringLiteral("sock ctl send command")), 2);
    EXPECT_FALSE(m_log.all().contains(QStringLiteral("p1")));

    // The peer frames with a blank line; the client is expected to deliver the text with one
    // trailing newline removed.
    peer->write("{\n    \"command\": \"get states\"\n}\n\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, 5000));
    EXPECT_EQ(client.received.at(0), QByteArray("{\n    \"command\": \"get states\"\n}\n"));

    // A drop of an up link is only reported; reconnecting is the concrete client's call.
    peer->disconnectFromHost();
    ASSERT_TRUE(disconnected.wait(5000) || disconnected.count() == 1);
    EXPECT_FALSE(client.isReconnecting());
}

// init() is expected to emit serviceInitialized once and log both the client's and the platform
// layer's init lines.
TEST_F(LinkTest, InitRunsThePlatformStepAndAnnouncesIt)
{
    TestClient client;
    QSignalSpy initialized(&client, &QelServiceClient::serviceInitialized);
    client.init();
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(logCount(QStringLiteral("[QelServiceClient::init]")), 1);
    EXPECT_EQ(logCount(QStringLiteral("QelServiceNativeAbstract :: init()")), 1);
    EXPECT_EQ(client.serviceName(), QStringLiteral("QEL_SERVICE_NAME"));
}

// listenerUid parses rows in the kernel's TCP table format and is expected to return the uid of a
// listening row (state 0A) on the given port whose local address is loopback or wildcard, and -1
// when no row matches.
TEST(LinkOwner, ListenerUidFromKernelTables)
{
    // The header is prepended so the parser must skip a first line, as in the real table.
    const QByteArray header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                              "timeout inode\n";
    // v6 selects the wider address column; uid -1 means no acceptable row.
    struct Case {
        const char *name;
        QByteArray row;
        bool v6;
        long uid;
    };
    // 22143 is 567F; addresses as the kernel prints them on a little-endian machine.
    const QList<Case> cases = {
        {"loopback listener", "0: 0100007F:567F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1",
         false, 1000},
        {"wildcard listener", "0: 00000000:567F 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0 0 1",
         false, 0},
        {"other port", "0: 0100007F:5680 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1", false, -1},
        {"other address", "0: 0200000A:567F 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 1", false,
         -1},
        {"established, not listening",
         "0: 0100007F:567F 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000 0 1", false, -1},
        {"v6 wildcard",
         "0: 00000000000000000000000000000000:567F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
         "00:00000000 00000000  4242 0 1",
         true, 4242},
        {"v6 mapped loopback",
         "0: 0000000000000000FFFF00000100007F:567F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
         "00:00000000 00000000  7 0 1",
         true, 7},
        {"v6 loopback does not take 127.0.0.1",
         "0: 00000000000000000000000001000000:567F 00000000000000000000000000000000:0000 0A 00000000:00000000 "
         "00:00000000 00000000  7 0 1",
         true, -1},
        {"truncated row", "0: 0100007F:567F", false, -1},
    };
    // The address columns are in host byte order, so these rows only mean what their names say on
    // a little-endian machine.
    const uint16_t probe = 1;
    if (*reinterpret_cast<const uint8_t *>(&probe) != 1)
        GTEST_SKIP() << "the table rows above are written for a little-endian machine";
    for (const Case &c : cases)
        EXPECT_EQ(QelServiceClient::listenerUid(header + c.row + "\n", 22143, c.v6), c.uid) << c.name;
}

// Needs root: forks a child that listens on loopback under another uid, then checks that the
// client refuses that listener and writes nothing to it.
TEST_F(LinkTest, ListenerOfAnotherUserIsNotTrusted)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to listen as another user";

    // The child writes 'r' once it listens and 'd' for each read that returned data; the parent
    // reads both.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const quint16 port = freePort();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A listener of "nobody": only plain system calls until _exit.
        ::close(ready[0]);
        // The group is changed first, because once setuid drops root the process may no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Distinct exit codes tell the two setup failures apart.
        if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0)
            ::_exit(4);
        (void)!::write(ready[1], "r", 1);
        // The loop never ends; the parent stops the child with SIGKILL.
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            char buffer[256];
            // Anything the client sends would show up as bytes here; report them.
            if (peer >= 0 && ::read(peer, buffer, sizeof buffer) > 0)
                (void)!::write(ready[1], "d", 1);
        }
    }
    ::close(ready[1]);
    char mark = 0;
    // The parent has closed its write end, so a child that exits early gives end of file here and
    // the assertion fails instead of hanging.
    ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ASSERT_EQ(mark, 'r');

    // The expected owner is uid 0, this process's own effective uid.
    EXPECT_FALSE(QelServiceClient::isTrustedListener(port, 0));
    TestClient client;
    client.setServicePort(port);
    QSignalSpy connected(&client, &QelServiceClient::ctlConnected);
    QSignalSpy disconnected(&client, &QelServiceClient::ctlDisconnected);
    client.connectToService();
    // Two refusal lines show that at least one retry followed the first refusal.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return logCount(QStringLiteral("is held by a process of another user")) >= 2; }, 10000));
    // A send while refused must not reach the foreign listener; the 'd' check at the end would
    // catch it.
    client.sendCmd(QStringLiteral("{\n    \"command\": \"get user data\"\n}\n"));
    EXPECT_EQ(connected.count(), 0);
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(client.isReconnecting()) << "the refused link must be retried like a missing one";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // Nothing reached the foreign listener.
    ssize_t got;
    // The child is dead and the write end is closed, so reads drain the marks already written and
    // then return 0.
    while ((got = ::read(ready[0], &mark, 1)) == 1)
        EXPECT_NE(mark, 'd');
    ::close(ready[0]);
}

// The stub returns isActiveRc for the first call and startRc for later calls. startService must
// run is-active, start the unit only when that status is nonzero, and report success and emit
// started only when start returns 0.
TEST(ServiceStart, AsksTheServiceManagerAndStartsOnlyAnInactiveUnit)
{
    struct Case {
        int isActiveRc;
        int startRc;
        QStringList calls;
        bool started;
    };
    const QList<Case> cases = {
        {0, 0, {"systemctl is-active OstrelService"}, false},
        {3, 0, {"systemctl is-active OstrelService", "systemctl start OstrelService"}, true},
        {3, 1, {"systemctl is-active OstrelService", "systemctl start OstrelService"}, false},
    };
    for (const Case &c : cases) {
        QStringList calls;
        QelJsonCmdController controller;
        ServiceCtlOld ctl(&controller);
        ctl.setCommandRunner([&](const char *a_command) {
            calls << QString::fromLatin1(a_command);
            return calls.size() == 1 ? c.isActiveRc : c.startRc;
        });
        QSignalSpy started(&ctl, &ServiceCtlOld::started);
        EXPECT_EQ(ctl.startService(), c.started);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(started.count(), c.started ? 1 : 0);
    }
}

// The older client sends through the controller and socket and returns replies to handlers. After
// a drop it queries the unit, which the stub reports as active so it is not started, and it
// reconnects by itself.
TEST_F(LinkTest, OlderClientRelaysMessagesAndStartsTheUnitAfterADrop)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QelJsonCmdController controller;
    RecordingClientCmd states(QelJsonCmdType::GetStates);
    controller.addNewHandler(&states);
    ServiceCtlOld ctl(&controller);
    ctl.setServicePort(server.serverPort());
    QStringList calls;
    ctl.setCommandRunner([&](const char *a_command) {
        calls << QString::fromLatin1(a_command);
        return 0;
    });
    QSignalSpy connected(&ctl, &QelServiceClient::ctlConnected);

    ctl.connectToService();
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    ASSERT_TRUE(connected.wait(5000) || connected.count() == 1);

    states.sendCmd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(peer->readAll(), QByteArray("{\n    \"command\": \"get states\"\n}\n\n"));
    peer->write("{\n    \"command\": \"get states\",\n    \"result\": {\"state\": \"true\"}\n}\n\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.results.size() == 1; }, 5000));

    peer->disconnectFromHost();
    // A second ctlConnected shows the older client reconnected without being asked, unlike the
    // base client.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 2; }, 10000));
    EXPECT_EQ(calls, QStringList{"systemctl is-active OstrelService"});
    EXPECT_EQ(logCount(QStringLiteral("[ServiceCtl] Disconnected from backend")), 1);
    // The status request is logged once for each connection, the first and the one after the drop.
    EXPECT_EQ(logCount(QStringLiteral("[ServiceCtl] Connected to ctl socket,request for status")), 2);
}
