#include "commandbase.h"

#include "terminalctl.h"

namespace Command {

int s_timeout = 15000;
int s_serverId = 0;

void Base::printLine(const char *a_name, const QString &a_text)
{
    TerminalCtl() << "Cmd::" << a_name << ": " << a_text;
}

} // namespace Command
