// Server list, ping, server data and client-info commands.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QtTest>

#include "cmd_harness.h"
#include "qelcmdpingserver.h"
#include "qelcmdserverdata.h"
#include "qelcmdserverslist.h"
#include "qelcmdsystemtray.h"

using namespace cmdtest;

namespace {
// The expected network-error texts below are built with this letter so they match the command's
// strings character for character.
const QString kEs = QString(QChar(0x0421)); // Cyrillic capital Es, the first letter of "Сheck"

// Each update is logged as name@address:port entries plus the update time in epoch seconds. 0 in
// the expected texts therefore means the time came out as zero or unparsed.
void trackList(Events &e, QelCmdServersList *cmd)
{
    QObject::connect(cmd, &QelCmdServersList::sigServersListUpdate,
                     [&e](const QelServerInfoList &servers, QDateTime time) {
                         QStringList names;
                         for (const QelServerInfo &s : servers)
                             names << s.name() + '@' + s.address() + ':' + QString::number(s.port());
                         e.log << "update(" + names.join(' ') + ", " + QString::number(time.toSecsSinceEpoch()) + ')';
                     });
    e.track(cmd, &QelCmdServersList::sigEmptyList, "empty");
    e.track(cmd, &QelCmdServersList::sigErrorNetwork, "network");
}

// The port is spliced in raw, so passing "\"443\"" makes it a JSON string. Each buffer is kept in
// a static list, so the returned pointer stays valid for the whole test run.
const char *server(const char *name, const char *address = "10.0.0.1", const char *port = "443")
{
    static QList<QByteArray> keep;
    keep << QByteArray("{\"Address\":\"") + address + "\",\"Address6\":\"\",\"Port\":" + port + ",\"Name\":\"" + name +
                "\",\"State\":\"online\",\"Location\":\"X\",\"OrderHash\":\"\"}";
    return keep.last().constData();
}
} // namespace

TEST(CmdServersList, AsksWithoutParams)
{
    QelCmdServersList cmd;
    Sent sent(&cmd);
    cmd.sendCmdGetServersList();
    ASSERT_EQ(sent.raw.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"get servers list"})"));
    // The raw text is checked because the command must not even carry an empty params key.
    EXPECT_FALSE(sent.raw.first().contains("params"));
}

TEST(CmdServersList, RepliesBecomeListEmptyListOrNothing)
{
    const QString none = QStringLiteral("empty(No servers available on this CDB. Try another...)");
    const QByteArray two =
        QByteArray("[") + server("a.example", "10.0.0.1", "443") + "," + server("b.example", "10.0.0.2", "8080") + "]";
    const struct {
        QByteArray body;
        QStringList events;
        const char *critical;
    } cases[] = {
        {R"({"servers":)" + two + R"(,"update_time":"1700000000"})",
         {"update(a.example@10.0.0.1:443 b.example@10.0.0.2:8080, 1700000000)"},
         nullptr},
        {R"({"servers":)" + two + R"(,"update_time":1700000000})",
         {"update(a.example@10.0.0.1:443 b.example@10.0.0.2:8080, 0)"},
         nullptr},
        {R"({"servers":)" + two + "}", {"update(a.example@10.0.0.1:443 b.example@10.0.0.2:8080, 0)"}, nullptr},
        {R"({"servers":)" + two + R"(,"update_time":"soon"})",
         {"update(a.example@10.0.0.1:443 b.example@10.0.0.2:8080, 0)"},
         nullptr},
        {QByteArray(R"({"servers":[)") + server("nodot") + "," + server("c.example") + "]}",
         {"update(c.example@10.0.0.1:443, 0)"},
         nullptr},
        {QByteArray(R"({"servers":[)") + server("d.example", "10.0.0.4", "\"443\"") + "]}", {none}, nullptr},
        {R"({"servers":[]})", {none}, nullptr},
        {QByteArray(R"({"servers":[)") + server("nodot") + "," + server("other") + "]}", {none}, nullptr},
        {QByteArray(R"({"servers":[)") + server("a.example") + ",5]}", {}, "Error parse response from service"},
        {QByteArray(R"({"servers":[5,)") + server("a.example") + "]}", {}, "Error parse response from service"},
        {R"({"servers":{"Name":"a.example"}})", {}, "Bad response from service"},
        {R"({"servers":"a.example"})", {}, "Bad response from service"},
        {"{}", {}, "Bad response from service"},
    };
    for (const auto &c : cases)
        expectReply<QelCmdServersList>(json(c.body.constData()), trackList, c.events, c.critical, QtCriticalMsg,
                                       c.body.toStdString());
}

