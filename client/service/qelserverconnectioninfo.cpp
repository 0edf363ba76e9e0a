/*
 * Holds the current connection's start time and counters. setStatistic stores the counters, feeds
 * the sent and received byte counts to the two QelSpeed objects, and emits statisticSet with the
 * counters, both speeds and their texts. clearStatisticAndStartTime resets all of it and emits
 * again.
 */
#include "qelserverconnectioninfo.h"

QelServerConnectionInfo::QelServerConnectionInfo(QObject *parent)
    : QObject(parent)
{
}

void QelServerConnectionInfo::setStartTime(QDateTime a_startTime)
{
    // Emits only on a real change, so setting the same time twice signals once.
    if (a_startTime == m_startTime)
        return;
    m_startTime = a_startTime;
    emit startTimeChanged(a_startTime);
}

void QelServerConnectionInfo::setStatistic(qulonglong a_bytesReceived, qulonglong a_bytesSent,
                                           qulonglong a_packetsReceived, qulonglong a_packetsSent)
{
    m_bytesReceived = a_bytesReceived;
    m_bytesSent = a_bytesSent;
    m_packetsReceived = a_packetsReceived;
    m_packetsSent = a_packetsSent;
    // Bytes sent drive the upload speed and bytes received drive the download speed.
    m_uploadSpeed.setTraffic(a_bytesSent);
    m_downloadSpeed.setTraffic(a_bytesReceived);
    emitStatistic();
}

void QelServerConnectionInfo::clearStatisticAndStartTime()
{
    // statisticSet fires twice here: once from setStatistic with the zero reading fed to the
    // speeds, and again after both speeds are reset.
    setStartTime(QDateTime());
    setStatistic(0, 0, 0, 0);
    m_uploadSpeed.reset();
    m_downloadSpeed.reset();
    emitStatistic();
}

void QelServerConnectionInfo::emitStatistic()
{
    emit statisticSet(m_bytesReceived, m_bytesSent, m_packetsReceived, m_packetsSent, m_uploadSpeed.speed(),
                      m_downloadSpeed.speed(), m_uploadSpeed.asString(), m_downloadSpeed.asString());
}
