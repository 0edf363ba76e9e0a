// --serverlist against the stand-in service: the table, its ids and ping order, the
// messages of a run, and a list the service cannot deliver.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include "e2e_run.h"
#include "e2e_session.h"
#include "e2e_standin.h"

static const QString c_frame = QStringLiteral("|--------------------------------------------------------------|");

// One table row as printed: the text from column 2 of a 64-character frame.
static QString row(const QString &a_text)
{
    QString line = QStringLiteral("|") + QString(62, QLatin1Char(' ')) + QStringLiteral("|");
    return line.replace(2, a_text.size(), a_text);
}

static QStringList table(const QString &a_header, const QStringList &a_rows)
{
    QStringList lines{c_frame, row(a_header), c_frame};
    for (const QString &text : a_rows)
        lines << row(text);
    lines << c_frame;
    return lines;
}

TEST(E2eServerList, PrintsTheListNumberedInListOrderAfterTheLinkUpMessages)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers()));
    E2eRun world;
    const E2eResult result = world.run({"--serverlist"});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected{"Cmd::ServerList: Processing...", "Connection state updated: Disconnected",
                         "Activating tasks...", "Cmd::ServerList: Task activated"};
    expected << table("id | server name", {"01 | s1.test", "02 | s2.test"});
    expected << "Task::ServerList: Success!"
             << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);

    // The link-up messages come first, in this order; then the list is asked for.
    const QStringList commands = service.commands();
    ASSERT_GE(commands.size(), 6);
    EXPECT_EQ(commands.mid(0, 4), (QStringList{"node info", "get states", "get user data", "client info"}));
    const QList<QJsonObject> messages = service.messages();
    EXPECT_EQ(messages.at(0).value("params").toObject(), (QJsonObject{{"nocdb_mode_request", true}}));
    EXPECT_FALSE(messages.at(1).contains("params"));
    EXPECT_EQ(messages.at(3).value("result").toObject(), (QJsonObject{{"action", "client_started"}}));
    EXPECT_TRUE(commands.contains("tap driver"));
    EXPECT_EQ(commands.count("get servers list"), 1);
    EXPECT_FALSE(commands.contains("ping server"));
    EXPECT_TRUE(world.systemctlCalls().isEmpty());
}

TEST(E2eServerList, AlreadyConnectedRunWaitsForALateListThroughARetry)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    // The tunnel is up, so the tasks start before the list has come; the list is held
    // back until the task has printed its first retry.
    const QJsonObject scenario = e2eTwoServers({{"tunnel", true}});
    QJsonObject withheld = scenario;
    withheld.insert("replies", QJsonObject{{"get servers list", QJsonArray{}}});
    ASSERT_TRUE(service.start(withheld));
    E2eRun world;
    E2eSession session(world);
    ASSERT_TRUE(session.start({"--serverlist"}));
    ASSERT_TRUE(session.waitForOutput("Task::ServerList: Service is busy! Retry 1..."))
        << session.output().toStdString();
    const QJsonObject list{{"servers", scenario.value("servers")}, {"update_time", scenario.value("update_time")}};
    service.control(
        "push " +
        QJsonDocument(QJsonObject{{"command", "get servers list"}, {"result", list}}).toJson(QJsonDocument::Compact));
    const E2eResult result = session.finish();

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected{"Cmd::ServerList: Processing...", "Connection state updated: Connected",
                         "Cmd::ServerList: Task activated"};
    expected << table("id | server name", {});
    expected << "Task::ServerList: Service is busy! Retry 1..."
             << "Task::ServerList: Server list updated.";
    expected << table("id | server name", {"01 | s1.test", "02 | s2.test"});
    expected << "Task::ServerList: Success!"
             << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);
}

struct PingCase {
    const char *name;
    int delayMs;
    QJsonObject pings;
    QStringList rows;
    QString stored;
};

class E2eServerListPing : public testing::TestWithParam<PingCase>
{
};

TEST_P(E2eServerListPing, OrdersRowsByPingKeepsListIdsAndStoresAnsweredPings)
{
    E2E_REQUIRE_FREE_PORT();
    const PingCase &c = GetParam();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"pings", c.pings}, {"ping_delay_ms", c.delayMs}})));
    E2eRun world;
    const E2eResult result = world.run({"--serverlist", "--ping"});

    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    QStringList expected{"Cmd::ServerList: Processing...",
                         "Cmd::Ping: Ping requests activated. It will take up to 10 seconds to process",
                         "Connection state updated: Disconnected",
                         "Activating tasks...",
                         "Task::ServerList: Ping requests is sent...",
                         "Cmd::ServerList: Task activated"};
    expected << table("id | ping | server name", c.rows);
    expected << "Task::ServerList: Success!"
             << "All tasks are finished.";
    EXPECT_EQ(result.outLines(), expected);

    // One request per server, with its own port, and one driver check per batch.
    QSet<QString> asked;
    for (const QJsonObject &message : service.messages()) {
        if (message.value("command") != "ping server")
            continue;
        const QJsonObject params = message.value("params").toObject();
        asked << params.value("host").toString() + ":" + QString::number(params.value("port").toInt());
    }
    EXPECT_EQ(asked, (QSet<QString>{"10.0.0.1:8079", "10.0.0.2:8080"}));
    EXPECT_EQ(service.commands().count("ping server"), 2);

    // The results were saved although the program quit before the delayed save.
    QFile settings(world.home() + "/.config/Ostrel/Ostrel.conf");
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_TRUE(settings.readAll().contains(("PingStorage=\"" + c.stored + "\"").toUtf8())) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Answers, E2eServerListPing,
    testing::Values(
        // Answers after the tasks were activated: the table follows the queue's end.
        PingCase{"delayed",
                 1500,
                 {{"10.0.0.1", 30}, {"10.0.0.2", 10}},
                 {"02 |   10 | s2.test", "01 |   30 | s1.test"},
                 "10.0.0.1:8079=30,10.0.0.2:8080=10"},
        // Every answer before activation: nothing is pending, and the run must not hang.
        PingCase{"immediate",
                 0,
                 {{"10.0.0.1", 30}, {"10.0.0.2", 10}},
                 {"02 |   10 | s2.test", "01 |   30 | s1.test"},
                 "10.0.0.1:8079=30,10.0.0.2:8080=10"},
        // One server never answers: 9999 after the ping time-out, and nothing stored for it.
        PingCase{
            "unanswered", 0, {{"10.0.0.2", 10}}, {"02 |   10 | s2.test", "01 | 9999 | s1.test"}, "10.0.0.2:8080=10"}),
    [](const testing::TestParamInfo<PingCase> &a_info) { return std::string(a_info.param.name); });

TEST(E2eServerList, NetworkErrorOnTheListIsPrintedTwiceAndTheRunGivesUp)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"servers_list_error", QJsonObject{{"code", 101}, {"message", "x"}}}})));
    E2eRun world;
    const E2eResult result = world.run({"--serverlist", "--timeout", "2000"});

    EXPECT_EQ(result.exitCode, 1);
    const QString text = QString::fromUtf8("Internet is not available. \nError code: 101\n\u0421heck the connection");
    QStringList expected{"Cmd::ServerList: Processing...", "Cmd::Timeout: Task timeout is set to 2000msec."};
    expected << ("Network error on nodelist request: " + text).split('\n');
    expected << ("Error: " + text).split('\n');
    expected << "Service is not responding. Unable to process tasks. Abort";
    EXPECT_EQ(result.outLines(), expected);
    // A network error is not asked again.
    EXPECT_EQ(service.commands().count("get servers list"), 1);
}