TEST(CmdServersList, UpdateTimeIsLocalTimeOfEpochSeconds)
{
    QelCmdServersList cmd;
    QDateTime got;
    QObject::connect(&cmd, &QelCmdServersList::sigServersListUpdate,
                     [&](const QelServerInfoList &, QDateTime time) { got = time; });
    // 86400 seconds after the epoch is 1970-01-02 00:00 UTC.
    reply(cmd, (QByteArray(R"({"servers":[)") + server("a.example") + R"(],"update_time":"86400"})").constData());
    // QDateTime equality compares the instant, so this holds in any time zone, while the next
    // check confirms the value is handed over in local time.
    EXPECT_EQ(got, QDateTime(QDate(1970, 1, 2), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(got.timeSpec(), Qt::LocalTime);
}

TEST(CmdServersList, ErrorCodes)
{
    const struct {
        int code;
        const char *message;
        QString event;
    } cases[] = {
        {101, "down", "network(Internet is not available. \nError code: 101\n" + kEs + "heck the connection)"},
        {-32001, "No nodes in this CDB", "empty(No nodes in this CDB)"},
        {-32003, "Empty CDB", "empty(Empty CDB)"},
        {-666, "x",
         "network(Remote server disconnected before he sends all... \nError code: -666\n" + kEs +
             "heck the connection)"},
        {-667, "x", "network(Remote server replied only with headers... Error code: -667)"},
        {-668, "x",
         "network(Remote server disconnected without reply. Try again... \nError code: -668\n" + kEs +
             "heck the connection)"},
        {-32002, "Other failure", "network(Other failure)"},
        {0, "", "network()"},
    };
    for (const auto &c : cases) {
        // A new command per case keeps signals from earlier cases out of this log.
        QelCmdServersList cmd;
        Events events;
        trackList(events, &cmd);
        Logs logs;
        replyError(cmd, c.code, c.message);
        EXPECT_EQ(events.log, QStringList{c.event}) << c.code;
        // No error path here may write a log line.
        EXPECT_TRUE(logs.lines.isEmpty()) << c.code << ": " << logs.all().toStdString();
    }
}

TEST(CmdPingServer, SendsHostAndPortAndHalvesTheRoundTrip)
{
    QelCmdPingServer cmd;
    Sent sent(&cmd);
    Logs logs;
    // The third argument is used only in the log, never in the message sent.
    cmd.sendPingCmd("h.example", 443, "Frankfurt.1");
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"ping server","params":{"host":"h.example","port":443}})"));
    EXPECT_TRUE(logs.has(QtDebugMsg, "sendPingCmd")) << logs.all().toStdString();
    EXPECT_TRUE(logs.any("Frankfurt.1")) << "the name goes to the log only";

    // responseTime is halved with integer division: 35 gives 17, 1 gives 0 and 19998 gives 9999. A
    // negative time is capped like a large one. A missing or non-numeric time gives 0, and a port
    // sent as text reads as 0 while the host still passes through.
    const struct {
        const char *body;
        QStringList events;
    } cases[] = {
        {R"({"host":"h.example","port":443,"responseTime":35})", {"ping(h.example, 443, 17)"}},
        {R"({"host":"h.example","port":443,"responseTime":19998})", {"ping(h.example, 443, 9999)"}},
        // Above 9999 counts as no answer: never wrapped to a small or negative ping.
        {R"({"host":"h.example","port":443,"responseTime":20000})", {"ping(h.example, 443, 9999)"}},
        {R"({"host":"h.example","port":443,"responseTime":70000})", {"ping(h.example, 443, 9999)"}},
        {R"({"host":"h.example","port":443,"responseTime":150000})", {"ping(h.example, 443, 9999)"}},
        {R"({"host":"h.example","port":443,"responseTime":-10})", {"ping(h.example, 443, 9999)"}},
        {R"({"host":"h.example","port":443,"responseTime":1})", {"ping(h.example, 443, 0)"}},
        {R"({"host":"h.example","port":443})", {"ping(h.example, 443, 0)"}},
        {R"({"host":"h.example","port":"443","responseTime":"40"})", {"ping(h.example, 0, 0)"}},
        {"{}", {"ping(, 0, 0)"}},
    };
    auto track = [](Events &e, QelCmdPingServer *cmd) { e.track(cmd, &QelCmdPingServer::sigPingReceived, "ping"); };
    for (const auto &c : cases)
        expectReply<QelCmdPingServer>(json(c.body), track, c.events, nullptr, kAnyLevel, c.body);
    // No ping for an error: the ping control's own time-out decides.
    expectReply<QelCmdPingServer>(errorBody(110, "unreachable"), track, {}, "unreachable", QtWarningMsg, "error");
}

