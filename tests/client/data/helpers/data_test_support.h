// Shared steps of the client-data tests: a settings store of the test's own, and
// runs of the helper program in a process of its own.
#ifndef DATA_TEST_SUPPORT_H
#define DATA_TEST_SUPPORT_H

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "fresh_settings.h"

struct HelperRun {
    // -1 when the helper did not end normally in time.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the helper with its settings under `configHome`.
inline HelperRun runDataHelper(const QString &configHome, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(OSTREL_DATA_HELPER_PATH), args);
    HelperRun run;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

#endif // DATA_TEST_SUPPORT_H
