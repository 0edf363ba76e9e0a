// The controllers inside one process, without a service: connection quality from the
// pings, the ping burst signal, the connect request and the service's server change.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "cliconnectionctl.h"
#include "clictl.h"
#include "commandnotable.h"
#include "qelcmdconnect.h"
#include "qelcmdnode.h"
#include "qelcmdserverslist.h"
#include "qelcmdstates.h"
#include "qelcmdsystemtray.h"
#include "qelcmduserdata.h"
#include "qeldatalocal.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelqmlservermanager.h"
#include "qelsortedserverlist.h"

using Controler::CliConnectionCtl;
using Controler::CliCtl;

namespace {

// Tests the CliCtl and CliConnectionCtl singletons inside one process, with no service. setServers
// loads a list into the shared sorted server list, giving server N the address 10.0.0.N and port
// N, then sets pings by name. Sent collects the JSON bodies a command object sends. The tests
// cover quality rating and re-sorting, and the delayed single update after a burst of pings. They
// also cover the connect request's fields, the order of messages when the link comes up, server
// change by name, and the paced re-request when the service answers with empty lists. Each test
// that reads servers loads them first.
QelSortedServerList *shared() { return QelQmlModelFullServerList::instance()->bridge()->serverList(); }

void setServers(const QList<QPair<QString, int>> &a_namesAndPings)
{
    QelServerInfoList servers;
    int i = 0;
    for (const auto &item : a_namesAndPings) {
        ++i;
        servers << QelServerInfo("L" + QString::number(i), item.first, "10.0.0." + QString::number(i),
                                 static_cast<quint16>(i));
    }
    QelQmlServerManager::instance()->importServers(&servers);
    for (auto it = shared()->begin(); it != shared()->end(); ++it)
        for (const auto &item : a_namesAndPings)
            if (it->name() == item.first)
                it->setPing(item.second);
}

// Bodies of the messages a command sends, by command object.
struct Sent {
    // guard is the connection's context object, so the lambda stops receiving once the Sent is
    // destroyed. A body that is not a JSON object is stored as an empty object.
    explicit Sent(QelCmdAbstract *a_cmd)
    {
        QObject::connect(a_cmd, &QelCmdAbstract::send, &guard, [this](const QByteArray &a_message) {
            messages << QJsonDocument::fromJson(a_message).object();
        });
    }
    QObject guard;
    QList<QJsonObject> messages;
};

} // namespace

TEST(CtlQuality, RatesEachServerFromBestToWorstPingAndSortsAgain)
{
    // The best ping is taken from the first row; the rest may be out of order.
    setServers({{"a.test", 20}, {"c.test", 100}, {"b.test", 25}, {"n.test", 9999}, {"u.test", -1}});
    QSignalSpy refreshed(CliCtl::instance(), &CliCtl::sigServersListRefreshed);
    CliCtl::instance()->updateConnectionQuality();
    // One rating pass emits one refresh signal.
    EXPECT_EQ(refreshed.count(), 1);

    QStringList order;
    QMap<QString, int> quality;
    for (auto it = shared()->cbegin(); it != shared()->cend(); ++it) {
        order << it->name();
        quality.insert(it->name(), it->connQuality());
    }
    // Best 20, worst 110 (100 + 10): 20 and 25 rate 1, 100 rates 5.
    EXPECT_EQ(quality,
              (QMap<QString, int>{{"a.test", 1}, {"b.test", 1}, {"c.test", 5}, {"n.test", 0}, {"u.test", -1}}));
    // After rating, the list is sorted again, so b.test (25) moves ahead of c.test (100). n.test
    // (9999, rated 0) and u.test (-1, rated -1) end up last.
    EXPECT_EQ(order, (QStringList{"a.test", "b.test", "c.test", "n.test", "u.test"}));

    // Nothing to rate: no signal.
    setServers({});
    CliCtl::instance()->updateConnectionQuality();
    // Rating an empty list emits nothing, so the count stays at 1.
    EXPECT_EQ(refreshed.count(), 1);
}

