#ifndef QELCMDCONNECT_H
#define QELCMDCONNECT_H

#include "qelcmdclientabstract.h"

// "connection": connect, disconnect and their variants. The service answers a
// successful request without a "message"; a reply that carries one is a failure.
class QelCmdConnect : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdConnect(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

public slots:
    // "user" and "password" travel only when they are not empty.
    void sendCmdConnect(const QString &a_addr, quint16 a_port, const QString &a_user = QString(),
                        const QString &a_pswd = QString(), bool a_updateRouteTable = true);
    void sendCmdConnectByOrder(const QString &a_addr);
    void sendCmdDisconnect();
    void sendCmdRestartService(bool if_running = false);

signals:
    void errorMessage(const QString &message);
    void connectionFail();
};

#endif // QELCMDCONNECT_H
