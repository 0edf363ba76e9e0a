// Ping control inside one process: the stored results, one request per address, the
// answer or the time-out that ends it, and the queue's end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include "cliconnectionctl.h"
#include "pingctl.h"
#include "qelcmdpingserver.h"
#include "qeldatalocal.h"
#include "qt_log_capture.h"

namespace {

// The "ping server" requests sent so far, as "host:port".
struct SentPings {
    SentPings()
    {
        QObject::connect(
            Controler::CliConnectionCtl::instance()->pingCmd(), &QelCmdAbstract::send, &guard,
            [this](const QByteArray &a_message) {
                const QJsonObject params = QJsonDocument::fromJson(a_message).object().value("params").toObject();
                hosts << params.value("host").toString() + ":" + QString::number(params.value("port").toInt());
            });
    }
    QObject guard;
    QStringList hosts;
};

void answer(const QString &a_host, quint16 a_port, quint16 a_ping)
{
    emit Controler::CliConnectionCtl::instance()->pingCmd()->sigPingReceived(a_host, a_port, a_ping);
}

} // namespace

TEST(PingStore, ReadsWhatItCanAndWritesInMapOrder)
{
    const QMap<PingStorage::Key, int> loaded = PingStorage::fromText(
        QStringLiteral("10.0.0.2:80=x,10.0.0.1:443=35,,bad,:1=2,10.0.0.1:443=36,fe80::1:22=7,nocolon=3,::1:9=4"));
    // A later entry wins; an IPv6 address loads whole.
    const QMap<PingStorage::Key, int> expected{
        {{"10.0.0.1", 443}, 36}, {{"10.0.0.2", 80}, 0}, {{"fe80::1", 22}, 7}, {{"::1", 9}, 4}};
    EXPECT_EQ(loaded, expected);
    const QString text = QStringLiteral("10.0.0.1:443=36,10.0.0.2:80=0,::1:9=4,fe80::1:22=7");
    EXPECT_EQ(PingStorage::toText(expected), text);
    EXPECT_EQ(PingStorage::fromText(text), expected) << "the written form reads back whole";
    const QMap<PingStorage::Key, int> percent{{{"h%2.%1", 5}, 6}};
    EXPECT_EQ(PingStorage::toText(percent), QStringLiteral("h%2.%1:5=6")) << "an address is written as it stands";
    EXPECT_EQ(PingStorage::toText({}), QString());
    EXPECT_TRUE(PingStorage::fromText(QString()).isEmpty());
}

TEST(PingStore, SavesAfterTheDelayOrWhenFlushed)
{
    // The first use of the ping control here: it starts from an empty store.
    QelDataLocal::removeSetting("PingStorage");
    PingStorage &store = PingCtl::instance()->storage();
    store.set({"10.1.1.1", 1}, 11);
    EXPECT_EQ(store.get({"10.1.1.1", 1}), 11);
    EXPECT_EQ(store.get({"10.1.1.1", 2}), 0);
    EXPECT_FALSE(QelDataLocal::getSetting("PingStorage").isValid());
    store.flush();
    EXPECT_EQ(QelDataLocal::getSetting("PingStorage").toString(), QStringLiteral("10.1.1.1:1=11"));

    // An address that would break the stored text is logged and never stored.
    QtLogCapture log;
    store.set({"10.2.2.2,evil:1=2", 3}, 12);
    store.set({"a=b", 3}, 13);
    EXPECT_EQ(store.get({"a=b", 3}), 0);
    store.flush();
    EXPECT_EQ(QelDataLocal::getSetting("PingStorage").toString(), QStringLiteral("10.1.1.1:1=11"));
    EXPECT_EQ(log.count(QStringLiteral("PingStorage: not stored")), 2);
    EXPECT_TRUE(log.has(QtWarningMsg, QStringLiteral("PingStorage: not stored")));
}

// The save waits for a quiet spell: 5000 ms after the last change, not the first.
TEST(PingStore, SavesFiveSecondsAfterTheLastChange)
{
    PingStorage &store = PingCtl::instance()->storage();
    store.flush();
    QelDataLocal::removeSetting("PingStorage");
    store.set({"10.2.2.2", 2}, 22);
    QTest::qWait(2000);
    store.set({"10.2.2.2", 2}, 23);
    QTest::qWait(3500);
    EXPECT_FALSE(QelDataLocal::getSetting("PingStorage").isValid()) << "saved before the last change settled";
    EXPECT_TRUE(QTest::qWaitFor([] { return QelDataLocal::getSetting("PingStorage").isValid(); }, 3000));
    EXPECT_TRUE(QelDataLocal::getSetting("PingStorage").toString().contains("10.2.2.2:2=23"));
    store.flush();
}

