/*
 * Sends the server the client should switch to, with "useCDB" or "noCDB" as the connect mode. It
 * also turns the service's report of its current server into a QelServerInfo. Each key that is
 * present is logged and copied into the record through its setter, and absent keys are skipped.
 */
#include "qelcmdserverdata.h"

#include <QDebug>

QelCmdServerData::QelCmdServerData(QObject *a_parent)
    : QelCmdServiceAbstract(QelJsonCmdType::SendServerData, a_parent)
{
}

void QelCmdServerData::sendServerData(const QString &address, quint16 port)
{
    sendData(address, port, QStringLiteral("useCDB"));
}

void QelCmdServerData::sendOrderData(const QString &address, quint16 port)
{
    sendData(address, port, QStringLiteral("noCDB"));
}

void QelCmdServerData::sendData(const QString &address, quint16 port, const QString &mode)
{
    const QJsonObject params{
        {QStringLiteral("address"), address},
        {QStringLiteral("port"), port},
        {QStringLiteral("connect_mode"), mode},
    };
    sendCmd(&params);
}

void QelCmdServerData::handle(const QJsonObject *a_params)
{
    qDebug() << "QelCmdServerData::handle";
    // A null parameter object reads as an empty one, so a default record is still emitted.
    const QJsonObject body = a_params ? *a_params : QJsonObject();
    QelServerInfo server;

    auto present = [&body](const QString &key) {
        if (!body.contains(key))
            return false;
        qDebug() << key << body.value(key);
        return true;
    };
    auto setText = [&](const QString &key, void (QelServerInfo::*set)(const QString &)) {
        if (present(key))
            (server.*set)(body.value(key).toString());
    };

    setText(QStringLiteral("address"), &QelServerInfo::setAddress);
    setText(QStringLiteral("address6"), &QelServerInfo::setAddress6);
    if (present(QStringLiteral("port")))
        server.setPort(static_cast<quint16>(body.value(QStringLiteral("port")).toInt(0)));
    setText(QStringLiteral("name"), &QelServerInfo::setName);
    setText(QStringLiteral("location"), &QelServerInfo::setLocation);
    // The "state" text is passed through setOnline unchanged.
    setText(QStringLiteral("state"), &QelServerInfo::setOnline);
    emit sentCurrentServerInfo(server);
}
