/*
 * Sends a login request with the server address, port and account, and turns the service's replies
 * into errorMessage() signals. A result carrying a message and an error reply both reach the user
 * as text; a result without a message is only logged.
 */
#include "qelcmdauth.h"

#include <QDebug>

#include "qeljsonparams.h"

QelCmdAuth::QelCmdAuth(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::Authorize, a_parent)
{
}

void QelCmdAuth::sendCmdAuth(const QString &address, quint16 port, const QString &user, const QString &password)
{
    // Keys come from the shared parameter-name table, so the service reads them under the same
    // names; the port travels as a JSON number.
    const QJsonObject params{
        {QStringLiteral("action"), QStringLiteral("Auth")},
        {QelJsonParams::toString(QelJsonParams::Address), address},
        {QelJsonParams::toString(QelJsonParams::Password), password},
        {QelJsonParams::toString(QelJsonParams::Port), port},
        {QelJsonParams::toString(QelJsonParams::User), user},
    };
    sendCmd(&params);
}

bool QelCmdAuth::replyMessage(const QJsonObject &a_result, QString &a_message)
{
    qDebug() << "handleResult";
    const QString key = QelJsonParams::toString(QelJsonParams::Message);
    if (!a_result.contains(key)) {
        qWarning() << "Not found mandatory parameter!";
        return false;
    }
    a_message = a_result.value(key).toString();
    return true;
}

void QelCmdAuth::handleResult(const QJsonObject &a_result)
{
    QString message;
    if (replyMessage(a_result, message))
        emit errorMessage(message);
}

void QelCmdAuth::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    qDebug() << "handleError";
    // m_currentParams is set by the base class only while this handler runs, so the whole failed
    // body can be logged here.
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
    emit errorMessage(a_message);
}
