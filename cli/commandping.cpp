/*
 * --ping begins no task of its own; its execute turns on the ping flag that ServerList later sends
 * through sigActivate, provided the registered server-list option really is a ServerList.
 */
#include "commandping.h"

#include "commandmanager.h"
#include "commandserverlist.h"

namespace Command {

QStringList Ping::names() const { return {QStringLiteral("--ping"), QStringLiteral("-R")}; }

QString Ping::description() const
{
    return QStringLiteral(
        "Sort servers by ping. Takes up to 10 seconds to process. Use only alongside with --serverlist command.");
}

QList<QMetaType::Type> Ping::argumentTypes() const { return {}; }

bool Ping::execute(const QList<QVariant> &)
{
    printLine("Ping", QStringLiteral("Ping requests activated. It will take up to 10 seconds to process"));
    // qobject_cast gives null if the manager's server-list entry holds another type, and ping then
    // stays off.
    if (!qobject_cast<ServerList *>(Manager::instance()->serverList())) {
        printLine("Ping", QStringLiteral("Ping command internal error: ServerList command is unavailable"));
        return false;
    }
    ServerList::setPingEnabled(true);
    // Returns false either way; the parse rule that Ping needs ServerList keeps it from being
    // given alone.
    return false;
}

void Ping::activate() {}

} // namespace Command