TEST(PingRequests, OnePerAddressEndedByItsAnswer)
{
    PingCtl *ping = PingCtl::instance();
    SentPings sent;
    QSignalSpy received(ping, &PingCtl::sigReceivedPing);
    QSignalSpy empty(ping, &PingCtl::sigQueueIsEmpty);

    ping->slotRequestPing("10.0.0.1", 443);
    ping->slotRequestPing("10.0.0.1", 80);
    ping->slotRequestPing("10.0.0.2", 8080);
    EXPECT_EQ(sent.hosts, (QStringList{"10.0.0.1:443", "10.0.0.2:8080"}));
    EXPECT_EQ(ping->pendingCount(), 2);

    // Answers come from the event loop; one for an address nobody asked about is dropped.
    answer("10.9.9.9", 1, 5);
    answer("10.0.0.1", 443, 35);
    ASSERT_TRUE(received.wait(2000));
    EXPECT_EQ(received.takeFirst(),
              (QList<QVariant>{"10.0.0.1", QVariant::fromValue<quint16>(443), QVariant::fromValue<quint16>(35)}));
    EXPECT_EQ(empty.count(), 0);
    answer("10.0.0.2", 8080, 17);
    ASSERT_TRUE(empty.wait(2000));
    EXPECT_EQ(received.size(), 1);
    EXPECT_EQ(empty.count(), 1);
    EXPECT_TRUE(ping->isIdle());
    EXPECT_EQ(ping->storage().get({"10.0.0.1", 443}), 35);
    EXPECT_EQ(ping->storage().get({"10.0.0.2", 8080}), 17);
}

TEST(PingRequests, TimeOutReportsNoAnswerAndALateAnswerIsIgnored)
{
    PingCtl *ping = PingCtl::instance();
    QSignalSpy received(ping, &PingCtl::sigReceivedPing);
    QSignalSpy empty(ping, &PingCtl::sigQueueIsEmpty);

    // A simulated answer replaces the pending request at once; the replaced request must
    // not time out later with a 9999 of its own.
    ping->slotRequestPing("10.0.0.3", 3);
    ping->slotRequestPing("10.0.0.4", 4);
    ping->slotSimulatePingRequest("10.0.0.3", 3, 0);
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.at(0).at(2).value<quint16>(), 9999);

    ASSERT_TRUE(empty.wait(TimeoutCtl::c_timeoutMs + 3000));
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(received.at(1),
              (QList<QVariant>{"10.0.0.4", QVariant::fromValue<quint16>(4), QVariant::fromValue<quint16>(9999)}));
    EXPECT_EQ(empty.count(), 1);

    answer("10.0.0.4", 4, 20);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 2);
    // Neither a time-out nor a late answer is stored.
    EXPECT_EQ(ping->storage().get({"10.0.0.4", 4}), 0);
}

// The time-outs of requests share one timer: each still comes 4000 ms after its own
// request, in the order of the requests, and an answered request never times out.
TEST(PingRequests, TimeOutsComeInRequestOrderAndSkipAnsweredRequests)
{
    PingCtl *ping = PingCtl::instance();
    ASSERT_TRUE(ping->isIdle());
    QSignalSpy received(ping, &PingCtl::sigReceivedPing);
    QSignalSpy empty(ping, &PingCtl::sigQueueIsEmpty);
    QElapsedTimer sinceFirst;
    QList<qint64> at;
    QObject guard;
    QObject::connect(ping, &PingCtl::sigReceivedPing, &guard, [&](const QString &, quint16, quint16 a_ping) {
        if (a_ping == 9999)
            at << sinceFirst.elapsed();
    });
    sinceFirst.start();

    ping->slotRequestPing("10.0.1.1", 1);
    ping->slotRequestPing("10.0.1.2", 2);
    QTest::qWait(300);
    ping->slotRequestPing("10.0.1.3", 3);
    ping->slotRequestPing("10.0.1.4", 4);
    answer("10.0.1.2", 2, 12);
    answer("10.0.1.4", 4, 14);

    ASSERT_TRUE(empty.wait(TimeoutCtl::c_timeoutMs + 3000));
    QCoreApplication::processEvents();
    QStringList results;
    for (const QList<QVariant> &signal : received)
        results << signal.at(0).toString() + "=" + signal.at(2).toString();
    EXPECT_EQ(results, (QStringList{"10.0.1.2=12", "10.0.1.4=14", "10.0.1.1=9999", "10.0.1.3=9999"}));
    ASSERT_EQ(at.size(), 2);
    EXPECT_GE(at[0], TimeoutCtl::c_timeoutMs) << "a time-out came early";
    EXPECT_GE(at[1], TimeoutCtl::c_timeoutMs + 300) << "the later request timed out with the first";
    EXPECT_EQ(empty.count(), 1);
    EXPECT_EQ(ping->storage().get({"10.0.1.4", 4}), 14);
}
