/*
 * Shared output and task bookkeeping for the options: each line goes to the terminal with a
 * "Cmd::" prefix, and a task option's activation depends on beginTask having run first.
 */
#include "commandbase.h"

#include "terminalctl.h"

namespace Command {

// Defaults that stay in effect unless --timeout or --connect overwrite them.
int s_timeout = 15000;
int s_serverId = 0;

void Base::printLine(const char *a_name, const QString &a_text)
{
    TerminalCtl() << "Cmd::" << a_name << ": " << a_text;
}

bool TaskBase::beginTask(const char *a_name, const QString &a_text)
{
    printLine(a_name, a_text);
    m_executed = true;
    return true;
}

bool TaskBase::announceActivation(const char *a_name)
{
    if (!m_executed)
        return false;
    printLine(a_name, QStringLiteral("Task activated"));
    return true;
}

} // namespace Command
