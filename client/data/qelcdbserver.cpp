/*
 * Converts CDB servers to and from "address:port" text, one at a time or as whole lists, with 80
 * as the port when none is usable.
 */
#include "qelcdbserver.h"

namespace {
const int c_defaultCdbPort = 80;
}

QString QelCdbServer::toString() const { return QStringLiteral("%1:%2").arg(address).arg(port); }

void QelCdbServer::fromString(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    address = parts.first();
    bool ok = false;
    const int value = parts.last().toInt(&ok, 10);
    port = (ok && value != 0) ? value : c_defaultCdbPort;
}

QelCdbServer QelCdbServer::serverFromString(const QString &text)
{
    QelCdbServer server;
    server.fromString(text);
    return server;
}

QStringList QelCdbServerList::toStrings(const QelCdbServerList &list)
{
    QStringList texts;
    texts.reserve(list.size());
    for (const QelCdbServer &server : list)
        texts.append(server.toString());
    return texts;
}

QelCdbServerList QelCdbServerList::toServers(const QStringList &texts)
{
    QelCdbServerList list;
    list.reserve(texts.size());
    for (const QString &text : texts)
        list.append(QelCdbServer::serverFromString(text));
    return list;
}
