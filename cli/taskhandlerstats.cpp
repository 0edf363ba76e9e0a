/*
 * Formats traffic counters and uptime into one status line and redraws it in place on the terminal
 * once a second. The hub's statistic slot turns the raw counters into texts kept in file-level
 * state shared by every Stats instance. The connect-started slot records the connection start and
 * starts or stops the single print timer. That timer's slot rewrites the line, fitted to the
 * terminal width. Nothing is stored or printed before slotActivate has run, and activation replays
 * a start time that arrived earlier.
 */
#include "taskhandlerstats.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

QString TrafficStringHelper::asString() const
{
    // Each step is cut, not rounded: 1999999 bytes is above 999999 and at most 999999999, so it
    // prints 1999999 / 1000000 = "1 Mb".
    if (m_bytes <= 999ULL)
        return QStringLiteral("%1 Bytes").arg(m_bytes);
    if (m_bytes <= 999999ULL)
        return QStringLiteral("%1 Kb").arg(m_bytes / 1000ULL);
    if (m_bytes <= 999999999ULL)
        return QStringLiteral("%1 Mb").arg(m_bytes / 1000000ULL);
    return QStringLiteral("%1 Gb").arg(m_bytes / 1000000000ULL);
}

// Each field keeps only the remainder within its unit. For example, 90061000 ms gives 1 day,
// 90061000 / 3600000 = 25 % 24 = 1 hour, 1501 % 60 = 1 minute and 90061 % 60 = 1 second.
UptimeStringHelper::UptimeStringHelper(quint64 a_milliseconds)
    : m_days(static_cast<quint16>(a_milliseconds / 86400000ULL)),
      m_hours(static_cast<quint16>((a_milliseconds / 3600000ULL) % 24)),
      m_minutes(static_cast<quint16>((a_milliseconds / 60000ULL) % 60)),
      m_seconds(static_cast<quint16>((a_milliseconds / 1000ULL) % 60))
{
}

// Traces: 1 day 1:01:01 gives "1d-01:01:01"; 0 h 5 min 3 s gives "5:03"; 2 h 0 min 7 s gives
// "2:00:07"; zero gives "0".
QString UptimeStringHelper::asString() const
{
    QString text;
    bool written = false;
    if (m_days != 0) {
        text += QString::asprintf("%dd", m_days);
        written = true;
    }
    const struct {
        quint16 value;
        const char *later;
        bool always;
    } units[] = {{m_hours, "-%02d", false}, {m_minutes, ":%02d", false}, {m_seconds, ":%02d", true}};
    for (const auto &unit : units) {
        // Leading zero fields are skipped until one is written. Seconds are always written, so the
        // text is never empty.
        if (unit.value == 0 && !written && !unit.always)
            continue;
        // The first field written has no separator or zero padding. Every later field uses its
        // two-digit format, zeros included.
        text += QString::asprintf(written ? unit.later : "%d", unit.value);
        written = true;
    }
    return text;
}

namespace TaskHandler {

static const char *const c_prefix = "Task::Stats: ";
static const char *const c_timeFormat = "HH:mm:ss dd.MM.yy";

// These four values are shared by every Stats instance, so a second instance sees the same
// activation, counters, start time and timer.
static bool s_activated = false;
static StatsData s_data;
static QDateTime s_started;
static QTimer *s_printTimer = nullptr;

Stats::Stats()
{
    // Only the first instance creates the timer and connects it. Later instances return here, and
    // their own slotPrint is never tied to the timer.
    if (s_printTimer)
        return;
    // One timer for all instances, living as long as the application.
    s_printTimer = new QTimer(QCoreApplication::instance());
    s_printTimer->setInterval(1000);
    connect(s_printTimer, &QTimer::timeout, this, &Stats::slotPrint);
}

bool Stats::isFinished() const { return !s_activated; }

void Stats::slotActivate()
{
    // Repeated activation prints nothing and does not replay the start time again.
    if (s_activated)
        return;
    print(c_prefix, QStringLiteral("Statistics mode activated."));
    s_activated = true;
    // A connection that came up before activation would otherwise never be shown.
    if (s_started.isValid())
        slotSetConnectStarted(s_started);
}

void Stats::slotSetConnectStarted(QDateTime a_started)
{
    // The start time is stored even while inactive, so slotActivate can show it later. An invalid
    // time means the connection went down.
    s_started = a_started;
    if (!s_activated)
        return;
    if (!s_started.isValid()) {
        print(c_prefix, QStringLiteral("Disconnected at: ") + QDateTime::currentDateTime().toString(c_timeFormat));
        // Stopping the timer leaves the last counters in s_data. They are only redrawn once a new
        // connection starts the timer again.
        s_printTimer->stop();
        return;
    }
    print(c_prefix, QStringLiteral("Connected at: ") + s_started.toString(c_timeFormat));
    s_printTimer->start();
}

void Stats::slotStatisticSet(qulonglong a_bytesReceived, qulonglong a_bytesSent, qulonglong a_packetsReceived,
                             qulonglong a_packetsSent, qulonglong a_uploadSpeed, qulonglong a_downloadSpeed, QString,
                             QString)
{
    // Counters that arrive before activation are dropped, not kept for later.
    if (!s_activated)
        return;
    s_data.bytesReceived = TrafficStringHelper(a_bytesReceived).asString();
    s_data.bytesSent = TrafficStringHelper(a_bytesSent).asString();
    s_data.packetsReceived = QString::number(a_packetsReceived);
    s_data.packetsSent = QString::number(a_packetsSent);
    s_data.uploadSpeed = TrafficStringHelper(a_uploadSpeed).asString();
    s_data.downloadSpeed = TrafficStringHelper(a_downloadSpeed).asString();
    // A start time ahead of this clock (another zone, a clock change) counts as now.
    const qint64 uptime = s_started.isValid() ? s_started.msecsTo(QDateTime::currentDateTime()) : 0;
    // For example, a start 3725000 ms ago gives the uptime text "1:02:05".
    s_data.uptime = UptimeStringHelper(static_cast<quint64>(qMax<qint64>(uptime, 0))).asString();
}

StatsData Stats::data() { return s_data; }

QString Stats::lineText(const StatsData &a_data)
{
    return QStringLiteral("download %1, upload %2, %3 bytes received, %4 bytes sent, %5 packets received, "
                          "%6 packets sent, %7 uptime")
        .arg(a_data.downloadSpeed, a_data.uploadSpeed, a_data.bytesReceived, a_data.bytesSent, a_data.packetsReceived,
             a_data.packetsSent, a_data.uptime);
}

QString Stats::fitToWidth(const QString &a_line, int a_width)
{
    // Padding with blanks overwrites the tail of a longer line printed before. For example, width
    // 10 and a 12-character line give its first 7 characters plus "...".
    if (a_line.size() < a_width)
        return a_line.leftJustified(a_width, QLatin1Char(' '));
    return a_line.left(qMax(a_width - 3, 0)) + QStringLiteral("...");
}

int Stats::terminalWidth()
{
    struct winsize size = {};
    // The ioctl fails when stdout is a pipe or a file rather than a terminal, and then the fixed
    // width is used.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
        return 64;
    return size.ws_col - 1;
}

void Stats::slotPrint()
{
    if (!s_activated)
        return;
    const QString line = fitToWidth(lineText(s_data), terminalWidth());
    // The carriage return moves back to the start of the same line, so each print replaces the
    // last. No newline is written, so the flush is needed for the text to appear.
    std::fputs(("\r" + line).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace TaskHandler
