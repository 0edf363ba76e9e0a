#ifndef QELCMDUSERDATA_H
#define QELCMDUSERDATA_H

#include "qelcmdclientabstract.h"

// "get user data": the login the service holds, or the user's country code.
// sendCmd() without parameters asks for it.
class QelCmdUserData : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdUserData(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

signals:
    void sigUserData(const QString &user, const QString &password, const QString &address);
    void sigCoutryISOReceived(const QString &a_countryCode);
};

#endif // QELCMDUSERDATA_H
