#include "commanddisconnect.h"

#include "terminalctl.h"

namespace Command {

QStringList Disconnect::names() const
{
    return {QStringLiteral("--disconnect"), QStringLiteral("-D")};
}

QString Disconnect::description() const
{
    return QStringLiteral("Disconnect from server.");
}

QList<QMetaType::Type> Disconnect::argumentTypes() const
{
    return {};
}

bool Disconnect::execute(const QList<QVariant> &)
{
    printLine("Disconnect", QStringLiteral("Processing..."));
    m_executed = true;
    return true;
}

void Disconnect::activate()
{
    if (!m_executed)
        return;
    printLine("Disconnect", QStringLiteral("Task activated"));
    emit sigActivate();
}

} // namespace Command