TEST(CmdServerData, SendsUnderResultWithConnectMode)
{
    QelCmdServerData cmd;
    Sent sent(&cmd);
    // All three calls put their payload under result, not params, and share one command name.
    // sendServerData marks connect_mode useCDB, sendOrderData marks noCDB, and sendSimpleError
    // nests code and message under error.
    cmd.sendServerData("1.2.3.4", 8080);
    cmd.sendOrderData("5.6.7.8", 80);
    cmd.sendSimpleError(5, "bad");
    ASSERT_EQ(sent.messages.size(), 3);
    EXPECT_EQ(
        sent.messages.at(0),
        json(R"({"command":"send server data","result":{"address":"1.2.3.4","port":8080,"connect_mode":"useCDB"}})"));
    EXPECT_EQ(
        sent.messages.at(1),
        json(R"({"command":"send server data","result":{"address":"5.6.7.8","port":80,"connect_mode":"noCDB"}})"));
    EXPECT_EQ(sent.messages.at(2),
              json(R"({"command":"send server data","result":{"error":{"code":5,"message":"bad"}}})"));
}

TEST(CmdServerData, IncomingBodyFillsWhatItHas)
{
    const struct {
        const char *body;
        const char *expected; // address|address6|port|name|location|state
    } cases[] = {
        {R"({"name":"a.example"})", "||0|a.example||"},
        {R"({"address":"1.2.3.4","address6":"::1","port":443,"name":"a.example","location":"DE","state":"online"})",
         "1.2.3.4|::1|443|a.example|DE|online"},
        {R"({"port":"443","address":7})", "||0|||"},
        {R"({"port":65537})", "||1|||"},
        {"{}", "||0|||"},
        {R"({"error":{"code":1,"message":"m"}})", "||0|||"}, // service side: no split into result and error
    };
    // A fresh command per case, expecting exactly one signal per reply.
    for (const auto &c : cases) {
        QelCmdServerData cmd;
        QStringList got;
        QObject::connect(&cmd, &QelCmdServerData::sentCurrentServerInfo, [&](const QelServerInfo &s) {
            got << QStringList{s.address(), s.address6(), QString::number(s.port()), s.name(), s.location(), s.online()}
                       .join('|');
        });
        reply(cmd, c.body);
        EXPECT_EQ(got, QStringList{c.expected}) << c.body;
    }
    QelCmdServerData cmd;
    int count = 0;
    QObject::connect(&cmd, &QelCmdServerData::sentCurrentServerInfo, [&](const QelServerInfo &) { ++count; });
    // Even a null handle emits the signal once.
    cmd.handle(nullptr);
    EXPECT_EQ(count, 1);
}

namespace {
// Records every tray signal. guiSelectCdbMode is logged with the enum's numeric value so
// out-of-range modes stay visible.
void trackTray(Events &e, QelCmdSystemTray *t)
{
    e.track(t, &QelCmdSystemTray::showGui, "showGui");
    e.track(t, &QelCmdSystemTray::showSettingInterface, "showSettingInterface");
    e.track(t, &QelCmdSystemTray::showStatisticInterface, "showStatisticInterface");
    e.track(t, &QelCmdSystemTray::showLoginInterface, "showLoginInterface");
    e.track(t, &QelCmdSystemTray::showDashboardInterface, "showDashboardInterface");
    e.track(t, &QelCmdSystemTray::changeServer, "changeServer");
    QObject::connect(t, &QelCmdSystemTray::guiSelectCdbMode,
                     [&e](QelCmdSystemTray::CdbMode m) { e.log << "guiSelectCdbMode(" + QString::number(m) + ')'; });
    e.track(t, &QelCmdSystemTray::trayApplicationFound, "trayApplicationFound");
    e.track(t, &QelCmdSystemTray::clientFound, "clientFound");
    e.track(t, &QelCmdSystemTray::clientClosed, "clientClosed");
    e.track(t, &QelCmdSystemTray::quitRequest, "quitRequest");
}
} // namespace

