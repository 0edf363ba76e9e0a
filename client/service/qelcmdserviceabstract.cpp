/*
 * Base for service-side commands: the constructor passes true to QelCmdAbstract, and
 * sendSimpleError wraps a code and message into an "error" object before sending.
 */
#include "qelcmdserviceabstract.h"

QelCmdServiceAbstract::QelCmdServiceAbstract(QelJsonCmdType a_cmd, QObject *a_parent)
    : QelCmdAbstract(a_cmd, true, a_parent)
{
}

void QelCmdServiceAbstract::sendSimpleError(int a_code, const QString &a_message)
{
    const QJsonObject params{{QStringLiteral("error"),
                              QJsonObject{{QStringLiteral("code"), a_code}, {QStringLiteral("message"), a_message}}}};
    sendCmd(&params);
}
