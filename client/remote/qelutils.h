#ifndef QELUTILS_H
#define QELUTILS_H

#include <QString>

namespace QelUtils {

// Runs `cmd` with "sh -c" and gives what it wrote to standard output, less one final
// newline; waits at most `msecs` and ends a command still running then. The text is a
// shell command line: never build it from outside data (use QProcess with a list of
// arguments for that). The command gets no input.
QString shellCmd(const QString &cmd, int msecs);

} // namespace QelUtils

#endif // QELUTILS_H
