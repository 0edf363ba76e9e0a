/*
 * --timeout stores its Int argument in Command::s_timeout, raised to at least 250 ms, and begins
 * no task of its own.
 */
#include "commandtimeout.h"

namespace Command {

QStringList Timeout::names() const { return {QStringLiteral("--timeout"), QStringLiteral("-Q")}; }

QString Timeout::description() const
{
    return QStringLiteral(
        "Set tasks timeout time in milliseconds. Min is 250 msec. Default is 15000 msec. Any task will be stopped when timer runs out. This command will change delay, before tasks will be considered failed.");
}

QList<QMetaType::Type> Timeout::argumentTypes() const { return {QMetaType::Int}; }

int Timeout::value() { return s_timeout; }

bool Timeout::execute(const QList<QVariant> &a_args)
{
    // Example: "--timeout 100" and "--timeout -5" both store 250, and a missing value reads as 0
    // and also becomes 250.
    s_timeout = qMax(a_args.value(0).toInt(), c_minimum);
    printLine("Timeout", QStringLiteral("Task timeout is set to %1msec.").arg(s_timeout));
    return false;
}

void Timeout::activate() {}

} // namespace Command
