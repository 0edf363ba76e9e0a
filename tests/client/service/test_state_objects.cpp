// Connection state objects: indicators, speeds and their texts, the statistics of
// the current connection, and the logging state.
#include <gtest/gtest.h>

#include <limits>

#include <QSignalSpy>
#include <QStateMachine>
#include <QFinalState>
#include <QtTest>

#include "qelindicator.h"
#include "qelserverconnectioninfo.h"
#include "qelspeed.h"
#include "qelstate.h"
#include "qt_log_capture.h"

// Tests the state objects the client keeps for a connection. SpeedToString formats byte rates in
// decimal units, and QelSpeed turns successive counter readings with millisecond timestamps into a
// rate. QelIndicator maps states and types to and from text, and QelServerConnectionInfo stores
// counters and start time and reports them through signals with speeds attached. QelState logs its
// entry at info or warning level. Timestamps are passed explicitly, so each expected speed follows
// directly from the inputs.
TEST(StateSpeedText, DecimalUnitsWithOneDecimalBelowTen)
{
    // Units step by 1000. 9949 is 9.949 kB, shown as 9.9; 9999 is 9.999 kB, which keeps one
    // decimal because that choice is made before rounding to 10.0; 999999 stays in kB as 1000.
    const struct {
        quint64 in;
        const char *out;
    } cases[] = {
        {0, "0 B/s"},
        {1, "1 B/s"},
        {999, "999 B/s"},
        {1000, "1.0 kB/s"},
        {9949, "9.9 kB/s"},
        {9999, "10.0 kB/s"}, // the decimal is chosen before rounding
        {10000, "10 kB/s"},
        {999999, "1000 kB/s"},
        {1000000, "1.0 MB/s"},
        {1500000, "1.5 MB/s"},
        {999999999, "1000 MB/s"},
        {2500000000ULL, "2.5 GB/s"},
        {123000000000ULL, "123 GB/s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeedToString(c.in), QString::fromLatin1(c.out)) << "bytes per second " << c.in;
}

TEST(StateSpeed, ReadingsGiveBytesPerSecondAfterMoreThan100Ms)
{
    QelSpeed s;
    s.setTraffic(5000, 10000);
    EXPECT_EQ(s.speed(), 0u) << "the first reading has nothing to compare with";
    EXPECT_EQ(s.traffic(), 5000u);

    s.setTraffic(7000, 11000);
    // 2000 bytes over 1000 ms gives 2000 B/s.
    EXPECT_EQ(s.speed(), 2000u);

    s.setTraffic(9000, 11100); // exactly 100 ms: too close
    EXPECT_EQ(s.speed(), 2000u);
    EXPECT_EQ(s.traffic(), 9000u) << "a close reading still becomes the reference";

    // 500 bytes in 250 ms is again 2000 B/s; measured from the reading at 11000 ms it would be
    // 2500 bytes in 350 ms, about 7142.
    s.setTraffic(9500, 11350); // 250 ms after the close reading, not after the one before
    EXPECT_EQ(s.speed(), 2000u);

    // Zero elapsed time keeps the last speed instead of dividing by zero.
    s.setTraffic(9500, 11350); // same instant
    EXPECT_EQ(s.speed(), 2000u);

    s.setTraffic(9600, 11451); // 101 ms, 100 bytes -> 990.09... truncated
    EXPECT_EQ(s.speed(), 990u);
    EXPECT_EQ(s.asString(), QStringLiteral("990 B/s"));
}

TEST(StateSpeed, CounterGoingDownGivesZeroAndResetStartsOver)
{
    QelSpeed s;
    s.setTraffic(100000, 1000);
    s.setTraffic(300000, 2000);
    // 200000 bytes over 1000 ms.
    ASSERT_EQ(s.speed(), 200000u);

    s.setTraffic(10, 3000);
    EXPECT_EQ(s.speed(), 0u) << "a restarted counter must not wrap into a huge speed";

    s.setTraffic(2010, 4000);
    // 2000 bytes over 1000 ms, measured from the reading that went down.
    ASSERT_EQ(s.speed(), 2000u);
    s.reset();
    EXPECT_EQ(s.speed(), 0u);
    EXPECT_EQ(s.traffic(), 2010u) << "reset keeps the last counter";
    s.setTraffic(50000, 5000);
    EXPECT_EQ(s.speed(), 0u) << "the first reading after a reset gives no speed";
    s.setTraffic(51000, 6000);
    EXPECT_EQ(s.speed(), 1000u);

    // A leap no real link makes (a negative count read as unsigned) saturates.
    s.setTraffic(std::numeric_limits<quint64>::max(), 6101);
    EXPECT_EQ(s.speed(), std::numeric_limits<quint64>::max());
}

TEST(StateSpeed, ClockIsWallClockMilliseconds)
{
    const quint64 before = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    // Bracketing the call between two wall-clock reads shows it uses the same clock.
    const quint64 now = QelSpeed::currentMillisecond();
    const quint64 after = static_cast<quint64>(QDateTime::currentMSecsSinceEpoch());
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

TEST(StateIndicator, TextsOfStatesAndTypes)
{
    const struct {
        const char *text;
        QelIndicator::State state;
    } cases[] = {
        {"false", QelIndicator::False},
        {"false_to_true", QelIndicator::FalseToTrue},
        {"true", QelIndicator::True},
        {"true_to_false", QelIndicator::TrueToFalse},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(QelIndicator::fromString(QString::fromLatin1(c.text)), c.state) << c.text;
        EXPECT_EQ(QelIndicator::toString(c.state), QString::fromLatin1(c.text));
    }
    // Parsing is exact and case-sensitive; any other text gives False.
    for (const char *other : {"TRUE", "", "True", " true", "Connect"})
        EXPECT_EQ(QelIndicator::fromString(QString::fromLatin1(other)), QelIndicator::False) << '"' << other << '"';

    QelIndicator ind;
    const struct {
        QelIndicator::Type type;
        const char *text;
    } types[] = {
        {QelIndicator::Session, "session"},
        {QelIndicator::Stream, "stream"},
        {QelIndicator::Tunnel, "tunnel"},
    };
    for (const auto &t : types) {
        ind.setType(t.type);
        EXPECT_EQ(ind.getStringType(), QString::fromLatin1(t.text));
    }
    ind.setState(QelIndicator::TrueToFalse);
    EXPECT_EQ(ind.getStringState(), QStringLiteral("true_to_false"));
}

TEST(StateConnectionInfo, StatisticCarriesCountersAndSpeeds)
{
    QelServerConnectionInfo info;
    QSignalSpy spy(&info, &QelServerConnectionInfo::statisticSet);

    // Arguments are bytes received, bytes sent, packets received, packets sent, then two speeds
    // and their texts.
    info.setStatistic(100, 200, 3, 4);
    ASSERT_EQ(spy.count(), 1);
    const QList<QVariant> args = spy.takeFirst();
    EXPECT_EQ(args.at(0).toULongLong(), 100u); // received
    EXPECT_EQ(args.at(1).toULongLong(), 200u); // sent
    EXPECT_EQ(args.at(2).toULongLong(), 3u);
    EXPECT_EQ(args.at(3).toULongLong(), 4u);
    EXPECT_EQ(args.at(4).toULongLong(), 0u) << "first reading has no speed";
    EXPECT_EQ(args.at(5).toULongLong(), 0u);
    EXPECT_EQ(args.at(6).toString(), QStringLiteral("0 B/s"));
    EXPECT_EQ(args.at(7).toString(), QStringLiteral("0 B/s"));
    EXPECT_EQ(info.bytesReceived(), 100u);
    EXPECT_EQ(info.bytesSent(), 200u);
    EXPECT_EQ(info.packetsReceived(), 3u);
    EXPECT_EQ(info.packetsSent(), 4u);
}

TEST(StateConnectionInfo, StartTimeSignalsOnlyOnChange)
{
    QelServerConnectionInfo info;
    QSignalSpy spy(&info, &QelServerConnectionInfo::startTimeChanged);
    const QDateTime t(QDate(2024, 12, 31), QTime(7, 5, 9));

    info.setStartTime(t);
    // The same value again must not emit.
    info.setStartTime(t);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toDateTime(), t);
    EXPECT_EQ(info.startTime(), t);

    info.setStartTime(QDateTime()); // an unparsable start time still arrives as a change
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(info.startTime().isNull());
}

TEST(StateConnectionInfo, ClearingEmitsTwiceEndingWithZeroSpeeds)
{
    QelServerConnectionInfo info;
    info.setStartTime(QDateTime::currentDateTime());
    info.setStatistic(1000, 2000, 10, 20);

    QSignalSpy timeSpy(&info, &QelServerConnectionInfo::startTimeChanged);
    QSignalSpy statSpy(&info, &QelServerConnectionInfo::statisticSet);
    // Expected to emit one start-time change to null and two statistic updates, the last one all
    // zeros.
    info.clearStatisticAndStartTime();

    ASSERT_EQ(timeSpy.count(), 1);
    EXPECT_TRUE(timeSpy.at(0).at(0).toDateTime().isNull());
    ASSERT_EQ(statSpy.count(), 2);
    const QList<QVariant> last = statSpy.at(1);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(last.at(i).toULongLong(), 0u) << "argument " << i;
    EXPECT_EQ(last.at(6).toString(), QStringLiteral("0 B/s"));
    EXPECT_EQ(last.at(7).toString(), QStringLiteral("0 B/s"));

    // Cleared again: the start time is already null, so only the statistics repeat.
    info.clearStatisticAndStartTime();
    EXPECT_EQ(timeSpy.count(), 1);
    EXPECT_EQ(statSpy.count(), 4);

    // The first reading after a clear gives no speed, whatever the counters did.
    info.setStatistic(500000, 500000, 1, 1);
    // Without the reset, the jump from 0 to 500000 would read as a large speed.
    EXPECT_EQ(info.uploadSpeed(), 0u);
    EXPECT_EQ(info.downloadSpeed(), 0u);
}

TEST(StateConnectionInfo, KeepsServerRecord)
{
    QelServerConnectionInfo info;
    // A default record is invalid until one is set.
    EXPECT_FALSE(info.serverInfo().isValid());
    QelServerInfo server;
    server.setAddress(QStringLiteral("10.1.2.3"));
    server.setName(QStringLiteral("a.example"));
    server.setPort(8080);
    info.setServerInfo(server);
    EXPECT_EQ(info.serverInfo().name(), QStringLiteral("a.example"));
    EXPECT_EQ(info.serverInfo().port(), 8080);
}

TEST(StateLoggingState, EntryIsLoggedAtChosenLevel)
{
    QStateMachine machine;
    // The third argument selects warning-level rather than info-level entry logging.
    auto *quiet = new QelState(QStringLiteral("quiet"), nullptr, false);
    auto *loud = new QelState(QStringLiteral("loud"), nullptr, true);
    machine.addState(quiet);
    machine.addState(loud);
    // The transition fires as soon as quiet is entered, so the machine passes through both states.
    quiet->addTransition(quiet, &QState::entered, loud);
    machine.setInitialState(quiet);

    QtLogCapture log;
    QSignalSpy loudEntered(loud, &QState::entered);
    machine.start();
    // The machine may enter loud during start or later in the event loop, so both are checked.
    const bool reached = loudEntered.count() > 0 || loudEntered.wait(2000);

    ASSERT_TRUE(reached);
    const int q = log.lines.indexOf(QStringLiteral("Entered in state quiet"));
    const int l = log.lines.indexOf(QStringLiteral("Entered in state loud"));
    ASSERT_GE(q, 0) << log.all().toStdString();
    ASSERT_GT(l, q);
    // Checked by index, so each level is tied to its own state's line.
    EXPECT_EQ(log.types.at(q), QtInfoMsg);
    EXPECT_EQ(log.types.at(l), QtWarningMsg);
}
