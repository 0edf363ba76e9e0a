#ifndef TASKHANDLERSTATS_H
#define TASKHANDLERSTATS_H

#include <QDateTime>
#include <QString>

#include "taskhandlerbase.h"

// A byte count as "N Bytes", "N Kb", "N Mb" or "N Gb" (decimal units, cut, not rounded).
class TrafficStringHelper
{
public:
    explicit TrafficStringHelper(quint64 a_bytes)
        : m_bytes(a_bytes)
    {
    }
    QString asString() const;

private:
    quint64 m_bytes;
};

// A duration as [Dd-][H-][M:]S with two-digit fields after the first one written.
class UptimeStringHelper
{
public:
    explicit UptimeStringHelper(quint64 a_milliseconds);
    QString asString() const;

private:
    quint16 m_days;
    quint16 m_hours;
    quint16 m_minutes;
    quint16 m_seconds;
};

namespace TaskHandler {

struct StatsData {
    QString downloadSpeed;
    QString uploadSpeed;
    QString bytesReceived;
    QString bytesSent;
    QString packetsReceived;
    QString packetsSent;
    QString uptime;
};

// --stats: rewrites one line of traffic counters and uptime every second while a
// connection is up. It never finishes: the run lasts until it is stopped from outside.
class Stats : public Base
{
    Q_OBJECT
public:
    Stats();
    bool isFinished() const override;

    // The statistics line fitted to a_width: padded with blanks, or cut and ended "...".
    static QString fitToWidth(const QString &a_line, int a_width);
    // Columns of the terminal on stdout minus one; 64 when there is none or it reports 0.
    static int terminalWidth();
    static QString lineText(const StatsData &a_data);
    // The texts the next line is made of.
    static StatsData data();

public slots:
    void slotActivate();
    // Exactly the hub signal's parameter types: the slot is found by its signature.
    void slotStatisticSet(qulonglong a_bytesReceived, qulonglong a_bytesSent, qulonglong a_packetsReceived,
                          qulonglong a_packetsSent, qulonglong a_uploadSpeed, qulonglong a_downloadSpeed,
                          QString a_uploadSpeedString, QString a_downloadSpeedString);
    void slotSetConnectStarted(QDateTime a_started);
    void slotPrint();
};

} // namespace TaskHandler

#endif // TASKHANDLERSTATS_H
