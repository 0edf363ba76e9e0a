// --connect and --disconnect against the stand-in service: the lines of each outcome in
// their order, and the "connection" requests the service received.
#include <gtest/gtest.h>

#include <QJsonArray>

#include "e2e_run.h"
#include "e2e_session.h"
#include "e2e_standin.h"

static QList<QJsonObject> connectionRequests(const E2eStandin &a_service)
{
    QList<QJsonObject> out;
    for (const QJsonObject &message : a_service.messages())
        if (message.value("command") == "connection")
            out << message.value("params").toObject();
    return out;
}

// The lines of a run up to and with the connect task's own first line.
static QStringList startOfConnect(const QString &a_id, const QStringList &a_optionLines = {})
{
    // The id is spliced into the echoed QVariant text exactly as given, so "--connect 1" expects
    // "Cmd::Connect: (QVariant(int, 1))" and "--connect 3" expects "(QVariant(int, 3))".
    QStringList lines{"Cmd::Connect: (QVariant(int, " + a_id + "))"};
    // Option lines such as the time-out or notable notice sit between the command echo and the
    // first state line, which is where those options report in a run.
    lines << a_optionLines;
    lines << "Connection state updated: Disconnected"
          << "Activating tasks..."
          << "Cmd::Connect: Task activated";
    return lines;
}

// One successful connect: the program's arguments, the option lines they add, and the server name,
// address, port and route-table flag expected in the output and in the single Connect request.
struct ConnectCase {
    const char *name;
    QStringList args;
    QStringList optionLines;
    QString server;
    QString address;
    int port;
    bool updateRouteTable;
};

class E2eConnect : public testing::TestWithParam<ConnectCase>
{
};

// Each case must print the whole connect sequence and send exactly one Connect request carrying
// the expected address, port, user u1, password p1 and route-table flag.
TEST_P(E2eConnect, ConnectsToTheNumberedServerWithTheServicesLogin)
{
    E2E_REQUIRE_FREE_PORT();
    const ConnectCase &c = GetParam();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers()));
    E2eRun world;
    const E2eResult result = world.run(c.args);

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // c.args.at(1) is the number after --connect, so every case must keep that number as its
    // second argument.
    QStringList expected = startOfConnect(c.args.at(1), c.optionLines);
    expected << "Connection state updated: Connecting"
             << "Task::Connect: Connecting to server: " + c.server + "..."
             << "Connection state updated: Connected"
             << "Task::Connect: Success!"
             << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);

    const QList<QJsonObject> requests = connectionRequests(service);
    // ASSERT rather than EXPECT, because requests.at(0) below would be out of range on an empty
    // list.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.at(0), (QJsonObject{{"action", "Connect"},
                                           {"address", c.address},
                                           {"port", c.port},
                                           {"user", "u1"},
                                           {"password", "p1"},
                                           {"updateRouteTable", c.updateRouteTable}}));
    // The tunnel came up: its start time and the statistics stream were asked for.
    EXPECT_TRUE(service.commands().contains("get last connection data"));
    // The flag is OR-ed over all messages, so a single stats message whose params are exactly
    // {"stream": true} anywhere in the log passes, whatever its order among the others.
    bool streamOn = false;
    for (const QJsonObject &message : service.messages())
        streamOn |=
            message.value("command") == "stats" && message.value("params").toObject() == QJsonObject{{"stream", true}};
    EXPECT_TRUE(streamOn);
}

// The name lambda makes each case's name its test suffix, such as ".../first", so names must stay
// unique and usable as test names.
INSTANTIATE_TEST_SUITE_P(
    Servers, E2eConnect,
    testing::Values(ConnectCase{"first", {"--connect", "1"}, {}, "s1.test", "10.0.0.1", 8079, true},
                    ConnectCase{"secondNoTable",
                                {"--connect", "2", "--notable"},
                                {"Cmd::NoTable: Task notable is set on"},
                                "s2.test",
                                "10.0.0.2",
                                8080,
                                false}),
    [](const testing::TestParamInfo<ConnectCase> &a_info) { return std::string(a_info.param.name); });

struct ErrorCase {
    const char *name;
    int code;
    const char *message;
    QStringList lines;
};

class E2eConnectError : public testing::TestWithParam<ErrorCase>
{
};

// The shared tail for errors the client reports: both abort lines, then the return to
// Disconnected.
static const QStringList c_caught{"Task::Connect: Connection error signal caught! Abort.",
                                  "Task::Connect: Connection failed signal caught! Abort.",
                                  "Connection state updated: Disconnected"};

TEST_P(E2eConnectError, EndsTheTaskAsTheServicesErrorSays)
{
    E2E_REQUIRE_FREE_PORT();
    const ErrorCase &c = GetParam();
    E2eStandin service;
    // The error object is placed under "connect_error" in the scenario, with the message decoded
    // from UTF-8.
    ASSERT_TRUE(service.start(
        e2eTwoServers({{"connect_error", QJsonObject{{"code", c.code}, {"message", QString::fromUtf8(c.message)}}}})));
    E2eRun world;
    // The 3000 ms time-out bounds the silent cases, which end only when it expires.
    const E2eResult result = world.run({"--connect", "1", "--timeout", "3000"});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected = startOfConnect("1", {"Cmd::Timeout: Task timeout is set to 3000msec."});
    expected << "Connection state updated: Connecting"
             << "Task::Connect: Connecting to server: s1.test...";
    expected << c.lines << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);
    // Whatever the error, exactly one connection request is recorded, so a failed connect is not
    // retried.
    EXPECT_EQ(connectionRequests(service).size(), 1);
}

