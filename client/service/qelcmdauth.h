#ifndef QELCMDAUTH_H
#define QELCMDAUTH_H

#include "qelcmdclientabstract.h"

// "authorize": log in on a server with an account.
class QelCmdAuth : public QelCmdClientAbstract
{
    Q_OBJECT
public:
    explicit QelCmdAuth(QObject *a_parent = nullptr);

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    // The reply form shared with "connection": a reply that carries a "message"
    // reports a failure, whose text goes to a_message; a reply without one is logged.
    static bool replyMessage(const QJsonObject &a_result, QString &a_message);

public slots:
    void sendCmdAuth(const QString &address, quint16 port, const QString &user, const QString &password);

signals:
    void errorMessage(const QString &message);
};

#endif // QELCMDAUTH_H
