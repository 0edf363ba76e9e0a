// Settings of the front-end model tests, kept apart by Qt's test mode, and runs of the
// same test program as a later start of the client.
#ifndef TEST_MODE_SETTINGS_H
#define TEST_MODE_SETTINGS_H

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>

// Names the store as the program does and puts it under the test mode's folders. The
// first run starts from an empty store; a later start (restartedRun) keeps what it finds.
inline void useTestModeSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
    if (qEnvironmentVariableIsEmpty("OSTREL_MODELS_RESTARTED"))
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).removeRecursively();
}

// True in the run that restartProgram started.
inline bool restartedRun() { return !qEnvironmentVariableIsEmpty("OSTREL_MODELS_RESTARTED"); }

// Runs this test program again, as the next start of the client, with only the named
// test; its exit status, -1 when it did not end normally in time or ran no test. What the
// run printed goes to this program's output.
inline int restartProgram(const QString &a_test)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OSTREL_MODELS_RESTARTED"), QStringLiteral("1"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + a_test});
    const bool ended = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    const QByteArray out = process.readAll();
    fwrite(out.constData(), 1, size_t(out.size()), stdout);
    // a filter that names no test passes too, so ask for the one test's line
    if (!ended || !out.contains("[  PASSED  ] 1 test"))
        return -1;
    return process.exitCode();
}

#endif // TEST_MODE_SETTINGS_H