TEST(CmdSystemTray, IncomingActions)
{
    const struct {
        const char *body;
        QStringList events;
    } cases[] = {
        {R"({"action":"show_window"})", {"showGui"}},
        {R"({"action":"setting"})", {"showSettingInterface"}},
        {R"({"action":"statistic"})", {"showStatisticInterface"}},
        {R"({"action":"login"})", {"showLoginInterface"}},
        {R"({"action":"dashboard"})", {"showDashboardInterface"}},
        {R"({"action":"client_started"})", {"clientFound"}},
        {R"({"action":"client_exited"})", {"clientClosed"}},
        {R"({"action":"apllication_quit"})", {"quitRequest"}},
        {R"({"action":"tray_application_running"})", {"trayApplicationFound"}},
        {R"({"action":"change_server","value":["a.example","10.0.0.1"]})", {"changeServer(a.example, 10.0.0.1)"}},
        {R"({"action":"change_server","value":["a.example"]})", {"changeServer(a.example, )"}},
        {R"({"action":"change_server","value":"a.example"})", {"changeServer(, )"}},
        {R"({"action":"select_cdb_mode","value":1})", {"guiSelectCdbMode(1)"}},
        {R"({"action":"select_cdb_mode"})", {"guiSelectCdbMode(0)"}},
        {R"({"action":"select_cdb_mode","value":7})", {"guiSelectCdbMode(7)"}},
        {R"({"action":"select_cdb_mode","value":"1"})", {"guiSelectCdbMode(0)"}},
        {R"({"action":"Show_window"})", {}},
        {R"({"action":"application_quit"})", {}},
        {R"({"action":"QelCmdSystemTray::show_window"})", {}},
        {R"({"action":""})", {}},
        {R"({"action":5})", {}},
        {R"({"value":"show_window"})", {}},
    };
    for (const auto &c : cases)
        expectReply<QelCmdSystemTray>(json(c.body), trackTray, c.events, nullptr, kAnyLevel, c.body);
}

TEST(CmdSystemTray, LogsTheActionAndItsNumber)
{
    QelCmdSystemTray cmd;
    Logs logs;
    // Each reply with an action logs one line naming the action and its type number, -1 when the
    // action is unknown. A reply without an action logs nothing.
    reply(cmd, R"({"action":"apllication_quit"})");
    reply(cmd, R"({"action":"nope"})");
    reply(cmd, R"({"value":1})");
    reply(cmd, R"({"action":"%1%2"})"); // the service's text is not a format
    EXPECT_EQ(logs.lines, QStringList({"Request for show interface \"apllication_quit\", type #7",
                                       "Request for show interface \"nope\", type #-1",
                                       "Request for show interface \"%1%2\", type #-1"}));
}

TEST(CmdSystemTray, SendsUnderResult)
{
    QelCmdSystemTray cmd;
    Sent sent(&cmd);
    const struct {
        std::function<void()> call;
        const char *result;
    } cases[] = {
        {[&] { cmd.sendShowGui(); }, R"({"action":"show_window"})"},
        {[&] { cmd.sendShowSettingInterface(); }, R"({"action":"setting"})"},
        {[&] { cmd.sendShowStatisticInterface(); }, R"({"action":"statistic"})"},
        {[&] { cmd.sendShowLoginInterface(); }, R"({"action":"login"})"},
        {[&] { cmd.sendShowDashboardInterface(); }, R"({"action":"dashboard"})"},
        {[&] { cmd.clientStarted(); }, R"({"action":"client_started"})"},
        {[&] { cmd.clientExited(); }, R"({"action":"client_exited"})"},
        {[&] { cmd.apllicationQuitRequest(); }, R"({"action":"apllication_quit"})"},
        {[&] { cmd.trayApplicationStarted(); }, R"({"action":"tray_application_running"})"},
        {[&] { cmd.sendChangeServer("a.example", "10.0.0.1"); },
         R"({"action":"change_server","value":["a.example","10.0.0.1"]})"},
        {[&] { cmd.sendSelectCdbMode(QelCmdSystemTray::no_cdb); }, R"({"action":"select_cdb_mode","value":1})"},
        {[&] { cmd.sendSelectCdbMode(QelCmdSystemTray::cdb); }, R"({"action":"select_cdb_mode","value":0})"},
    };
    for (const auto &c : cases) {
        // Cleared per case so each call is checked against exactly one message of its own.
        sent.messages.clear();
        c.call();
        ASSERT_EQ(sent.messages.size(), 1) << c.result;
        EXPECT_EQ(sent.messages.first(), (QJsonObject{{"command", "client info"}, {"result", json(c.result)}}))
            << c.result;
    }
}

TEST(CmdSystemTray, CdbModeTravelsThroughQueuedSignals)
{
    QelCmdSystemTray cmd;
    // Starting from cdb means only a delivered no_cdb can satisfy the wait.
    QelCmdSystemTray::CdbMode got = QelCmdSystemTray::cdb;
    QObject receiver;
    // A queued connection must copy the enum through Qt's metatype system, so the value arrives
    // only if CdbMode is usable that way.
    QObject::connect(
        &cmd, &QelCmdSystemTray::guiSelectCdbMode, &receiver, [&](QelCmdSystemTray::CdbMode m) { got = m; },
        Qt::QueuedConnection);
    reply(cmd, R"({"action":"select_cdb_mode","value":1})");
    // qWaitFor runs the event loop for up to 5000 ms so the queued call can be delivered.
    EXPECT_TRUE(QTest::qWaitFor([&] { return got == QelCmdSystemTray::no_cdb; }, 5000));
}
