// The real program and the service link against the stand-in service: the single-
// instance lock, a run that needs no service, and the link's messages, drop and push.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstring>

#include <sys/types.h>

#include "e2e_run.h"
#include "e2e_session.h"
#include "e2e_standin.h"
#include "qeljsoncmdcontroller.h"
#include "recording_cmds.h"
#include "servicectlold.h"
#include "singlerunapplication.h"

TEST(E2eLock, SecondInstanceIsRefusedOnStderrWithStatusZero)
{
    E2eRun world;
    // The lock lives in this process's temporary folder; the program must see the same one.
    world.setEnv(QStringLiteral("TMPDIR"), QDir::tempPath());
    {
        SingleRunApplication first(QStringLiteral("Ostrel"));
        ASSERT_TRUE(first.lock());
        for (const QStringList &args : {QStringList{"--version"}, QStringList{"--serverlist"}, QStringList{}}) {
            const E2eResult result = world.run(args, 20000);
            EXPECT_EQ(result.exitCode, 0) << args.join(' ').toStdString();
            EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
            EXPECT_EQ(result.errLines(), QStringList{"GUI or CLI is already running"});
        }
    }
    const E2eResult after = world.run({"--version"});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_EQ(after.outLines(), QStringList{"Version: 7.7-66"});
    EXPECT_TRUE(after.err.isEmpty()) << after.err.toStdString();
}

// A --stats run ended with SIGTERM or SIGHUP ends as its own quit does and gives the lock
// up: nothing of it is left in the temporary folder. One killed with SIGKILL leaves its
// segment, which refuses no start and shows nothing. Later starts are not refused, each
// with a temporary folder of its own too (where a key file made anew could land on the
// inode of one left behind).
TEST(E2eLock, RunEndedBySignalLeavesNoLockThatRefuses)
{
    E2E_REQUIRE_FREE_PORT();
    for (int signal : {SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(strsignal(signal));
        E2eStandin service;
        ASSERT_TRUE(service.start(e2eTwoServers({{"tunnel", true}, {"stats_interval_ms", 200}})));
        E2eRun world;
        E2eSession stats(world);
        ASSERT_TRUE(stats.start({"--stats"}));
        ASSERT_TRUE(stats.waitForOutput("\rdownload ")) << stats.output().toStdString();
        const E2eResult refused = world.run({"--version"});
        EXPECT_EQ(refused.exitCode, 0);
        EXPECT_EQ(refused.errLines(), QStringList{"GUI or CLI is already running"});
        const QStringList held = QDir(world.tmp()).entryList({"qipc_sharedmemory_*"}, QDir::Files);
        EXPECT_EQ(held.size(), 1) << "the lock's key file";

        ASSERT_EQ(kill(pid_t(stats.processId()), signal), 0);
        const E2eResult ended = stats.finish();
        if (signal == SIGKILL) {
            EXPECT_EQ(ended.exitCode, -1);
        } else {
            EXPECT_EQ(ended.exitCode, 0) << "ended by its own quit, not by the signal";
            EXPECT_TRUE(QDir(world.tmp()).entryList({"qipc_sharedmemory_*"}, QDir::Files).isEmpty())
                << "the lock was given up";
        }

        const E2eResult again = world.run({"--version"});
        EXPECT_EQ(again.outLines(), QStringList{"Version: 7.7-66"});
        EXPECT_TRUE(again.err.isEmpty()) << again.err.toStdString();
        for (int start = 0; start < 3; ++start) {
            QTemporaryDir fresh;
            world.setEnv(QStringLiteral("TMPDIR"), fresh.path());
            const E2eResult result = world.run({"--version"});
            EXPECT_EQ(result.exitCode, 0);
            EXPECT_EQ(result.outLines(), QStringList{"Version: 7.7-66"}) << "start " << start;
            EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        }
    }
}

TEST(E2eLink, RunWithoutTaskNeverContactsTheService)
{
    if (E2eStandin::portBusy())
        GTEST_SKIP() << "127.0.0.1:22143 is in use";
    E2eStandin service;
    ASSERT_TRUE(service.startFile(E2eStandin::scenarioPath(QStringLiteral("two-servers.json"))));
    E2eRun world;
    for (const QStringList &args : {QStringList{"--version"}, QStringList{"--timeout", "5000", "--notable"}}) {
        const E2eResult result = world.run(args);
        EXPECT_EQ(result.exitCode, 0);
    }
    // The stand-in takes links in order: once it has recorded a probe of ours, any link
    // of the runs above would stand before it.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, 22143);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.entries().isEmpty(); }, 5000));
    EXPECT_EQ(service.entries().size(), 1);
    EXPECT_TRUE(world.systemctlCalls().isEmpty());
}

TEST(E2eLink, LinkSpeaksWithTheStandinAndSurvivesADrop)
{
    if (E2eStandin::portBusy())
        GTEST_SKIP() << "127.0.0.1:22143 is in use";
    E2eStandin service;
    ASSERT_TRUE(service.startFile(E2eStandin::scenarioPath(QStringLiteral("two-servers.json"))));

    QelJsonCmdController controller;
    RecordingClientCmd states(QelJsonCmdType::GetStates);
    RecordingServiceCmd clientInfo(QelJsonCmdType::ClientInfo);
    controller.addNewHandler(&states);
    controller.addNewHandler(&clientInfo);
    ServiceCtlOld link(&controller);
    QStringList systemctl;
    link.setCommandRunner([&](const char *a_command) {
        systemctl << QString::fromLatin1(a_command);
        return 0;
    });
    QSignalSpy connected(&link, &QelServiceClient::ctlConnected);
    link.connectToService();
    ASSERT_TRUE(connected.wait(5000) || connected.count() == 1);

    states.sendCmd();
    ASSERT_TRUE(QTest::qWaitFor([&] { return states.results.size() == 3; }, 5000));
    QStringList names;
    for (const QJsonObject &result : states.results) {
        names << result.value("state_name").toString();
        EXPECT_EQ(result.value("state").toString(), QStringLiteral("false"));
    }
    EXPECT_EQ(names, (QStringList{"session", "tunnel", "stream"}));
    const QJsonObject started{{"action", "client_started"}};
    clientInfo.sendCmd(&started);
    ASSERT_TRUE(service.waitForCommand(QStringLiteral("client info")));
    EXPECT_EQ(service.messages().last().value("result").toObject(), started);

    // The service drops the link: the client asks for the unit and comes back.
    service.control("drop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 2; }, 10000));
    EXPECT_EQ(systemctl, QStringList{"systemctl is-active OstrelService"});
    int links = 0;
    for (const QJsonObject &entry : service.entries())
        links += entry.value("event").toString() == QStringLiteral("connected");
    EXPECT_EQ(links, 2);

    // And it can speak unasked.
    service.control(R"(push {"command": "client info", "result": {"action": "apllication_quit"}})");
    ASSERT_TRUE(QTest::qWaitFor([&] { return clientInfo.bodies.size() == 1; }, 5000));
    EXPECT_EQ(clientInfo.bodies.at(0).value("action").toString(), QStringLiteral("apllication_quit"));
}
