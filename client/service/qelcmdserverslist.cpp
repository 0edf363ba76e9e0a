/*
 * Asks the service for its server list. The reply becomes a QelServerInfoList with the time of its
 * last update, or an empty-list or network error message for the UI.
 */
#include "qelcmdserverslist.h"

#include <QDebug>
#include <QJsonArray>

QelCmdServersList::QelCmdServersList(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::GetServersList, a_parent)
{
}

void QelCmdServersList::sendCmdGetServersList() { sendCmd(); }

void QelCmdServersList::handleResult(const QJsonObject &a_result)
{
    qDebug() << "QelCmdServersList::handleResult :" << a_result;
    const QJsonValue servers = a_result.value(QStringLiteral("servers"));
    // A reply with no "servers" array, or with any element that is not an object, is only logged,
    // and no signal is emitted.
    if (!servers.isArray()) {
        qCritical() << "Bad response from service";
        return;
    }
    const QJsonArray array = servers.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject()) {
            qCritical() << "Error parse response from service";
            return;
        }
    }
    QelServerInfoList list;
    // A parse failure and an empty list are both reported as an empty list.
    if (!QelServerInfo::fromJSON(array, list) || list.isEmpty()) {
        emit sigEmptyList(tr("No servers available on this CDB. Try another..."));
        return;
    }
    bool ok = false;
    // "update_time" arrives as decimal text of seconds since the epoch. If it is missing or not a
    // number it gives 0, the epoch itself.
    qint64 seconds = a_result.value(QStringLiteral("update_time")).toString().toLongLong(&ok, 10);
    if (!ok)
        seconds = 0;
    emit sigServersListUpdate(list, QDateTime::fromSecsSinceEpoch(seconds));
}

void QelCmdServersList::handleError(int a_code, const QString &a_message)
{
    // Codes with a fixed text (101, -666, -667, -668) show that text with the code. For -32001 and
    // -32003 the service's message is passed on as an empty list. Any other code passes the
    // message on as a network error.
    switch (a_code) {
    case 101:
        emit sigErrorNetwork(tr("Internet is not available. \nError code: %1\nСheck the connection").arg(a_code));
        break;
    case -32001:
    case -32003:
        emit sigEmptyList(a_message);
        break;
    case -666:
        emit sigErrorNetwork(
            tr("Remote server disconnected before he sends all... \nError code: %1\nСheck the connection").arg(a_code));
        break;
    case -667:
        emit sigErrorNetwork(tr("Remote server replied only with headers... Error code: %1").arg(a_code));
        break;
    case -668:
        emit sigErrorNetwork(
            tr("Remote server disconnected without reply. Try again... \nError code: %1\nСheck the connection")
                .arg(a_code));
        break;
    default:
        emit sigErrorNetwork(a_message);
        break;
    }
}
