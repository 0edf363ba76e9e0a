// Message form, framing, dispatch and the name tables of the service link.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTcpServer>
#include <QTcpSocket>

#include <stdexcept>

#include "qelcmdparser.h"
#include "qeljsoncmdcontroller.h"
#include "qeljsonparams.h"
#include "qt_log_capture.h"
#include "recording_cmds.h"

namespace {

// Tests the protocol layer of the service link. QelCmdParser splits a byte stream into messages
// ended by a blank line, keeps partial data for the next read, and caps its buffer.
// QelJsonCmdController parses each message and routes its body or error to the handler registered
// for the command name. Command objects build outgoing JSON according to their side, and the name
// tables map command and parameter enums to strings. feedChunks drives a parser without a socket,
// collecting every cmdReady message and optionally reporting the bytes still buffered.
QList<QByteArray> feedChunks(const QList<QByteArray> &a_chunks, int *a_leftover = nullptr)
{
    // No device is given, so data arrives only through feed.
    QelCmdParser parser(nullptr);
    QList<QByteArray> out;
    // Connected before feeding; with a direct connection, cmdReady handlers run inside feed
    // itself.
    QObject::connect(&parser, &QelCmdParser::cmdReady, [&](const QByteArray &a_msg) { out << a_msg; });
    for (const QByteArray &chunk : a_chunks)
        parser.feed(chunk);
    // Read after the last chunk, so it counts only the unterminated tail.
    if (a_leftover)
        *a_leftover = parser.bufferedSize();
    return out;
}

} // namespace

TEST(ServiceFraming, ChunkSequencesGiveWholeMessages)
{
    QtLogCapture log;
    const QByteArray big(15000, 'x'); // a list of about 60 servers
    struct Case {
        const char *name;
        QList<QByteArray> chunks;
        QList<QByteArray> messages;
        int leftover;
    };
    // In each case the output drops one newline of the terminator. "tail waits" leaves 4 bytes,
    // the length of {"b". The large case keeps 15001 bytes, one brace plus 15000. In the last case
    // "}\n" ends the first read, but only the end of the joined text is a terminator, giving a
    // single message.
    const QList<Case> cases = {
        {"one message", {"{\"a\": 1\n}\n\n"}, {"{\"a\": 1\n}\n"}, 0},
        {"two in one read", {"{\"a\": 1\n}\n\n{\"b\": 2\n}\n\n"}, {"{\"a\": 1\n}\n", "{\"b\": 2\n}\n"}, 0},
        {"split mid-body", {"{\"a\"", ": 1\n}\n\n"}, {"{\"a\": 1\n}\n"}, 0},
        {"terminator split after newline",
         {"{\"a\": 1\n}\n", "\n{\"b\": 2\n}\n\n"},
         {"{\"a\": 1\n}\n", "{\"b\": 2\n}\n"},
         0},
        {"terminator split after brace", {"{\"a\": 1\n}", "\n\n"}, {"{\"a\": 1\n}\n"}, 0},
        {"terminator in three reads", {"{\"a\": 1\n}", "\n", "\n"}, {"{\"a\": 1\n}\n"}, 0},
        {"tail waits for the next read", {"{\"a\": 1\n}\n\n{\"b\""}, {"{\"a\": 1\n}\n"}, 4},
        {"a large reply is kept", {"{" + big}, {}, 15001},
        {"a large reply in three reads", {"{" + big.left(5000), big.mid(5000), "}\n\n"}, {"{" + big + "}\n"}, 0},
        {"messages after a large one in the same read",
         {"{" + big + "}\n\n{\"b\": 2\n}\n\n{\"c\""},
         {"{" + big + "}\n", "{\"b\": 2\n}\n"},
         4},
        {"brace-newline-newline inside text of earlier read is not reused", {"}\n", "x}\n\n"}, {"}\nx}\n"}, 0},
    };
    for (const Case &c : cases) {
        int leftover = -1;
        // Starts at -1 so a leftover that was never set fails the check.
        EXPECT_EQ(feedChunks(c.chunks, &leftover), c.messages) << c.name;
        EXPECT_EQ(leftover, c.leftover) << c.name;
    }
}

