#ifndef QELCMDPINGSERVER_H
#define QELCMDPINGSERVER_H

#include "qelcmdclientabstract.h"

// "ping server": the service measures one server's response time. An error reply
// reports nothing; the caller's own time-out decides.
class QelCmdPingServer : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdPingServer(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

public slots:
    // a_name only goes to the log.
    void sendPingCmd(const QString &host, quint16 port, const QString &name);

signals:
    // The ping is half the service's round trip, in milliseconds.
    void sigPingReceived(QString host, quint16 port, quint16 ping);
};

#endif // QELCMDPINGSERVER_H
