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

QString TerminalCtl::escapeControls(const QString &a_text, bool a_keepLineFeeds)
{
    QString out;
    out.reserve(a_text.size());
    for (const QChar c : a_text) {
        const ushort u = c.unicode();
        const bool control = u < 0x20 || (u >= 0x7F && u <= 0x9F);
        if (control && !(a_keepLineFeeds && u == '\n'))
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}