// Only a flooding peer reaches the cap: up to it everything is kept, beyond it the
// buffer is dropped with a warning that shows no more than its first 4 KiB.
TEST(ServiceFraming, CapDropsAFloodAndWarnsWithItsHeadOnly)
{
    // The head holds a secret, so the test can check that the overflow warning does not reveal it.
    const QByteArray head = "{\"password\": \"hunter2\", ";
    const QByteArray mib(1024 * 1024, 'y');
    // head.size() plus 63 full MiB plus a last chunk shortened by head.size() totals exactly 64
    // MiB, which the first pass expects to equal c_maxBufferSize; extra = 1 makes it one byte
    // over.
    for (int extra : {0, 1}) {
        QtLogCapture log;
        QelCmdParser parser(nullptr);
        QSignalSpy ready(&parser, &QelCmdParser::cmdReady);
        parser.feed(head);
        for (int i = 0; i < 64; ++i)
            parser.feed(i == 63 ? mib.left(mib.size() - head.size() + extra) : mib);
        EXPECT_EQ(ready.count(), 0);
        if (extra == 0) {
            EXPECT_EQ(parser.bufferedSize(), QelCmdParser::c_maxBufferSize);
            EXPECT_FALSE(log.any(QStringLiteral("Buffer is full")));
            parser.feed("}\n\n");
            ASSERT_EQ(ready.count(), 1) << "a reply of exactly the cap is whole";
            // The cap plus "}\n\n" minus one dropped newline gives the cap plus 2.
            EXPECT_EQ(ready.at(0).at(0).toByteArray().size(), QelCmdParser::c_maxBufferSize + 2);
            continue;
        }
        // One byte over the cap empties the whole buffer, not just the excess.
        EXPECT_EQ(parser.bufferedSize(), 0);
        ASSERT_TRUE(log.has(QtWarningMsg, QStringLiteral("Buffer is full. All data is dropped.")));
        EXPECT_FALSE(log.all().contains(QStringLiteral("hunter2")));
        // Allows 4 KiB of dropped data plus about 200 bytes of message text.
        EXPECT_LT(log.all().size(), 4096 + 200) << "the warning shows only the head of what it drops";
        // The link goes on with the next message.
        parser.feed("{\"a\": 1\n}\n\n");
        EXPECT_EQ(ready.count(), 1);
    }
}

// A receiver that drops the link while messages of the same read are still waiting
// empties the buffer: nothing after it is delivered from the old link.
TEST(ServiceFraming, ReceiverClearingTheBufferStopsTheRead)
{
    QelCmdParser parser(nullptr);
    QList<QByteArray> out;
    // Clearing from inside the handler must end the loop over the rest of this read, so the "b"
    // message and the "c" tail are lost.
    QObject::connect(&parser, &QelCmdParser::cmdReady, [&](const QByteArray &a_msg) {
        out << a_msg;
        parser.clearBuffer();
    });
    parser.feed("{\"a\": 1\n}\n\n{\"b\": 2\n}\n\n{\"c\"");
    EXPECT_EQ(out, QList<QByteArray>{"{\"a\": 1\n}\n"});
    EXPECT_EQ(parser.bufferedSize(), 0);
    // After clearing, the parser frames new input from a clean start.
    parser.feed("{\"d\": 4\n}\n\n");
    EXPECT_EQ(out.size(), 2);
    EXPECT_EQ(out.last(), QByteArray("{\"d\": 4\n}\n"));
}

TEST(ServiceFraming, ReadsFromSocketAndForgetsFragmentOnReconnect)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    // Bound to the socket, the parser reads the socket's data itself.
    QelCmdParser parser(&socket);
    QSignalSpy ready(&parser, &QelCmdParser::cmdReady);

    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer = server.nextPendingConnection();
    ASSERT_TRUE(socket.waitForConnected(5000));
    peer->write("{\"a\": 1\n}\n\n{\"b\": 2\n}\n\n{\"partial\": ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 2; }, 5000));
    // The unterminated {"partial": stays buffered after the two whole messages.
    ASSERT_TRUE(QTest::qWaitFor([&] { return parser.bufferedSize() > 0; }, 5000));

    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 5000));
    // A disconnect is expected to drop the fragment, so it cannot join the next link's data.
    EXPECT_EQ(parser.bufferedSize(), 0);

    socket.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *peer2 = server.nextPendingConnection();
    peer2->write("{\"c\": 3\n}\n\n");
    // ready may already have fired before wait starts, so the count is checked too.
    ASSERT_TRUE(ready.wait(5000) || ready.count() == 3);
    ASSERT_EQ(ready.count(), 3);
    EXPECT_EQ(ready.at(2).at(0).toByteArray(), QByteArray("{\"c\": 3\n}\n"));

    // A large reply comes over many reads, with the next message right behind it.
    const QByteArray big = "{" + QByteArray(3 * 1024 * 1024, 'x');
    // Splits 3 MiB at one million bytes and sends the terminator's last newline on its own, so
    // framing has to work across writes.
    peer2->write(big.left(1000000));
    peer2->write(big.mid(1000000) + "}\n\n{\"d\": 4\n}\n");
    peer2->write("\n");
    // The longer timeout allows for moving 3 MiB over loopback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() == 5; }, 10000));
    EXPECT_EQ(ready.at(3).at(0).toByteArray(), big + "}\n");
    EXPECT_EQ(ready.at(4).at(0).toByteArray(), QByteArray("{\"d\": 4\n}\n"));
    EXPECT_EQ(parser.bufferedSize(), 0);
}

