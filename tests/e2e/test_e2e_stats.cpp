// --stats against the stand-in service: the line rewritten in place at the terminal's
// width, and the end of the run by the service's quit request.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTest>

#include "e2e_run.h"
#include "e2e_session.h"
#include "e2e_standin.h"

static const char *const c_quit = R"(push {"command": "client info", "result": {"action": "apllication_quit"}})";

struct WidthCase {
    const char *name;
    int columns; // below 0: a pipe
    int width;
};

class E2eStats : public testing::TestWithParam<WidthCase>
{
};

TEST_P(E2eStats, RewritesOneLineAtTheTerminalWidthUntilTheServiceSaysQuit)
{
    E2E_REQUIRE_FREE_PORT();
    const WidthCase &c = GetParam();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", true}, {"stats_interval_ms", 200}})));
    E2eRun world;
    E2eSession session(world);
    ASSERT_TRUE(session.start({"--stats"}, c.columns));
    ASSERT_TRUE(session.waitForOutput("\rdownload ", 2)) << session.output().toStdString();

    service.control(c_quit);
    const E2eResult result = session.finish();
    EXPECT_EQ(result.exitCode, 0);

    const QString out = QString::fromUtf8(result.out);
    const int firstRewrite = out.indexOf(QLatin1Char('\r'));
    ASSERT_GT(firstRewrite, 0);
    QStringList lines = out.left(firstRewrite).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.takeLast(), QString());
    ASSERT_EQ(lines.size(), 5) << out.toStdString();
    EXPECT_EQ(lines.mid(0, 4), (QStringList{"Cmd::Stats: Activating...", "Connection state updated: Connected",
                                            "Cmd::Stats: Task activated", "Task::Stats: Statistics mode activated."}));
    EXPECT_TRUE(QRegularExpression(R"(^Task::Stats: Connected at: \d\d:\d\d:\d\d \d\d\.\d\d\.\d\d$)")
                    .match(lines.at(4))
                    .hasMatch())
        << lines.at(4).toStdString();

    // Every rewrite is the whole line at the width, cut with "..."; nothing else follows.
    const QString full = QStringLiteral("download 0 Bytes, upload 0 Bytes, 123 Kb bytes received, 654 Kb bytes sent, "
                                        "100 packets received");
    const QString expected = full.left(c.width - 3) + QStringLiteral("...");
    const QStringList rewrites = out.mid(firstRewrite + 1).split(QLatin1Char('\r'));
    ASSERT_GE(rewrites.size(), 2);
    for (const QString &rewrite : rewrites)
        EXPECT_EQ(rewrite, expected);

    // The quit request was answered before the program went.
    const QList<QJsonObject> messages = service.messages();
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_EQ(messages.last().value("command").toString(), QStringLiteral("client info"));
    EXPECT_EQ(messages.last().value("result").toObject(), (QJsonObject{{"action", "client_exited"}}));
}

INSTANTIATE_TEST_SUITE_P(Widths, E2eStats,
                         // A terminal that reports no width is taken as none.
                         testing::Values(WidthCase{"terminal40", 40, 39}, WidthCase{"terminal0", 0, 64},
                                         WidthCase{"pipe", -1, 64}),
                         [](const testing::TestParamInfo<WidthCase> &a_info) {
                             return std::string(a_info.param.name);
                         });

TEST(E2eStatsTunnel, StopsAtTheTunnelsEndAndGoesOnWhenItComesBack)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", true}, {"stats_interval_ms", 200}})));
    E2eRun world;
    E2eSession session(world);
    ASSERT_TRUE(session.start({"--stats"}));
    ASSERT_TRUE(session.waitForOutput("\rdownload ")) << session.output().toStdString();

    service.control("tunnel down");
    ASSERT_TRUE(session.waitForOutput("Task::Stats: Disconnected at: ")) << session.output().toStdString();
    service.control("tunnel up");
    ASSERT_TRUE(session.waitForOutput("Task::Stats: Connected at: ", 2)) << session.output().toStdString();
    // Printing starts again with the new start time.
    const int reconnectedAt = session.output().lastIndexOf("Task::Stats: Connected at: ");
    ASSERT_TRUE(QTest::qWaitFor([&] { return session.output().indexOf('\r', reconnectedAt) > 0; }, 15000));
    service.control(c_quit);
    const E2eResult result = session.finish();
    EXPECT_EQ(result.exitCode, 0);

    // Each rewrite is the whole line of a pipe's width; what is left are the printed lines,
    // here with their times written as T.
    const QString out = QString::fromUtf8(result.out);
    QString printed = out;
    printed.remove(QRegularExpression(QStringLiteral("\r[^\r\n]{64}")));
    printed.replace(QRegularExpression(QStringLiteral(R"(\d\d:\d\d:\d\d \d\d\.\d\d\.\d\d\n)")), QStringLiteral("T\n"));
    EXPECT_EQ(
        printed.split(QLatin1Char('\n')),
        (QStringList{"Cmd::Stats: Activating...", "Connection state updated: Connected", "Cmd::Stats: Task activated",
                     "Task::Stats: Statistics mode activated.", "Task::Stats: Connected at: T",
                     "Connection state updated: Disconnected", "Task::Stats: Disconnected at: T",
                     "Connection state updated: Connected", "Task::Stats: Connected at: T", ""}))
        << out.toStdString();
    // Nothing is rewritten while the tunnel is down.
    const int down = out.indexOf(QStringLiteral("Task::Stats: Disconnected at: "));
    EXPECT_EQ(out.mid(down, out.lastIndexOf(QStringLiteral("Task::Stats: Connected at: ")) - down).count('\r'), 0);
}
