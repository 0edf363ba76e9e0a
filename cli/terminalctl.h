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

    // Text from the service made safe for a terminal: every control character
    // (U+0000-U+001F, U+007F-U+009F) becomes "\xHH", so no escape sequence of a server
    // name or message reaches the screen. With a_keepLineFeeds a line feed stays a line
    // break (for messages whose own texts span lines).
    static QString escapeControls(const QString &a_text, bool a_keepLineFeeds = false);

private:
    QString m_text;
    QDebug m_stream;
    bool m_mirrorToLog;
};

#endif // TERMINALCTL_H