TEST(ServiceDispatch, BodiesReachTheRightHandler)
{
    struct Case {
        const char *name;
        QByteArray message;
        QList<QJsonObject> results;
        QList<QPair<int, QString>> errors;
        const char *logPart; // a critical or warning line that must appear, or null
    };
    // "result" takes precedence over "params". A missing or non-object body gives an empty object.
    // An object with "error" takes the error path, where a non-numeric code becomes 0 and a
    // missing message is refused with a log line. Bad JSON, a missing command and an unhandled
    // name are each logged.
    const QList<Case> cases = {
        {"result wins over params",
         R"({"command": "get states", "result": {"a": 1}, "params": {"b": 2}})",
         {QJsonObject{{"a", 1}}},
         {},
         nullptr},
        {"params alone", R"({"command": "get states", "params": {"b": 2}})", {QJsonObject{{"b", 2}}}, {}, nullptr},
        {"no body", R"({"command": "get states"})", {QJsonObject()}, {}, nullptr},
        {"body not an object", R"({"command": "get states", "result": 5})", {QJsonObject()}, {}, nullptr},
        {"error",
         R"({"command": "get states", "result": {"error": {"code": -1025, "message": "down"}}})",
         {},
         {{-1025, "down"}},
         nullptr},
        {"error code not a number",
         R"({"command": "get states", "result": {"error": {"code": "x", "message": "m"}}})",
         {},
         {{0, "m"}},
         nullptr},
        {"error without message",
         R"({"command": "get states", "result": {"error": {"code": 5}}})",
         {},
         {},
         "Bad error response from service. Must contains: code and message"},
        {"no command member", "{}", {}, {}, "Not found command field"},
        {"not JSON", "{\"command\": \"get states\", ", {}, {}, "Bad command"},
        {"no handler", R"({"command": "get news", "result": {}})", {}, {}, "Not found handler for command"},
    };
    for (const Case &c : cases) {
        QtLogCapture log;
        QelJsonCmdController controller;
        RecordingClientCmd states(QelJsonCmdType::GetStates);
        controller.addNewHandler(&states);
        // A fresh controller and handler per case keep the recordings from carrying over.
        controller.handleCmd(c.message);
        EXPECT_EQ(states.results, c.results) << c.name;
        EXPECT_EQ(states.errors, c.errors) << c.name;
        if (c.logPart) {
            EXPECT_TRUE(log.all().contains(QString::fromLatin1(c.logPart))) << c.name << ":\n"
                                                                            << log.all().toStdString();
        }
    }
}

TEST(ServiceDispatch, SpecialNamesAndEncodings)
{
    QelJsonCmdController controller;
    RecordingClientCmd authorize(QelJsonCmdType::Authorize);
    RecordingClientCmd states(QelJsonCmdType::GetStates);
    RecordingServiceCmd tray(QelJsonCmdType::ClientInfo);
    controller.addNewHandler(&authorize);
    controller.addNewHandler(&states);
    controller.addNewHandler(&tray);

    // An unknown name is taken as "authorize".
    controller.handleCmd(R"({"command": "no such thing", "result": {"x": 1}})");
    ASSERT_EQ(authorize.results.size(), 1);

    // A Latin-1 byte in a string value is read as Latin-1, not lost.
    controller.handleCmd("{\"command\": \"get states\", \"result\": {\"name\": \"caf\xe9\"}}");
    ASSERT_EQ(states.results.size(), 1);
    // The expected text is written as UTF-8 to compare decoded characters.
    EXPECT_EQ(states.results.at(0).value("name").toString(), QString::fromUtf8("caf\xc3\xa9"));

    // A service-side command gets the body as is, errors included.
    controller.handleCmd(R"({"command": "client info", "result": {"error": {"code": 1, "message": "m"}}})");
    ASSERT_EQ(tray.bodies.size(), 1);
    EXPECT_TRUE(tray.bodies.at(0).contains("error"));

    // A failed reply's other members are readable while its error is handled.
    controller.handleCmd(
        R"({"command": "get states", "result": {"error": {"code": 2, "message": "m"}, "extra": "e"}})");
    // The handler records the body while handling the error, so "extra" must still be present at
    // that moment.
    EXPECT_EQ(states.bodySeenInError.value("extra").toString(), QStringLiteral("e"));
}

