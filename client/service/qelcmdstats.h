#ifndef QELCMDSTATS_H
#define QELCMDSTATS_H

#include "qelcmdclientabstract.h"

// "stats": traffic counters of the tunnel, streamed by the service once asked.
// The counters travel as JSON strings of decimal digits.
class QelCmdStats : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdStats(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

public slots:
    // true asks the service to stream the statistics, false to stop.
    void sendCmdStatsTrafficOn(bool a_on);

signals:
    void sigReadWriteBytesStat(qint64 readBytes, qint64 writeBytes, qint64 readPackage, qint64 writePackage);
    void sigCurrentServerName(const QString &serverName);
};

#endif // QELCMDSTATS_H
