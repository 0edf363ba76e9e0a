// The service as the program finds it: not answering (with the service manager's
// replies), started by the service manager, and a link that drops during a run.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "e2e_run.h"
#include "e2e_session.h"
#include "e2e_standin.h"

struct SilentCase {
    const char *name;
    const char *isActiveRc;
    QStringList calls;
};

class E2eServiceSilent : public testing::TestWithParam<SilentCase>
{
};

TEST_P(E2eServiceSilent, AsksTheServiceManagerThenGivesUpWithStatusOne)
{
    E2E_REQUIRE_FREE_PORT();
    const SilentCase &c = GetParam();
    E2eRun world;
    world.setEnv("FAKE_ISACTIVE_RC", c.isActiveRc);
    world.setEnv("FAKE_START_RC", "1");
    const E2eResult result = world.run({"--serverlist", "--timeout", "2000"});

    EXPECT_EQ(result.exitCode, 1);
    QStringList expected{"Cmd::ServerList: Processing...", "Cmd::Timeout: Task timeout is set to 2000msec."};
    // The service manager's own output reaches the same terminal, in order.
    for (const QString &call : c.calls)
        expected << "FAKE-SYSTEMCTL " + call;
    expected << "Service is not responding. Unable to process tasks. Abort";
    EXPECT_EQ(result.outLines(), expected);
    EXPECT_EQ(world.systemctlCalls(), c.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Manager, E2eServiceSilent,
    testing::Values(SilentCase{"inactiveAndWillNotStart", "3", {"is-active OstrelService", "start OstrelService"}},
                    SilentCase{"activeButSilent", "0", {"is-active OstrelService"}}),
    [](const testing::TestParamInfo<SilentCase> &a_info) { return std::string(a_info.param.name); });

TEST(E2eService, StartedByTheServiceManagerTheRunGoesOn)
{
    E2E_REQUIRE_FREE_PORT();
    E2eRun world;
    const QString flag = world.tmp() + "/unit-started";
    world.setEnv("FAKE_ISACTIVE_RC", "3");
    world.setEnv("FAKE_START_RC", "0");
    world.setEnv("FAKE_STARTED_FLAG", flag);
    E2eSession session(world);
    ASSERT_TRUE(session.start({"--serverlist", "--timeout", "10000"}));

    // "systemctl start" is what brings the service up here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(flag); }, 10000));
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers()));
    const E2eResult result = session.finish(20000);

    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList calls = world.systemctlCalls();
    ASSERT_GE(calls.size(), 2);
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"is-active OstrelService", "start OstrelService"}));
    const QStringList lines = result.outLines();
    EXPECT_EQ(lines.mid(0, 3),
              (QStringList{"Cmd::ServerList: Processing...", "Cmd::Timeout: Task timeout is set to 10000msec.",
                           "FAKE-SYSTEMCTL is-active OstrelService"}));
    EXPECT_EQ(lines.mid(lines.size() - 3),
              (QStringList{"|--------------------------------------------------------------|",
                           "Task::ServerList: Success!", "All tasks are finished."}));
}

TEST(E2eService, LinkDropIsReconnectedAndTheRunGoesOn)
{
    E2E_REQUIRE_FREE_PORT();
    E2eStandin service;
    ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", true}, {"stats_interval_ms", 200}})));
    E2eRun world;
    world.setEnv("FAKE_ISACTIVE_RC", "0");
    E2eSession session(world);
    ASSERT_TRUE(session.start({"--stats"}));
    ASSERT_TRUE(session.waitForOutput("\rdownload "));

    service.control("drop");
    // The link comes back by itself and says hello again, in the same order.
    ASSERT_TRUE(service.waitForCommand("client info", 2));
    int links = 0;
    QStringList afterSecondLink;
    for (const QJsonObject &entry : service.entries()) {
        if (entry.value("event") == "connected")
            ++links;
        else if (links == 2 && !entry.contains("event"))
            afterSecondLink << entry.value("command").toString();
    }
    EXPECT_EQ(links, 2);
    EXPECT_EQ(afterSecondLink.mid(0, 4), (QStringList{"node info", "get states", "get user data", "client info"}));
    // The unit was only asked about: it is active.
    EXPECT_EQ(world.systemctlCalls(), QStringList{"is-active OstrelService"});

    // The tunnel is reported up on the new link: the statistics stream is asked for again.
    ASSERT_TRUE(service.waitForCommand("stats", 2));
    service.control(R"(push {"command": "client info", "result": {"action": "apllication_quit"}})");
    const E2eResult result = session.finish();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_FALSE(result.out.contains("All tasks are finished."));
}