TEST(ServiceDispatch, BadCommandLogHidesPassword)
{
    QtLogCapture log;
    QelJsonCmdController controller;
    // The trailing fragment makes the text invalid JSON, which forces the "Bad command" log path
    // that shows the message; the password must be masked there.
    controller.handleCmd("{\"command\": \"get user data\", \"result\": {\"password\": \"hunter2\"}}\n{\"x\"");
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Bad command")));
    EXPECT_FALSE(log.all().contains(QStringLiteral("hunter2"))) << log.all().toStdString();
}

TEST(ServiceDispatch, SecondHandlerForOneCommandIsRefused)
{
    QtLogCapture log;
    QelJsonCmdController controller;
    RecordingClientCmd first(QelJsonCmdType::GetStates);
    RecordingClientCmd second(QelJsonCmdType::GetStates);
    controller.addNewHandler(&first);
    // The second registration for the same command is refused, and the first handler stays.
    controller.addNewHandler(&second);
    EXPECT_TRUE(log.has(QtCriticalMsg, QStringLiteral("Handler for command \"get states\" already exists")))
        << log.all().toStdString();
    EXPECT_EQ(controller.findHandler(QelJsonCmdType::GetStates), &first);
    controller.handleCmd(R"({"command": "get states", "result": {}})");
    EXPECT_EQ(first.results.size(), 1);
    EXPECT_TRUE(second.results.isEmpty());

    // Only the registered object's messages pass out through the dispatcher.
    QSignalSpy out(&controller, &QelJsonCmdController::sendQelCmd);
    // second was never registered, so its send is not forwarded.
    second.sendCmd();
    EXPECT_EQ(out.count(), 0);
    first.sendCmd();
    EXPECT_EQ(out.count(), 1);
}

