#ifndef QELSERVERCONNECTIONINFO_H
#define QELSERVERCONNECTIONINFO_H

#include <QDateTime>
#include <QObject>
#include <QString>

#include "qelserverinfo.h"
#include "qelspeed.h"

// Traffic statistics of the current connection: start time, the four counters the
// service reports, and the speeds computed from successive readings.
class QelServerConnectionInfo : public QObject
{
    Q_OBJECT
public:
    explicit QelServerConnectionInfo(QObject *parent = nullptr);

    QDateTime startTime() const { return m_startTime; }
    quint64 bytesReceived() const { return m_bytesReceived; }
    quint64 bytesSent() const { return m_bytesSent; }
    quint64 packetsReceived() const { return m_packetsReceived; }
    quint64 packetsSent() const { return m_packetsSent; }
    quint64 uploadSpeed() const { return m_uploadSpeed.speed(); }
    quint64 downloadSpeed() const { return m_downloadSpeed.speed(); }
    QString uploadSpeedString() const { return m_uploadSpeed.asString(); }
    QString downloadSpeedString() const { return m_downloadSpeed.asString(); }
    QelServerInfo serverInfo() const { return m_server; }
    void setServerInfo(const QelServerInfo &a_server) { m_server = a_server; }

signals:
    void startTimeChanged(QDateTime a_time);
    void statisticSet(qulonglong a_bytesReceived, qulonglong a_bytesSent, qulonglong a_packetsReceived,
                      qulonglong a_packetsSent, qulonglong a_uploadSpeed, qulonglong a_downloadSpeed,
                      QString a_uploadSpeedString, QString a_downloadSpeedString);

public slots:
    void setStartTime(QDateTime a_startTime);
    void setStatistic(qulonglong a_bytesReceived, qulonglong a_bytesSent, qulonglong a_packetsReceived,
                      qulonglong a_packetsSent);
    // Called when the connection is reported down: the next connection starts from
    // zero counters and a speed that needs two readings again.
    void clearStatisticAndStartTime();

private:
    void emitStatistic();

    QDateTime m_startTime;
    quint64 m_bytesReceived = 0;
    quint64 m_bytesSent = 0;
    quint64 m_packetsReceived = 0;
    quint64 m_packetsSent = 0;
    QelSpeed m_uploadSpeed;
    QelSpeed m_downloadSpeed;
    QelServerInfo m_server;
};

#endif // QELSERVERCONNECTIONINFO_H
