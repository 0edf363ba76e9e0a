// Shared steps of the client-data tests: a settings store of the test's own, and
// runs of the helper program in a process of its own.
#ifndef DATA_TEST_SUPPORT_H
#define DATA_TEST_SUPPORT_H

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "child_run.h"
#include "fresh_settings.h"

struct HelperRun {
    // -1 when the helper did not end normally in time.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the data helper with its settings under `configHome` (through the emulator in a
// cross-built test, child_run.h).
inline HelperRun runDataHelper(const QString &configHome, const QStringList &args)
{
    std::vector<std::string> argv;
    for (const QString &arg : args)
        argv.push_back(arg.toStdString());
    const ChildRun child =
        runChild(OSTREL_DATA_HELPER_PATH, argv, {{"XDG_CONFIG_HOME", configHome.toStdString()}});
    HelperRun run;
    run.exitCode = child.exitCode;
    run.out = QString::fromStdString(child.out).trimmed();
    run.err = QString::fromStdString(child.err);
    return run;
}

#endif // DATA_TEST_SUPPORT_H
