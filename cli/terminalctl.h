#ifndef TERMINALCTL_H
#define TERMINALCTL_H

#include <QDebug>
#include <QString>

// One line of the program's standard output. Text is collected with the debug
// stream's << (no automatic blanks, no quotes) and printed, with a newline, when the
// object goes away; the line is also mirrored into the log once the logger exists.
//     TerminalCtl() << "Cmd::Stats: " << "Activating...";
class TerminalCtl
{
public:
    TerminalCtl();
    explicit TerminalCtl(bool a_mirrorToLog);
    ~TerminalCtl();

    TerminalCtl(const TerminalCtl &) = delete;
    TerminalCtl &operator=(const TerminalCtl &) = delete;

    template <typename T>
    TerminalCtl &operator<<(const T &a_value)
    {
        m_stream << a_value;
        return *this;
    }

    QString text() const { return m_text; }

private:
    QString m_text;
    QDebug m_stream;
    bool m_mirrorToLog;
};

#endif // TERMINALCTL_H
