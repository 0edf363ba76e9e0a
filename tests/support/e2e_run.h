#ifndef E2E_RUN_H
#define E2E_RUN_H

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Output of one run of the real ostrel-cli.
struct E2eResult {
    bool finished = false; // false when it had to be killed after the time-out
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QStringList outLines() const;
    QStringList errLines() const;
};

// A private world for running the real ostrel-cli: its own HOME, XDG_CONFIG_HOME and
// TMPDIR, and the fake systemctl first on PATH, recording its calls. The log folder is
// the one the build was configured with (logDir()).
//
// The program is this build's ostrel-cli unless OSTREL_TEST_CLI names another (the armhf
// job runs these tests natively against the armhf program), and it starts through the
// emulator prefix in OSTREL_TEST_EMULATOR when that is set.
class E2eRun
{
public:
    static QString cliPath();
    static QString fakeBinDir();
    static QString logDir();

    E2eRun();

    // Variables for the next runs, e.g. FAKE_ISACTIVE_RC, FAKE_START_RC, FAKE_STARTED_FLAG.
    void setEnv(const QString &a_name, const QString &a_value) { m_env[a_name] = a_value; }
    QString home() const { return m_dir.filePath(QStringLiteral("home")); }
    QString tmp() const { return m_dir.filePath(QStringLiteral("tmp")); }

    // Runs to completion (killed after a_timeoutMs) and returns what it printed.
    E2eResult run(const QStringList &a_args, int a_timeoutMs = 30000);
    // Starts a run that the test ends itself with finish().
    void start(QProcess &a_process, const QStringList &a_args);
    static E2eResult finish(QProcess &a_process, int a_timeoutMs = 30000);

    // Arguments of each fake systemctl call so far, one entry per call.
    QStringList systemctlCalls() const;

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_dir;
    QMap<QString, QString> m_env;
};

#endif // E2E_RUN_H
