#ifndef QELCMDSERVERDATA_H
#define QELCMDSERVERDATA_H

#include "qelcmdserviceabstract.h"
#include "qelserverinfo.h"

// "send server data": the client names the server to switch to; the service reports
// its current server.
class QelCmdServerData : public QelCmdServiceAbstract
{
    Q_OBJECT
public:
    explicit QelCmdServerData(QObject *a_parent = nullptr);

    // Missing keys leave the record's defaults; the record is always reported.
    void handle(const QJsonObject *a_params) override;

    // Switch through the CDB server list.
    void sendServerData(const QString &address, quint16 port);
    // Switch to a server bought in the no-CDB mode.
    void sendOrderData(const QString &address, quint16 port);

signals:
    void sentCurrentServerInfo(const QelServerInfo &server);

private:
    void sendData(const QString &address, quint16 port, const QString &mode);
};

#endif // QELCMDSERVERDATA_H
