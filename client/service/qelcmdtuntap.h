#ifndef QELCMDTUNTAP_H
#define QELCMDTUNTAP_H

#include "qelcmdclientabstract.h"

// "tap driver": asks the service to check or install the tunnel driver.
class QelCmdTunTap : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    // Fixed underlying type: any other value is a valid Action and means install.
    enum Action : int { Check = 0, Install = 1 };
    Q_ENUM(Action)

    explicit QelCmdTunTap(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    // {"action": "check"} for Check, {"action": "install"} for any other value.
    void sendCmd(Action a_action);

signals:
    void sigTapOk();
    void sigTapError();

private:
    // Every message of this command names an action: keeping the plain form out of
    // reach makes sendCmd(0) a compile error instead of a message without one.
    void sendCmd(const QJsonObject *a_params) override;
};

#endif // QELCMDTUNTAP_H