TEST(CtlPings, ABurstOfPingsGivesOneUpdateAndUnknownServersNone)
{
    setServers({{"a.test", -1}, {"b.test", -1}});
    CliCtl *hub = CliCtl::instance();
    QSignalSpy updated(hub, &CliCtl::sigServersListPingUpdated);

    hub->slotPingCtlReceivedPing("10.0.0.9", 9, 5);
    EXPECT_FALSE(updated.wait(300));

    hub->slotPingCtlReceivedPing("10.0.0.1", 1, 40);
    hub->slotPingCtlReceivedPing("10.0.0.2", 2, 9999);
    // Same address, other port: not that server.
    hub->slotPingCtlReceivedPing("10.0.0.1", 7, 1);
    // Three pings arrive together but give exactly one update. The port-7 ping matches nothing, so
    // a.test keeps 40 rather than 1.
    ASSERT_TRUE(updated.wait(2000));
    EXPECT_FALSE(updated.wait(300));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(shared()->at(0).ping(), 40);
    EXPECT_EQ(shared()->at(1).ping(), 9999);
}

// Each ping that matches a server holds the update back until 100 ms after it: however the
// machine schedules the test, no update comes sooner than that after a matching ping.
TEST(CtlPings, EveryMatchingPingPostponesTheUpdate)
{
    setServers({{"a.test", -1}});
    CliCtl *hub = CliCtl::instance();
    QElapsedTimer clock;
    clock.start();
    QList<qint64> updates;
    QObject guard;
    QObject::connect(hub, &CliCtl::sigServersListPingUpdated, &guard, [&] { updates << clock.elapsed(); });
    QList<qint64> pings;
    // Five pings arrive 40 ms apart, each one sooner than 100 ms after the previous. The wait
    // below lasts until an update comes after the last ping, and then every update is checked
    // against the latest ping before it.
    for (int i = 0; i < 5; i++) {
        pings << clock.elapsed();
        hub->slotPingCtlReceivedPing("10.0.0.1", 1, static_cast<ushort>(10 + i));
        QTest::qWait(40);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !updates.isEmpty() && updates.last() > pings.last(); }, 2000));
    for (qint64 update : qAsConst(updates)) {
        qint64 lastPing = -1;
        for (qint64 ping : qAsConst(pings))
            if (ping < update)
                lastPing = ping;
        EXPECT_GE(update - lastPing, 100) << "an update " << update - lastPing << " ms after a ping";
    }
    // Only the last ping's value remains: 10 + 4 = 14.
    EXPECT_EQ(shared()->at(0).ping(), 14);
}

TEST(CtlConnect, RequestCarriesTheStoredLoginAndTheRoutingChoice)
{
    setServers({{"a.test", 10}});
    CliConnectionCtl *connection = CliConnectionCtl::instance();
    Sent sent(connection->connectHandler());
    QSignalSpy failed(CliCtl::instance(), &CliCtl::sigConnectionFailed);
    QSignalSpy requested(connection, &CliConnectionCtl::connectionRequested);
    const QelServerInfo server = shared()->value(0);

    // No login yet: the attempt fails here, nothing is sent.
    CliCtl::instance()->connectToServer(server);
    // With no login stored, the attempt emits one sigConnectionFailed and sends nothing.
    EXPECT_EQ(failed.count(), 1);
    EXPECT_TRUE(sent.messages.isEmpty());

    // The service's user data is the login.
    connection->slotOnCmdUserData("u1", "p1", "10.9.9.9");
    // NoTable false then true: updateRouteTable is its inverse, so it is true in the first message
    // and false in the second.
    for (const bool noTable : {false, true}) {
        Command::NoTable::m_value = noTable;
        CliCtl::instance()->connectToServer(server);
    }
    // NoTable is static, so it is reset to keep later tests at the default.
    Command::NoTable::m_value = false;
    ASSERT_EQ(sent.messages.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent.messages.at(i).value("params").toObject(), (QJsonObject{{"action", "Connect"},
                                                                               {"address", "10.0.0.1"},
                                                                               {"port", 1},
                                                                               {"user", "u1"},
                                                                               {"password", "p1"},
                                                                               {"updateRouteTable", i == 0}}));
    }
    // Both attempts after login emit connectionRequested, and the failure count stays at 1.
    EXPECT_EQ(requested.count(), 2);
    EXPECT_EQ(failed.count(), 1);
}

