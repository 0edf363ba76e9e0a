/*
 * Runs one shell command line synchronously under a time limit and returns its standard output as
 * text.
 */
#include "qelutils.h"

#include <QProcess>
#include <QtDebug>

QString QelUtils::shellCmd(const QString &cmd, int msecs)
{
    QProcess process;
    process.start(QStringLiteral("sh"), {QStringLiteral("-c"), cmd}, QIODevice::ReadWrite);
    process.closeWriteChannel();
    // The state test skips kill when the process has already ended or never started; after kill,
    // waits at most one more second.
    if (!process.waitForFinished(msecs) && process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    const QByteArray out = process.readAllStandardOutput();
    // The text stops at the first zero byte of the output.
    QString result = QString::fromUtf8(out.constData(), int(qstrnlen(out.constData(), uint(out.size()))));
    if (result.isEmpty()) {
        qWarning() << "Result shell cmd " << cmd << "is empty";
        return QString();
    }
    if (result.endsWith(QLatin1Char('\n')))
        result.chop(1);
    return result;
}
