/*
 * Names of the members in parameter objects, which command accepts which, and masking of password
 * values in log text. toString maps a Params value to its member name. isParamsAvailable consults
 * availableParams. maskSecrets rewrites raw message text with a regular expression.
 */
#include "qeljsonparams.h"

#include <QDebug>
#include <QRegularExpression>

#include <stdexcept>

#include "qelcmdabstract.h"

// Commands listed with an empty list, and commands not listed at all, both make isParamsAvailable
// return false for every parameter; they differ only in the warning logged.
const QMap<QelJsonCmdType, QList<QelJsonParams::Params>> QelJsonParams::availableParams = {
    {QelJsonCmdType::Authorize, {Address, Port, User, Password, Disconnect}},
    {QelJsonCmdType::Connection, {Address, Port, User, Password, Disconnect}},
    {QelJsonCmdType::GetStates, {}},
    {QelJsonCmdType::GetUserData, {}},
    {QelJsonCmdType::GetLastConnectionData, {}},
    {QelJsonCmdType::SendServerData, {}},
    {QelJsonCmdType::LastConnection, {LastConnection}},
    {QelJsonCmdType::CreateAndroidTunnel, {Address, Gateway, UpstreamSocket}},
    {QelJsonCmdType::TapDriver, {Value}},
    {QelJsonCmdType::PingServer, {Host, Port}},
    {QelJsonCmdType::CdbList, {Cdb, Value}},
};

QString QelJsonParams::toString(Params a_param)
{
    // A function-local static, built on the first call; C++ makes that initialisation happen once
    // even across threads.
    static const QMap<Params, QString> paramsName = {
        {Value, QStringLiteral("value")},
        {StateName, QStringLiteral("state_name")},
        {Message, QStringLiteral("message")},
        {Address, QStringLiteral("address")},
        {Port, QStringLiteral("port")},
        {User, QStringLiteral("user")},
        {Password, QStringLiteral("password")},
        {Disconnect, QStringLiteral("disconnect")},
        {LastConnection, QStringLiteral("last_connection")},
        {Gateway, QStringLiteral("gateway")},
        {UpstreamSocket, QStringLiteral("upstream_socket")},
        {Host, QStringLiteral("host")},
        {Cdb, QStringLiteral("cdb")},
    };
    auto it = paramsName.constFind(a_param);
    // For example, Params(11), the gap in the enum, throws here.
    if (it == paramsName.cend())
        throw std::runtime_error("Unknown QelJsonParams. Add his to paramsName!");
    return it.value();
}

bool QelJsonParams::isParamsAvailable(const QelJsonCmdType &a_cmd, const Params &a_param)
{
    auto it = availableParams.constFind(a_cmd);
    if (it == availableParams.cend()) {
        qWarning() << "Unknown QelJsonParams. Maybe add his to paramsName?";
        return false;
    }
    if (it->isEmpty()) {
        qWarning() << "Something wrong params list for command:" << QelCmdAbstract::commandName(a_cmd) << "is empty!";
        return false;
    }
    return it->contains(a_param);
}

// Traces: {"password":"p\"q"} becomes {"password":"***"}, because the escaped quote is consumed
// inside the value. Cut text {"password":"abc becomes {"password":"***, with group 2 matching the
// empty end. A text ending in a lone backslash has that backslash consumed by \\?$.
QString QelJsonParams::maskSecrets(const QString &a_raw)
{
    // A string value up to its closing quote (escaped quotes included), or, when the
    // text is cut inside the value, up to the end of the text.
    static const QRegularExpression pattern(QStringLiteral("(\"password\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*(\"|\\\\?$)"));
    // Nearly every message has no such member: the search for the name alone is far cheaper.
    if (!a_raw.contains(QLatin1String("\"password\"")))
        return a_raw;
    QString masked = a_raw;
    // Every match is replaced; \1 restores the name and opening quote, and \2 restores the closing
    // quote or nothing.
    masked.replace(pattern, QStringLiteral("\\1***\\2"));
    return masked;
}

QByteArray QelJsonParams::maskSecrets(const QByteArray &a_raw)
{
    // Bytes that are not valid UTF-8 turn into U+FFFD when decoded, so the output can differ from
    // the input beyond the mask.
    return maskSecrets(QString::fromUtf8(a_raw)).toUtf8();
}