// Client-side commands send "command" plus optional "params"; service-side commands send "result",
// and errors as result.error with code and message.
TEST(ServiceSend, MessageFormBySide)
{
    RecordingClientCmd states(QelJsonCmdType::GetStates);
    QSignalSpy sent(&states, &QelCmdAbstract::send);
    states.sendCmd();
    ASSERT_EQ(sent.count(), 1);
    // Exact text: indented JSON ending in one newline; the link adds the terminator's second
    // newline.
    EXPECT_EQ(sent.at(0).at(0).toByteArray(), QByteArray("{\n    \"command\": \"get states\"\n}\n"));

    const QJsonObject params{{"host", "10.0.0.1"}, {"port", 8079}};
    RecordingClientCmd ping(QelJsonCmdType::PingServer);
    QSignalSpy pingSent(&ping, &QelCmdAbstract::send);
    ping.sendCmd(&params);
    // Compared as parsed objects, so only content matters, not formatting.
    EXPECT_EQ(QJsonDocument::fromJson(pingSent.at(0).at(0).toByteArray()).object(),
              (QJsonObject{{"command", "ping server"}, {"params", params}}));

    RecordingServiceCmd tray(QelJsonCmdType::ClientInfo);
    QSignalSpy traySent(&tray, &QelCmdAbstract::send);
    const QJsonObject started{{"action", "client_started"}};
    tray.sendCmd(&started);
    tray.sendSimpleError(7, QStringLiteral("bad"));
    ASSERT_EQ(traySent.count(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(traySent.at(0).at(0).toByteArray()).object(),
              (QJsonObject{{"command", "client info"}, {"result", started}}));
    EXPECT_EQ(QJsonDocument::fromJson(traySent.at(1).at(0).toByteArray()).object(),
              (QJsonObject{{"command", "client info"},
                           {"result", QJsonObject{{"error", QJsonObject{{"code", 7}, {"message", "bad"}}}}}}));
}

TEST(ServiceNames, CommandAndParameterTables)
{
    // Values 6, 14, 16 and 17 have no name, so the table has 19 entries.
    const QList<QPair<int, const char *>> commands = {
        {0, "authorize"},
        {1, "connection"},
        {2, "stats"},
        {3, "get states"},
        {4, "get user data"},
        {5, "get last connection data"},
        {7, "create android tunnel"},
        {8, "get servers list"},
        {9, "get news"},
        {10, "tap driver"},
        {11, "ping server"},
        {12, "send server data"},
        {13, "send bug report"},
        {15, "bug reports status request"},
        {18, "client info"},
        {19, "cdb list"},
        {20, "node info"},
        {21, "update operation"},
        {22, "geo ip"},
    };
    EXPECT_EQ(QelCmdAbstract::cmdString.size(), commands.size());
    for (const auto &row : commands) {
        const auto number = static_cast<QelJsonCmdType>(row.first);
        EXPECT_EQ(QelCmdAbstract::commandToString(number), QString::fromLatin1(row.second));
        EXPECT_EQ(QelCmdAbstract::stringToCommand(QString::fromLatin1(row.second)), number) << row.second;
    }
    // Lookup is case-sensitive, and an unknown or empty name gives Authorize.
    EXPECT_EQ(QelCmdAbstract::stringToCommand("Get states"), QelJsonCmdType::Authorize);
    EXPECT_EQ(QelCmdAbstract::stringToCommand(""), QelJsonCmdType::Authorize);
    // Unnamed values, and NoCommand's 23, make commandToString throw.
    for (int unnamed : {6, 14, 16, 17, 23})
        EXPECT_THROW(QelCmdAbstract::commandToString(static_cast<QelJsonCmdType>(unnamed)), std::runtime_error);
    // commandName does not throw; it falls back to "#" and the number.
    EXPECT_EQ(QelCmdAbstract::commandName(QelJsonCmdType::NoCommand), QStringLiteral("#23"));
    // An object without a "command" member gives NoCommand.
    EXPECT_EQ(QelCmdAbstract::getCommand(QJsonDocument::fromJson("{}")), QelJsonCmdType::NoCommand);

    const QList<QPair<int, const char *>> params = {
        {0, "value"},
        {1, "state_name"},
        {2, "message"},
        {3, "address"},
        {4, "port"},
        {5, "user"},
        {6, "password"},
        {7, "disconnect"},
        {8, "last_connection"},
        {9, "gateway"},
        {10, "upstream_socket"},
        {12, "host"},
        {13, "cdb"},
    };
    for (const auto &row : params)
        EXPECT_EQ(QelJsonParams::toString(static_cast<QelJsonParams::Params>(row.first)),
                  QString::fromLatin1(row.second));
    // 11 is a gap in the parameter table.
    EXPECT_THROW(QelJsonParams::toString(static_cast<QelJsonParams::Params>(11)), std::runtime_error);
}

TEST(ServiceNames, ParametersAvailablePerCommand)
{
    // One capture spans every case, so warnings accumulate; each check needs only its own line to
    // be present.
    QtLogCapture log;
    struct Case {
        QelJsonCmdType cmd;
        QelJsonParams::Params param;
        bool available;
        const char *warning;
    };
    // Connection lists Password but not Host. GetStates has an empty list, and GetNews has no
    // entry at all; each of those two gives its own warning.
    const QList<Case> cases = {
        {QelJsonCmdType::Connection, QelJsonParams::Password, true, nullptr},
        {QelJsonCmdType::Connection, QelJsonParams::Host, false, nullptr},
        {QelJsonCmdType::PingServer, QelJsonParams::Host, true, nullptr},
        {QelJsonCmdType::CdbList, QelJsonParams::Value, true, nullptr},
        {QelJsonCmdType::LastConnection, QelJsonParams::LastConnection, true, nullptr},
        {QelJsonCmdType::GetStates, QelJsonParams::Value, false, "params list for command: \"get states\" is empty!"},
        {QelJsonCmdType::GetNews, QelJsonParams::Value, false, "Unknown QelJsonParams. Maybe add his to paramsName?"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QelJsonParams::isParamsAvailable(c.cmd, c.param), c.available) << static_cast<int>(c.cmd);
        if (c.warning) {
            EXPECT_TRUE(log.has(QtWarningMsg, QString::fromLatin1(c.warning))) << log.all().toStdString();
        }
    }
}

// maskSecrets works on text, not parsed JSON. It replaces each password string, including escaped
// quotes, nested objects and an unterminated value, with ***, and leaves other text unchanged.
TEST(ServiceNames, PasswordValuesAreMaskedForLogs)
{
    const QList<QPair<QString, QString>> cases = {
        {R"({"password": "p1", "user": "u1"})", R"({"password": "***", "user": "u1"})"},
        {R"({"password":"a\"b", "x": 1})", R"({"password":"***", "x": 1})"},
        {R"({"user": "u", "password": "cut off)", R"({"user": "u", "password": "***)"},
        {R"({"password": "a", "inner": {"password": "b"}})", R"({"password": "***", "inner": {"password": "***"}})"},
        {R"({"user": "u1"})", R"({"user": "u1"})"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(QelJsonParams::maskSecrets(c.first), c.second) << c.first.toStdString();
}