TEST(CtlLink, LinkUpSendsItsFourMessagesInOrder)
{
    CliConnectionCtl *connection = CliConnectionCtl::instance();
    QStringList order;
    QObject guard;
    for (QelCmdAbstract *cmd : QList<QelCmdAbstract *>{connection->nodeInfoHandler(), connection->statesHandler(),
                                                       connection->userDataHandler(), connection->trayHandler()})
        QObject::connect(cmd, &QelCmdAbstract::send, &guard, [&order](const QByteArray &a_message) {
            const QJsonObject message = QJsonDocument::fromJson(a_message).object();
            // Each message is recorded as its command name followed by the compact JSON of params,
            // or of result if there is no params.
            order << message.value("command").toString() +
                         QJsonDocument(message.value(message.contains("params") ? "params" : "result").toObject())
                             .toJson(QJsonDocument::Compact);
        });
    // Bringing the link up sends node info, get states, get user data and client info in that
    // order.
    connection->slotOnServiceCtlConnected();
    EXPECT_EQ(order, (QStringList{"node info{\"nocdb_mode_request\":true}", "get states{}", "get user data{}",
                                  "client info{\"action\":\"client_started\"}"}));
}

TEST(CtlServerChange, ServiceChoosesByNameAndAnUnknownNameChangesNothing)
{
    setServers({{"a.test", 10}, {"b.test", 20}});
    QelQmlModelFullServerList *full = QelQmlModelFullServerList::instance();
    CliConnectionCtl *connection = CliConnectionCtl::instance();

    connection->slotOnCmdSystemTrayChangeServer("b.test", "10.0.0.2");
    const int chosen = full->current();
    // The name picks the row; the matching address is given here as well.
    EXPECT_EQ(chosen, full->indexOfName("b.test"));
    connection->slotOnCmdSystemTrayChangeServer("nowhere.test", "10.0.0.99");
    // An unknown name leaves the current index where it was.
    EXPECT_EQ(full->current(), chosen);
}

// A service that keeps answering with an empty list is asked again once per period
// through one pending request, not once per answer.
TEST(CtlEmptyList, AskedAgainAtMostOncePerPeriod)
{
    CliConnectionCtl *ctl = CliConnectionCtl::instance();
    Sent sent(ctl->serversList());
    // Fifty empty answers in a row send nothing at once; the wait below allows up to five periods
    // for the single delayed request.
    for (int i = 0; i < 50; ++i)
        ctl->slotOnCmdServerListEmptyList(QStringLiteral("No servers"));
    EXPECT_EQ(sent.messages.size(), 0) << "asked again at once";
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.messages.size() >= 1; }, 5 * CliConnectionCtl::c_emptyListRetryMs));
    EXPECT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.first(), (QJsonObject{{"command", "get servers list"}}));

    // Ten more answers while a request is pending add nothing. The second request comes only in
    // the next period.
    for (int i = 0; i < 10; ++i)
        ctl->slotOnCmdServerListEmptyList(QStringLiteral("No servers"));
    EXPECT_EQ(sent.messages.size(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent.messages.size() >= 2; }, 5 * CliConnectionCtl::c_emptyListRetryMs));
    // Waiting one more period plus 200 ms with no further empty answer must not produce a third
    // request.
    QTest::qWait(CliConnectionCtl::c_emptyListRetryMs + 200);
    EXPECT_EQ(sent.messages.size(), 2) << "no request without a further empty answer";
}
