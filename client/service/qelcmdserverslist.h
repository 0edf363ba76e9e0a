#ifndef QELCMDSERVERSLIST_H
#define QELCMDSERVERSLIST_H

#include <QDateTime>

#include "qelcmdclientabstract.h"
#include "qelserverinfo.h"

// "get servers list": the VPN servers that the service knows.
class QelCmdServersList : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdServersList(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

public slots:
    void sendCmdGetServersList();

signals:
    // The servers in the order of the reply (only records with a "." in the name).
    void sigServersListUpdate(const QelServerInfoList &servers, QDateTime a_lastUpdateTime);
    void sigEmptyList(const QString &msg);
    void sigErrorNetwork(const QString &msg);
};

#endif // QELCMDSERVERSLIST_H
