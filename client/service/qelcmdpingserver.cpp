#include "qelcmdpingserver.h"

#include <QDebug>

#include "qeljsonparams.h"

namespace {
// The ping of a server that gave no answer; anything above it counts as no answer too.
constexpr int c_noAnswer = 9999;
const QString s_host = QelJsonParams::toString(QelJsonParams::Host);
const QString s_port = QelJsonParams::toString(QelJsonParams::Port);
} // namespace

QelCmdPingServer::QelCmdPingServer(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::PingServer, a_parent)
{
}

void QelCmdPingServer::sendPingCmd(const QString &host, quint16 port, const QString &name)
{
    qDebug() << "sendPingCmd" << name << host << port;
    const QJsonObject params{{s_host, host}, {s_port, port}};
    sendCmd(&params);
}

void QelCmdPingServer::handleResult(const QJsonObject &a_result)
{
    const QString host = a_result.value(s_host).toString();
    const int port = a_result.value(s_port).toInt();
    const int responseTime = a_result.value(QStringLiteral("responseTime")).toInt(0);
    // Out of range, the half would wrap to a small or, read as signed, a negative ping,
    // which sorts first.
    const int ping = responseTime / 2;
    emit sigPingReceived(host, static_cast<quint16>(port),
                         static_cast<quint16>(ping < 0 || ping > c_noAnswer ? c_noAnswer : ping));
}

void QelCmdPingServer::handleError(int a_code, const QString &a_message)
{
    Q_UNUSED(a_code)
    Q_UNUSED(a_message)
    qWarning() << (m_currentParams ? *m_currentParams : QJsonObject());
}
