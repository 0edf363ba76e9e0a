/*
 * Maps command kinds to the names used in JSON messages and back, builds outgoing messages, and
 * reads the command from incoming ones. cmdString is the one table both directions use. sendCmd
 * emits a message through the send signal and places its parameters according to which side sends
 * it.
 */
#include "qelcmdabstract.h"

#include <QDebug>

#include <stdexcept>

// Each command that commandToString must name needs a row here, because a command without one
// makes it throw.
const QMap<QelJsonCmdType, QString> QelCmdAbstract::cmdString = {
    {QelJsonCmdType::Authorize, QStringLiteral("authorize")},
    {QelJsonCmdType::Connection, QStringLiteral("connection")},
    {QelJsonCmdType::Stats, QStringLiteral("stats")},
    {QelJsonCmdType::GetStates, QStringLiteral("get states")},
    {QelJsonCmdType::GetUserData, QStringLiteral("get user data")},
    {QelJsonCmdType::GetLastConnectionData, QStringLiteral("get last connection data")},
    {QelJsonCmdType::CreateAndroidTunnel, QStringLiteral("create android tunnel")},
    {QelJsonCmdType::GetServersList, QStringLiteral("get servers list")},
    {QelJsonCmdType::GetNews, QStringLiteral("get news")},
    {QelJsonCmdType::TapDriver, QStringLiteral("tap driver")},
    {QelJsonCmdType::PingServer, QStringLiteral("ping server")},
    {QelJsonCmdType::SendServerData, QStringLiteral("send server data")},
    {QelJsonCmdType::SendBugReport, QStringLiteral("send bug report")},
    {QelJsonCmdType::BugReportsStatusRequest, QStringLiteral("bug reports status request")},
    {QelJsonCmdType::ClientInfo, QStringLiteral("client info")},
    {QelJsonCmdType::CdbList, QStringLiteral("cdb list")},
    {QelJsonCmdType::NodeInfo, QStringLiteral("node info")},
    {QelJsonCmdType::UpdateOperation, QStringLiteral("update operation")},
    {QelJsonCmdType::GeoIp, QStringLiteral("geo ip")},
};

QelCmdAbstract::QelCmdAbstract(QelJsonCmdType a_cmd, bool a_serviceSide, QObject *a_parent)
    : QObject(a_parent),
      m_serviceSide(a_serviceSide),
      m_command(a_cmd)
{
}

QelJsonCmdType QelCmdAbstract::cmd() const { return m_command; }

void QelCmdAbstract::sendCmd(const QJsonObject *a_params)
{
    // On the service side the payload goes under 'result', otherwise under 'params'; without a
    // payload, only the command is sent.
    QJsonObject message{{QStringLiteral("command"), commandToString(m_command)}};
    if (a_params)
        message.insert(m_serviceSide ? QStringLiteral("result") : QStringLiteral("params"), *a_params);
    emit send(QJsonDocument(message).toJson(QJsonDocument::Indented));
}

QelJsonCmdType QelCmdAbstract::stringToCommand(const QString &a_name)
{
    // Searches the table by value; a name not in the table gives Authorize.
    for (auto it = cmdString.cbegin(); it != cmdString.cend(); ++it)
        if (it.value() == a_name)
            return it.key();
    return QelJsonCmdType::Authorize;
}

QString QelCmdAbstract::commandToString(QelJsonCmdType a_cmd)
{
    auto it = cmdString.constFind(a_cmd);
    // Unlike commandName, a command missing from the table throws std::runtime_error instead of
    // falling back.
    if (it == cmdString.cend())
        throw std::runtime_error("Unknown QelCommand. Add his to cmdStrings!");
    return it.value();
}

QString QelCmdAbstract::commandName(QelJsonCmdType a_cmd)
{
    // A command missing from the table is shown as '#' and its number, for example '#42' for value
    // 42.
    return cmdString.value(a_cmd, QStringLiteral("#%1").arg(static_cast<int>(a_cmd)));
}

QelJsonCmdType QelCmdAbstract::getCommand(const QJsonDocument &a_doc)
{
    const QJsonObject object = a_doc.object();
    if (!object.contains(QStringLiteral("command"))) {
        qCritical() << "Not found command field";
        return QelJsonCmdType::NoCommand;
    }
    // A command value that is not a string reads as an empty text, which matches no name and so
    // gives Authorize.
    return stringToCommand(object.value(QStringLiteral("command")).toString());
}
