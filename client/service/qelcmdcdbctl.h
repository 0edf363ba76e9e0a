#ifndef QELCMDCDBCTL_H
#define QELCMDCDBCTL_H

#include "qelcmdclientabstract.h"

// "cdb list": the CDB servers from which the service fetches its server list, as
// "host:port" texts joined by ",". The client reads the list, or sets it.
class QelCmdCdbCtl : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdCdbCtl(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    void sendCmdGetList();
    // Sends the list and applies it at once, as the service's answer would.
    void sendCmdSetList(const QString &list);

signals:
    void sigCdbList();

private:
    void applyList(const QString &a_list);
};

#endif // QELCMDCDBCTL_H
