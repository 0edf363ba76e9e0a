#ifndef QELCMDANDROIDTUNNEL_H
#define QELCMDANDROIDTUNNEL_H

#include "qelcmdclientabstract.h"

// "create android tunnel": the service asks the client to open the tunnel device on
// platforms where only the client may; nothing is sent from here.
class QelCmdAndroidTunnel : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdAndroidTunnel(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

signals:
    void asked(QString address, QString gateway, int socket);
};

#endif // QELCMDANDROIDTUNNEL_H