// Codes -1025 and 6543 share one text and 110 has its own. Any other reported code prints its
// message ("Error: boom" for 42), while -10 and 10053 print nothing and end by the time-out.
INSTANTIATE_TEST_SUITE_P(
    Codes, E2eConnectError,
    testing::Values(
        ErrorCase{"unavailable", -1025, "x",
                  QStringList{"Error: Server not available. Please, try others or the same later"} + c_caught},
        ErrorCase{"unavailable6543", 6543, "x",
                  QStringList{"Error: Server not available. Please, try others or the same later"} + c_caught},
        ErrorCase{"networkDisabled", 110, "x",
                  QStringList{"Error: Server not available. Network connection is disabled."} + c_caught},
        ErrorCase{"other", 42, "boom", QStringList{"Error: boom"} + c_caught},
        // Codes the client stays silent on: the task ends by its time-out.
        ErrorCase{"silent", -10, "x", {"Task::Connect: Unable to finish task in time"}},
        ErrorCase{"unknownError", 10053, "Unknown error", {"Task::Connect: Unable to finish task in time"}}),
    [](const testing::TestParamInfo<ErrorCase> &a_info) { return std::string(a_info.param.name); });

TEST(E2eConnectFails, WithoutLoginDataNoRequestIsSent)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    // A null "user_data" leaves the client without login data, so the connect fails before any
    // connection request is made.
    ASSERT_TRUE(service.start(e2eTwoServers({{"user_data", QJsonValue::Null}})));
    E2eRun world;
    const E2eResult result = world.run({"--connect", "1"});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    // The failure is reported inside the transition to Connecting, before its state line.
    QStringList expected = startOfConnect("1");
    // The abort line comes before the Connecting state line, and the server line only after
    // Disconnected, as the comment above describes.
    expected << "Task::Connect: Connection failed signal caught! Abort."
             << "Connection state updated: Connecting"
             << "Connection state updated: Disconnected"
             << "Task::Connect: Connecting to server: s1.test..."
             << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);
    EXPECT_TRUE(connectionRequests(service).isEmpty());
}

TEST(E2eConnectFails, NumberNotInTheListEndsByTheTimeOutWithoutARequest)
{
    E2E_REQUIRE_FREE_PORT();
    for (const QString &id : {QStringLiteral("3"), QStringLiteral("0")}) {
        E2eStandin service;
        ASSERT_TRUE(service.start(e2eTwoServers()));
        E2eRun world;
        const E2eResult result = world.run({"--connect", id, "--timeout", "3000"});

        EXPECT_EQ(result.exitCode, 0) << id.toStdString();
        QStringList expected = startOfConnect(id, {"Cmd::Timeout: Task timeout is set to 3000msec."});
        // There is no Connecting state and no server line: the task only waits for the 3000 ms
        // time-out.
        expected << "Task::Connect: Unable to finish task in time"
                 << "All tasks are finished.";
        EXPECT_EQ(result.outLines(), expected) << id.toStdString();
        EXPECT_TRUE(connectionRequests(service).isEmpty()) << id.toStdString();
    }
}

TEST(E2eConnectFails, AlreadyConnectedEndsAtOnce)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", true}})));
    E2eRun world;
    const E2eResult result = world.run({"--connect", "1"});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.outLines(),
              (QStringList{"Cmd::Connect: (QVariant(int, 1))", "Connection state updated: Connected",
                           "Cmd::Connect: Task activated",
                           "Task::Connect: Already connected to a server. Use --disconnect first and then try again",
                           "All tasks are finished."}));
    EXPECT_TRUE(connectionRequests(service).isEmpty());
}

TEST(E2eDisconnect, EndsAConnectionAndReportsNoneWhenThereIsNone)
{
    E2E_REQUIRE_FREE_PORT();
    const struct {
        bool tunnel;
        QStringList lines;
        QList<QJsonObject> requests;
    } cases[] = {
        {true,
         {"Cmd::Disconnect: Processing...", "Connection state updated: Connected", "Cmd::Disconnect: Task activated",
          "Connection state updated: Disconnecting", "Connection state updated: Disconnected",
          "Task::Disconnect: Success!", "All tasks are finished."},
         {{{"action", "Disconnect"}}}},
        {false,
         {"Cmd::Disconnect: Processing...", "Connection state updated: Disconnected", "Activating tasks...",
          "Cmd::Disconnect: Task activated", "Task::Disconnect: No connection found! Abort.",
          "All tasks are finished."},
         {}},
    };
    for (const auto &c : cases) {
        E2eStandin service;
        ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", c.tunnel}})));
        E2eRun world;
        const E2eResult result = world.run({"--disconnect"});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_EQ(result.outLines(), c.lines) << c.tunnel;
        // The lists are compared in full, so a second Disconnect request or stray params would
        // fail the case.
        EXPECT_EQ(connectionRequests(service), c.requests) << c.tunnel;
    }
}
