/*
 * --stats takes no arguments; execute always begins a task and prints "Activating...", and
 * activate emits sigActivate only after that.
 */
#include "commandstats.h"

namespace Command {

QStringList Stats::names() const { return {QStringLiteral("--stats"), QStringLiteral("-T")}; }

QString Stats::description() const
{
    return QStringLiteral("Activate statistic display mode. Programm will print connection statistic every 1 second.");
}

QList<QMetaType::Type> Stats::argumentTypes() const { return {}; }

bool Stats::execute(const QList<QVariant> &) { return beginTask("Stats", QStringLiteral("Activating...")); }

void Stats::activate()
{
    if (announceActivation("Stats"))
        emit sigActivate();
}

} // namespace Command
