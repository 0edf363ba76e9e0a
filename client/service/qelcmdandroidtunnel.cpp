/*
 * Receives the service's request to open the tunnel device. The handler reads address, gateway and
 * socket number from the result and hands them on through asked(); an error reply is only logged.
 */
#include "qelcmdandroidtunnel.h"

#include <QDebug>

#include "qeljsonparams.h"

QelCmdAndroidTunnel::QelCmdAndroidTunnel(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::CreateAndroidTunnel, a_parent)
{
}

void QelCmdAndroidTunnel::handleResult(const QJsonObject &a_result)
{
    const QString address = a_result.value(QelJsonParams::toString(QelJsonParams::Address)).toString();
    const QString gateway = a_result.value(QelJsonParams::toString(QelJsonParams::Gateway)).toString();
    // A missing or non-numeric "socket" member gives 0.
    const int socket = a_result.value(QStringLiteral("socket")).toInt(0);
    qDebug() << "Command to connect";
    emit asked(address, gateway, socket);
}

void QelCmdAndroidTunnel::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    qInfo() << a_message;
}
