/*
 * --notable takes no argument and begins no task; execute only sets the static NoTable::m_value,
 * which stays set for the rest of the process.
 */
#include "commandnotable.h"

namespace Command {

QStringList NoTable::names() const { return {QStringLiteral("--notable"), QStringLiteral("-N")}; }

QString NoTable::description() const
{
    return QStringLiteral(
        "With this option connection will ignore any updatesin the route tabe, related with gateways and etcOnly change will be related with ip on the tun address itself ");
}

QList<QMetaType::Type> NoTable::argumentTypes() const { return {}; }

bool NoTable::m_value = false;

bool NoTable::execute(const QList<QVariant> &)
{
    m_value = true;
    printLine("NoTable", QStringLiteral("Task notable is set on"));
    // Returns false, so this option alone never marks a task as running.
    return false;
}

void NoTable::activate() {}

} // namespace Command
