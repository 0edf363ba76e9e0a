#include "commandstats.h"

#include "terminalctl.h"

namespace Command {

QStringList Stats::names() const
{
    return {QStringLiteral("--stats"), QStringLiteral("-T")};
}

QString Stats::description() const
{
    return QStringLiteral("Activate statistic display mode. Programm will print connection statistic every 1 second.");
}

QList<QMetaType::Type> Stats::argumentTypes() const
{
    return {};
}

bool Stats::execute(const QList<QVariant> &)
{
    printLine("Stats", QStringLiteral("Activating..."));
    m_executed = true;
    return true;
}

void Stats::activate()
{
    if (!m_executed)
        return;
    printLine("Stats", QStringLiteral("Task activated"));
    emit sigActivate();
}

} // namespace Command
