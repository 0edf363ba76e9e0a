#include "terminalctl.h"

#include <cstdio>

#include "qellogger.h"

TerminalCtl::TerminalCtl()
    : TerminalCtl(true)
{
}

TerminalCtl::TerminalCtl(bool a_mirrorToLog)
    : m_stream(&m_text),
      m_mirrorToLog(a_mirrorToLog)
{
    m_stream.nospace().noquote();
}

TerminalCtl::~TerminalCtl()
{
    std::puts(m_text.toUtf8().constData());
    // Lines must reach a pipe or file at once: a run ended by a signal would lose them,
    // and the output of child commands would come out of order.
    std::fflush(stdout);
    if (m_mirrorToLog && QelLogger::instance())
        qInfo() << m_text;
}
