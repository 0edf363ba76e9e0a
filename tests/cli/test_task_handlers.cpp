// The task handlers inside one process: their by-name wiring, the server table, the
// connect and disconnect decisions, the ping-mode guard and the statistics texts.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <iterator>
#include <random>

#include "clictl.h"
#include "commandbase.h"
#include "commandmanager.h"
#include "pingctl.h"
#include "qelqmlmodelfullserverlist.h"
#include "qelqmlservermanager.h"
#include "qelsortedserverlist.h"
#include "taskhandlerconnect.h"
#include "taskhandlerdisconnect.h"
#include "taskhandlerserverlist.h"
#include "taskhandlerstats.h"
#include "terminalctl.h"

namespace {

// Every test server shares the same first argument and differs only by name, address and port.
QelServerInfo server(const QString &a_name, const QString &a_address, quint16 a_port)
{
    return QelServerInfo(QStringLiteral("AA"), a_name, a_address, a_port);
}

// Imports a_servers as the service's list, then gives them the pings in place.
void setServers(const QelServerInfoList &a_servers, const QList<int> &a_pings = {})
{
    QelQmlServerManager::instance()->importServers(&a_servers);
    QelSortedServerList *list = QelQmlModelFullServerList::instance()->bridge()->serverList();
    // Pings are paired with rows in the order the sorted list iterates, which can differ from the
    // order of a_servers. The loop stops at whichever runs out first, so an empty a_pings leaves
    // every ping as imported.
    int i = 0;
    for (auto it = list->begin(); it != list->end() && i < a_pings.size(); ++it, ++i)
        it->setPing(a_pings.at(i));
}

QStringList captured(const std::function<void()> &a_run)
{
    // Uses googletest's stdout capture. A final newline leaves an empty last piece after the
    // split, and that piece is dropped: "a\nb\n" gives {"a", "b"}, and no output at all gives an
    // empty list.
    testing::internal::CaptureStdout();
    a_run();
    QStringList lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString row(const QString &a_text)
{
    // Builds a 64-character line from a bar, 62 spaces and a bar, then writes the text over it
    // from column 2. For example, "03 | c.test" becomes "| 03 | c.test", padded to the closing
    // bar. A text longer than 62 characters overwrites the closing bar, so such a row has none.
    QString line = QStringLiteral("|") + QString(62, QLatin1Char(' ')) + QStringLiteral("|");
    return line.replace(2, a_text.size(), a_text);
}

// The frame is 64 characters wide, the same width as a row.
const QString c_frame = QStringLiteral("|--------------------------------------------------------------|");

} // namespace

// attachCommand returns how many connections it made by name, pairing each signal of the source
// with the handler's slot of the same signature. The table gives the expected count for the option
// and for the hub separately.
TEST(TaskAttach, EverySigOfASourceReachesTheSlotOfTheSameSignature)
{
    Command::Manager *options = Command::Manager::instance();
    Controler::CliCtl *hub = Controler::CliCtl::instance();
    struct Case {
        const char *name;
        TaskHandler::Base *handler;
        Command::Base *option;
        int fromOption;
        int fromHub;
    } cases[] = {
        {"ServerList", new TaskHandler::ServerList(), options->serverList(), 1, 3},
        // Two from the hub: the statistics and the start time; the slot's types match the signal's.
        {"Stats", new TaskHandler::Stats(), options->stats(), 1, 2},
        {"Connect", new TaskHandler::Connect(), options->connect(), 1, 3},
        {"Disconnect", new TaskHandler::Disconnect(), options->disconnect(), 1, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.handler->attachCommand(c.option), c.fromOption) << c.name;
        EXPECT_EQ(c.handler->attachCommand(hub), c.fromHub) << c.name;
        // Each handler is attached to its option first, then to the hub, and is deleted before the
        // next case.
        delete c.handler;
    }
}

TEST(TaskNames, ConnectionStatesHaveTheirNamesAndOthersAreUnknown)
{
    const QStringList names{"ConnectingToService", "ServersListLoading", "Disconnected",
                            "Connecting",          "Connected",          "Reconnecting",
                            "Disconnecting",       "ServerChanging",     "NoCDBConnecting"};
    // Each name is indexed by the enum value 0 to 8. Any value outside that range is printed as
    // "Unknown [n]", with the number.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(TaskHandler::connStateName(static_cast<ConnectionState>(i)), names.at(i));
    EXPECT_EQ(TaskHandler::connStateName(static_cast<ConnectionState>(12)), QStringLiteral("Unknown [12]"));
}

TEST(TaskServerTable, RowsFollowThePingWhileIdsKeepTheListPosition)
{
    const QString longName = QStringLiteral("n") + QString(60, QLatin1Char('x')) + QStringLiteral(".test");
    // Ids are the list positions 01 to 04, while rows are sorted by ping: 5, 40, 9999, and then
    // the unmeasured -1 last, after 9999.
    setServers({server("a.test", "10.0.0.1", 1), server("b.test", "10.0.0.2", 2), server("c.test", "10.0.0.3", 3),
                server(longName, "10.0.0.4", 4)},
               {40, 9999, 5, -1});

    const QStringList ping = captured([] { EXPECT_TRUE(TaskHandler::ServerListData::printServerList(true)); });
    // The long name pushes this row past 64 characters, so it has no closing bar and is written
    // out in full instead of through row().
    const QString longRow = QStringLiteral("| 04 |   -1 | ") + longName;
    EXPECT_EQ(ping, (QStringList{c_frame, row("id | ping | server name"), c_frame, row("03 |    5 | c.test"),
                                 row("01 |   40 | a.test"), row("02 | 9999 | b.test"), longRow, c_frame}));
    EXPECT_GT(longRow.size(), 64);

    // Without ping mode, the ping column is dropped from both the header and the rows.
    const QStringList plain = captured([] { TaskHandler::ServerListData::printServerList(false); });
    EXPECT_EQ(plain.at(1), row("id | server name"));
    EXPECT_EQ(plain.at(3), row("03 | c.test"));

    // The same name twice: both rows take the later position.
    setServers({server("d.test", "10.0.0.5", 5), server("d.test", "10.0.0.6", 6)});
    const QStringList twice = captured([] { TaskHandler::ServerListData::printServerList(false); });
    EXPECT_EQ(twice.mid(3, 2), (QStringList{row("02 | d.test"), row("02 | d.test")}));

    setServers({});
    // An empty list prints only the frames and the header, and printServerList returns false.
    EXPECT_EQ(captured([] { EXPECT_FALSE(TaskHandler::ServerListData::printServerList(false)); }),
              (QStringList{c_frame, row("id | server name"), c_frame, c_frame}));
}

// Whatever the pings set in place (unmeasured, equal, beyond the unmeasured key), the
// table lists the rows as a sorted list fed the shared list's servers one by one would.
TEST(TaskServerTable, RowsComeInTheOrderOfASortedListFedTheServersInTurn)
{
    // The choices include unmeasured pings, equal pings and values above 9999. The fixed seed
    // makes every run use the same pings.
    const int pingChoices[] = {-1, 0, 3, 7, 7, 20, 9999, 10000, 12000};
    std::mt19937 random(14);
    QelServerInfoList servers;
    QList<int> pings;
    for (int i = 0; i < 300; ++i) {
        servers << server(QString::asprintf("s%03d.test", i), QString::asprintf("10.0.%d.%d", i / 256, i % 256), 1);
        pings << pingChoices[random() % std::size(pingChoices)];
    }
    setServers(servers, pings);

    // The expected order comes from appending the shared list's servers, one by one, into a fresh
    // sorted list. It is not taken from the order left behind by setting the pings in place.
    QelSortedServerList expected;
    for (const QelServerInfo &s : *QelQmlModelFullServerList::instance()->bridge()->serverList())
        expected.append(s);
    QStringList names;
    for (const QelServerInfo &s : expected)
        names << s.name();

    const QStringList table = captured([] { TaskHandler::ServerListData::printServerList(true); });
    // Four lines are not server rows: the top frame, the header, the middle frame and the bottom
    // frame.
    ASSERT_EQ(table.size(), servers.size() + 4);
    QStringList printed;
    for (int i = 3; i < table.size() - 1; ++i)
        printed << table.at(i).section(QStringLiteral(" | "), 2).chopped(1).trimmed();
    EXPECT_EQ(printed.join(' ').toStdString(), names.join(' ').toStdString());
}

// Names come from the service: their control characters must not reach the terminal as
// escape sequences (screen clear, colours, window title), in the table or the connect line.
TEST(TaskServerTable, ControlCharactersOfNamesArePrintedAsHex)
{
    // The name mixes ESC, BEL, DEL and the C1 character 0x9B with a printable é. Only the control
    // characters may turn into \xHH.
    const QString hostile = QStringLiteral("e\x1b[2Jv\x07il\x7f") + QChar(0x9b) + QStringLiteral("\u00e9.test");
    setServers({server(hostile, "10.0.0.1", 1), server("a\tb\r\n.test", "10.0.0.2", 2)}, {5, 6});
    const QStringList table = captured([] { TaskHandler::ServerListData::printServerList(true); });
    // Six lines mean the \r\n inside the second name did not split its row.
    ASSERT_EQ(table.size(), 6) << table.join('\n').toStdString();
    EXPECT_EQ(table.at(3), row("01 |    5 | e\\x1B[2Jv\\x07il\\x7F\\x9B\u00e9.test"));
    EXPECT_EQ(table.at(4), row("02 |    6 | a\\x09b\\x0D\\x0A.test"));

    TaskHandler::Connect task;
    // The connect task prints the name with the same escaping as the table.
    EXPECT_EQ(captured([&] { task.slotActivate(1); }),
              QStringList{"Task::Connect: Connecting to server: e\\x1B[2Jv\\x07il\\x7F\\x9B\u00e9.test..."});
}

TEST(TerminalText, ControlCharactersBecomeHexAndOnlyLineFeedsMayStay)
{
    const struct {
        QString text;
        bool keepLineFeeds;
        QString printed;
    } cases[] = {
        {QStringLiteral("plain \u00e9 text"), false, QStringLiteral("plain \u00e9 text")},
        {QString(QChar(0)) + QStringLiteral("\x1f\x20\x7e"), false, QStringLiteral("\\x00\\x1F ~")},
        {QString(QChar(0x80)) + QChar(0x9f) + QChar(0xa0), false, QStringLiteral("\\x80\\x9F") + QChar(0xa0)},
        {QStringLiteral("line\nnext\r\x1b"), true, QStringLiteral("line\nnext\\x0D\\x1B")},
        {QStringLiteral("line\nnext"), false, QStringLiteral("line\\x0Anext")},
    };
    // In the cases, C0 controls, DEL and C1 controls (0x80 to 0x9F) become uppercase \xHH. The
    // space, ~ and 0xA0 stay as they are. keepLineFeeds keeps only \n, so \r is still escaped.
    for (const auto &c : cases)
        EXPECT_EQ(TerminalCtl::escapeControls(c.text, c.keepLineFeeds), c.printed) << c.printed.toStdString();
}

TEST(TaskServerList, PingModeNeverWaitsForAQueueThatIsAlreadyEmpty)
{
    ASSERT_TRUE(PingCtl::instance()->isIdle());
    TaskHandler::ServerList handler;
    QSignalSpy finished(&handler, &TaskHandler::Base::sigFinished);

    // Nothing pending at activation: the table at once.
    setServers({server("a.test", "10.0.0.1", 1)}, {12});
    // The ping control is idle and a row exists, so activation prints the table and finishes at
    // once. Index 3 is the first row, after the frame, header and frame.
    QStringList lines = captured([&] { handler.slotActivate(true); });
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(lines.last(), QStringLiteral("Task::ServerList: Success!"));
    EXPECT_EQ(lines.at(3), row("01 |   12 | a.test"));

    // An empty list sends no ping, so no queue end comes either: the guard ends the wait.
    TaskHandler::ServerList empty;
    QSignalSpy emptyFinished(&empty, &TaskHandler::Base::sigFinished);
    setServers({});
    // Capture stays open across the wait because the abort line is printed later, from the event
    // loop.
    testing::internal::CaptureStdout();
    empty.slotActivate(true);
    EXPECT_FALSE(empty.isFinished());
    // The wait is bounded by the guard's own delay plus a 3000 ms margin.
    const bool ended = emptyFinished.wait(TaskHandler::ServerList::c_pingGuardMs + 3000);
    lines = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n');
    ASSERT_TRUE(ended);
    EXPECT_TRUE(lines.contains("Task::ServerList: Service is not responding! Abort."));
    EXPECT_TRUE(empty.isFinished());
}

TEST(TaskConnect, DecidesFromTheLastStateAndTheListPosition)
{
    setServers({server("a.test", "10.0.0.1", 1), server("b.test", "10.0.0.2", 2)});
    Controler::CliCtl *hub = Controler::CliCtl::instance();
    QSignalSpy requested(hub, &Controler::CliCtl::sigConnectionRequested);

    {
        TaskHandler::Connect task;
        QSignalSpy finished(&task, &TaskHandler::Base::sigFinished);
        const QStringList lines = captured([&] {
            // Connected arrives before activation, so the task refuses, finishes, and sends no
            // connection request.
            task.slotServerConnectionStateChanged(Connected);
            task.slotActivate(1);
        });
        EXPECT_EQ(lines, (QStringList{"Connection state updated: Connected",
                                      "Task::Connect: Already connected to a server. Use --disconnect first and "
                                      "then try again"}));
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(requested.count(), 0);
    }
    {
        TaskHandler::Connect task;
        // Argument 2 is the second list position, b.test.
        const QStringList lines = captured([&] { task.slotActivate(2); });
        EXPECT_EQ(lines, QStringList{"Task::Connect: Connecting to server: b.test..."});
        EXPECT_EQ(requested.count(), 1);
        // The row found by address may be the location row that stands for the server.
        EXPECT_EQ(QelQmlModelFullServerList::instance()->currentServer().address(), QStringLiteral("10.0.0.2"));
        EXPECT_FALSE(task.isFinished());
        // Connected while running: success.
        EXPECT_EQ(captured([&] { task.slotServerConnectionStateChanged(Connected); }),
                  (QStringList{"Connection state updated: Connected", "Task::Connect: Success!"}));
        EXPECT_TRUE(task.isFinished());
    }
    {
        // A number the list never holds: retried, and ended by the time-out with its line.
        const int savedTimeout = Command::s_timeout;
        // s_timeout is shared across tests. It is restored before the ASSERT below, so a failed
        // wait does not leave 300 ms in place for later tests.
        Command::s_timeout = 300;
        TaskHandler::Connect task;
        QSignalSpy finished(&task, &TaskHandler::Base::sigFinished);
        testing::internal::CaptureStdout();
        // There is no position 3 in a two-server list.
        task.slotActivate(3);
        EXPECT_FALSE(task.isFinished());
        const bool ended = finished.wait(5000);
        const std::string out = testing::internal::GetCapturedStdout();
        Command::s_timeout = savedTimeout;
        ASSERT_TRUE(ended);
        EXPECT_EQ(out, "Task::Connect: Unable to finish task in time\n");
        EXPECT_TRUE(task.isFinished());
        EXPECT_EQ(requested.count(), 1);

        // The list comes to hold that number after the failure was reported: the retry
        // still due must not ask for a connection any more.
        setServers({server("a.test", "10.0.0.1", 1), server("b.test", "10.0.0.2", 2), server("c.test", "10.0.0.3", 3)});
        // Waits one retry period plus 500 ms, in case a request still arrives late.
        EXPECT_FALSE(requested.wait(TaskHandler::Connect::c_wrongIdRetryMs + 500));
        EXPECT_EQ(requested.count(), 1);
        EXPECT_TRUE(task.isFinished());
    }
}

TEST(TaskConnect, ErrorAndFailureLinesAppearInEveryRun)
{
    TaskHandler::Connect idle;
    QSignalSpy finished(&idle, &TaskHandler::Base::sigFinished);
    // Error and failure lines are printed even when the task is not running. The change to
    // ServersListLoading adds no line.
    EXPECT_EQ(captured([&] {
                  idle.slotConnectionError();
                  idle.slotConnectionFailed();
                  idle.slotServerConnectionStateChanged(ServersListLoading);
              }),
              (QStringList{"Task::Connect: Connection error signal caught! Abort.",
                           "Task::Connect: Connection failed signal caught! Abort."}));
    // Not running, so nothing to finish.
    EXPECT_EQ(finished.count(), 0);
}

TEST(TaskDisconnect, NothingToEndOrEndedWhenDisconnected)
{
    Controler::CliCtl *hub = Controler::CliCtl::instance();
    QSignalSpy asked(hub, &Controler::CliCtl::sigDisconnectionRequested);
    {
        TaskHandler::Disconnect task;
        QSignalSpy finished(&task, &TaskHandler::Base::sigFinished);
        // The last state seen is Disconnected, so activation aborts without asking the hub for
        // anything.
        task.slotServerConnectionStateChanged(Disconnected);
        EXPECT_EQ(captured([&] { task.slotActivate(); }), QStringList{"Task::Disconnect: No connection found! Abort."});
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(asked.count(), 0);
    }
    {
        TaskHandler::Disconnect task;
        QSignalSpy finished(&task, &TaskHandler::Base::sigFinished);
        // With Connected as the last state, activation sends the request, and the task finishes
        // only once Disconnected arrives.
        task.slotServerConnectionStateChanged(Connected);
        task.slotActivate();
        EXPECT_EQ(asked.count(), 1);
        EXPECT_FALSE(task.isFinished());
        EXPECT_EQ(captured([&] { task.slotServerConnectionStateChanged(Disconnected); }),
                  QStringList{"Task::Disconnect: Success!"});
        EXPECT_EQ(finished.count(), 1);
    }
}

TEST(TaskStatsText, TrafficCountsInDecimalUnitsCutNotRounded)
{
    // Each unit is 1000 times the one before, and the value is divided and truncated: 1999 gives
    // "1 Kb" and 999999 gives "999 Kb". Gb is the largest unit, so the highest quint64 stays as
    // 18446744073 Gb.
    const QList<QPair<quint64, QString>> cases{
        {0, "0 Bytes"},        {999, "999 Bytes"},   {1000, "1 Kb"},
        {1999, "1 Kb"},        {999999, "999 Kb"},   {1000000, "1 Mb"},
        {999999999, "999 Mb"}, {1000000000, "1 Gb"}, {18446744073709551615ULL, "18446744073 Gb"}};
    for (const auto &c : cases)
        EXPECT_EQ(TrafficStringHelper(c.first).asString(), c.second) << c.first;
}

TEST(TaskStatsText, UptimeWritesUnitsFromTheFirstNonZeroOne)
{
    const quint64 s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
    // Input is in milliseconds. Seconds alone are not padded, and each larger unit pads the ones
    // after it to two digits. For example, 25 h gives "1d-01:00:00".
    const QList<QPair<quint64, QString>> cases{{0, "0"},
                                               {59 * s, "59"},
                                               {60 * s, "1:00"},
                                               {3 * m + 4 * s, "3:04"},
                                               {h + 5 * s, "1:00:05"},
                                               {25 * h, "1d-01:00:00"},
                                               {2 * d + s, "2d-00:00:01"},
                                               {2 * d + 3 * h + 4 * m + 5 * s, "2d-03:04:05"}};
    for (const auto &c : cases)
        EXPECT_EQ(UptimeStringHelper(c.first).asString(), c.second) << c.first;
}

TEST(TaskStatsText, LineIsPaddedOrCutToTheWidth)
{
    const QString line = QStringLiteral("download 1 Kb, upload 0 Bytes"); // 29 characters
    const struct {
        int width;
        QString expected;
    } cases[] = {
        {40, line + QString(11, QLatin1Char(' '))},
        {30, line + QLatin1Char(' ')},
        {29, line.left(26) + "..."},
        {10, "downloa..."},
        // A terminal too narrow for the dots still gets them, never a negative cut.
        {2, "..."},
        {0, "..."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TaskHandler::Stats::fitToWidth(line, c.width), c.expected) << c.width;

    // The fields in order: download, upload, bytes received, bytes sent, packets received, packets
    // sent, uptime.
    TaskHandler::StatsData data{"1 Kb", "2 Kb", "3 Mb", "4 Mb", "5", "6", "7"};
    EXPECT_EQ(TaskHandler::Stats::lineText(data),
              QStringLiteral("download 1 Kb, upload 2 Kb, 3 Mb bytes received, 4 Mb bytes sent, 5 packets received, "
                             "6 packets sent, 7 uptime"));
}

// Runs last: the statistics task keeps its state for the whole process.
TEST(TaskStats, ShowsOnlyWhatCameAfterActivationAndReplaysAnEarlierStart)
{
    TaskHandler::Stats stats;
    // A start 65 seconds in the past gives the uptime "1:05" further down.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-65);
    // Before activation: the start time is kept, the statistics are dropped.
    EXPECT_TRUE(captured([&] {
                    stats.slotSetConnectStarted(start);
                    stats.slotStatisticSet(5000, 6000, 7, 8, 1000, 2000, "x", "y");
                }).isEmpty());
    EXPECT_TRUE(stats.isFinished());

    EXPECT_EQ(captured([&] { stats.slotActivate(); }),
              (QStringList{"Task::Stats: Statistics mode activated.",
                           "Task::Stats: Connected at: " + start.toString("HH:mm:ss dd.MM.yy")}));
    EXPECT_FALSE(stats.isFinished());
    // A second activation prints nothing.
    EXPECT_TRUE(captured([&] { stats.slotActivate(); }).isEmpty());

    const auto printed = [&] {
        testing::internal::CaptureStdout();
        stats.slotPrint();
        return QString::fromStdString(testing::internal::GetCapturedStdout());
    };
    // Statistics from before activation were dropped, so every field is still empty.
    EXPECT_TRUE(printed().startsWith("\rdownload , upload , "));
    // From the expected line: the 6th argument (1000) is the download, the 5th (999) the upload,
    // the 1st and 2nd the bytes received and sent, and the 3rd and 4th the packets. The uptime
    // comes from the start time: 65 s gives "1:05".
    stats.slotStatisticSet(1500, 2500000, 3, 4, 999, 1000, "ignored", "ignored");
    EXPECT_EQ(TaskHandler::Stats::data().uptime, QStringLiteral("1:05"));
    // Each print starts with \r so it overwrites the same terminal line, fitted to 64 columns.
    EXPECT_EQ(printed(), "\r" + TaskHandler::Stats::fitToWidth("download 1 Kb, upload 999 Bytes, 1 Kb bytes received, "
                                                               "2 Mb bytes sent, 3 packets received, 4 packets sent, "
                                                               "1:05 uptime",
                                                               64));

    // A start time ahead of this clock counts as just now.
    stats.slotSetConnectStarted(QDateTime::currentDateTime().addSecs(3600));
    // With the start an hour ahead, the uptime is "0".
    stats.slotStatisticSet(0, 0, 0, 0, 0, 0, "", "");
    EXPECT_EQ(TaskHandler::Stats::data().uptime, QStringLiteral("0"));

    // An invalid start time counts as a disconnect and prints exactly one "Disconnected at" line.
    const QStringList gone = captured([&] { stats.slotSetConnectStarted(QDateTime()); });
    ASSERT_EQ(gone.size(), 1);
    EXPECT_TRUE(gone.at(0).startsWith("Task::Stats: Disconnected at: "));
}
