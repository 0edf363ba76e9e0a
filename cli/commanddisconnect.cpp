/*
 * The --disconnect option takes no arguments; execute always begins a task, and activate then
 * prints "Task activated" and emits sigActivate.
 */
#include "commanddisconnect.h"

namespace Command {

QStringList Disconnect::names() const { return {QStringLiteral("--disconnect"), QStringLiteral("-D")}; }

QString Disconnect::description() const { return QStringLiteral("Disconnect from server."); }

QList<QMetaType::Type> Disconnect::argumentTypes() const { return {}; }

// The argument list is ignored because argumentTypes is empty.
bool Disconnect::execute(const QList<QVariant> &) { return beginTask("Disconnect", QStringLiteral("Processing...")); }

void Disconnect::activate()
{
    if (announceActivation("Disconnect"))
        emit sigActivate();
}

} // namespace Command
