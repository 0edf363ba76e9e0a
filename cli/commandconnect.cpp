/*
 * Parses the --connect server id into Command::s_serverId during execute and, on activation, emits
 * it as an unsigned id, but only when execute accepted the id.
 */
#include "commandconnect.h"

#include "terminalctl.h"

namespace Command {

QStringList Connect::names() const { return {QStringLiteral("--connect"), QStringLiteral("-C")}; }

QString Connect::description() const
{
    return QStringLiteral("Connect to server. Arguments: ServerID. Use --serverlist to get server ids.");
}

QList<QMetaType::Type> Connect::argumentTypes() const { return {QMetaType::Int}; }

bool Connect::execute(const QList<QVariant> &a_args)
{
    TerminalCtl() << "Cmd::Connect: " << a_args;
    bool ok = false;
    const int id = a_args.value(0).toInt(&ok);
    // The id is stored before it is checked, so a negative value also reaches s_serverId.
    s_serverId = id;
    // A negative id returns false, so no task begins and activate() stays silent.
    if (!ok || id < 0) {
        printLine("Connect", QStringLiteral("Invalid server ID"));
        return false;
    }
    m_executed = true;
    return true;
}

void Connect::activate()
{
    // The cast cannot wrap, because execute refused negative ids before it set m_executed.
    if (announceActivation("Connect"))
        emit sigActivate(static_cast<unsigned int>(s_serverId));
}

} // namespace Command
