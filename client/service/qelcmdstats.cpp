/*
 * Client side of the "stats" command. sendCmdStatsTrafficOn sends a one-member "stream" flag, and
 * handleResult turns each result the service sends back into signals. A result carrying all four
 * counters as decimal strings becomes one sigReadWriteBytesStat. A "server_name" member, whether
 * or not the counters come with it, becomes sigCurrentServerName.
 */
#include "qelcmdstats.h"

#include <QDebug>

namespace {
const QString s_readBytes = QStringLiteral("read_bytes");
const QString s_writeBytes = QStringLiteral("write_bytes");
const QString s_readPackage = QStringLiteral("read_package");
const QString s_writePackage = QStringLiteral("write_package");
const QString s_serverName = QStringLiteral("server_name");
} // namespace

QelCmdStats::QelCmdStats(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::Stats, a_parent)
{
}

void QelCmdStats::sendCmdStatsTrafficOn(bool a_on)
{
    const QJsonObject params{{QStringLiteral("stream"), a_on}};
    sendCmd(&params);
}

void QelCmdStats::handleResult(const QJsonObject &a_result)
{
    // The order of these keys fixes the order of the signal's arguments: values[0] to values[3]
    // are read bytes, write bytes, read packages and write packages.
    const QString keys[4] = {s_readBytes, s_writeBytes, s_readPackage, s_writePackage};
    bool all = true;
    for (const QString &key : keys)
        all = all && a_result.contains(key);

    if (all) {
        qint64 values[4] = {0, 0, 0, 0};
        bool parsed = true;
        // Stops at the first counter that does not parse. For example,
        // {"read_bytes":"12","write_bytes":"x",...} leaves parsed false, so nothing is emitted. A
        // counter sent as a JSON number also fails, because toString() of a non-string value is
        // empty.
        for (int i = 0; i < 4 && parsed; ++i)
            values[i] = a_result.value(keys[i]).toString().toLongLong(&parsed, 10);
        if (parsed)
            emit sigReadWriteBytesStat(values[0], values[1], values[2], values[3]);
        else
            qWarning() << "Something wrong can't parse traffic stats";
    } else {
        qWarning() << "[QelCmdStats] Stats result" << a_result;
    }

    // Checked apart from the counters, so a result holding only the server name still logs the
    // warning above and then emits the name.
    if (a_result.contains(s_serverName))
        emit sigCurrentServerName(a_result.value(s_serverName).toString());
}

void QelCmdStats::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
