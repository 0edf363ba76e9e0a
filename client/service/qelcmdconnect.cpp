/*
 * Builds the connection requests the client sends: connect, connect by order, disconnect and
 * service restart. Each is a "params" object told apart by its "action" member. Results go through
 * the reply form shared with authorization, and error replies are sorted by code before any text
 * reaches the user.
 */
#include "qelcmdconnect.h"

#include <QDebug>

#include "qelcmdauth.h"
#include "qeljsonparams.h"

QelCmdConnect::QelCmdConnect(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::Connection, a_parent)
{
}

void QelCmdConnect::sendCmdConnect(const QString &a_addr, quint16 a_port, const QString &a_user, const QString &a_pswd,
                                   bool a_updateRouteTable)
{
    QJsonObject params{
        {QStringLiteral("action"), QStringLiteral("Connect")},
        {QelJsonParams::toString(QelJsonParams::Address), a_addr},
        {QelJsonParams::toString(QelJsonParams::Port), a_port},
        {QStringLiteral("updateRouteTable"), a_updateRouteTable},
    };
    if (!a_user.isEmpty())
        params.insert(QelJsonParams::toString(QelJsonParams::User), a_user);
    if (!a_pswd.isEmpty())
        params.insert(QelJsonParams::toString(QelJsonParams::Password), a_pswd);
    sendCmd(&params);
}

void QelCmdConnect::sendCmdConnectByOrder(const QString &a_addr)
{
    // The port is fixed at 80 for a connection by order; the caller gives only the address.
    const QJsonObject params{
        {QStringLiteral("action"), QStringLiteral("ConnectByOrder")},
        {QelJsonParams::toString(QelJsonParams::Address), a_addr},
        {QelJsonParams::toString(QelJsonParams::Port), 80},
    };
    sendCmd(&params);
}

void QelCmdConnect::sendCmdDisconnect()
{
    const QJsonObject params{{QStringLiteral("action"), QStringLiteral("Disconnect")}};
    sendCmd(&params);
}

void QelCmdConnect::sendCmdRestartService(bool if_running)
{
    // The flag only picks the action name; no other parameter is sent.
    const QJsonObject params{{QStringLiteral("action"), if_running ? QStringLiteral("RestartServiceIfRunning")
                                                                   : QStringLiteral("RestartService")}};
    sendCmd(&params);
}

void QelCmdConnect::handleResult(const QJsonObject &a_result)
{
    QString message;
    if (QelCmdAuth::replyMessage(a_result, message))
        emit errorMessage(message);
}

void QelCmdConnect::handleError(int a_code, const QString &a_message)
{
    qDebug() << "handleError";
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());

    // Code -10 produces no signal. Codes -1025 and 6543 replace the service's text with a fixed
    // one. Code 110 emits connectionFail() before its fixed text. Every other code passes the
    // service's own message on.
    switch (a_code) {
    case -10:
        // Conditional-transaction hashes are not checked yet; the connection goes on.
        qWarning().noquote() << QStringLiteral(
            "\u0421ode: -10 (the hash of the conditional transaction) is temporarily ignored.");
        return;
    case -1025:
    case 6543:
        emit errorMessage(QStringLiteral("Server not available. Please, try others or the same later"));
        return;
    case 110:
        emit connectionFail();
        emit errorMessage(QStringLiteral("Server not available. Network connection is disabled."));
        return;
    case 10053:
        // Code 10053 is silent only for this exact text; any other text falls through to the
        // generic emit.
        if (a_message == QLatin1String("Unknown error"))
            return;
        break;
    default:
        break;
    }
    emit errorMessage(a_message);
}
