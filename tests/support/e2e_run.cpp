/*
 * Runs the command-line program in a private environment and collects what it printed. start()
 * builds the command, with the emulator prefix, and the environment; finish() waits, kills on
 * time-out and reads both channels; run() does both. The temporary folder made by the constructor
 * holds HOME, TMPDIR and the fake systemctl's log, which systemctlCalls() reads back.
 */
#include "e2e_run.h"

#include "child_run.h"

#include <QDir>
#include <QFile>

// Drops the one empty piece that a trailing newline leaves: "a\nb\n" gives {"a", "b"}, and empty
// text gives no lines at all.
static QStringList linesOf(const QByteArray &a_text)
{
    QStringList lines = QString::fromUtf8(a_text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList E2eResult::outLines() const { return linesOf(out); }

QStringList E2eResult::errLines() const { return linesOf(err); }

QString E2eRun::cliPath()
{
    const QString other = qEnvironmentVariable("OSTREL_TEST_CLI");
    return other.isEmpty() ? QStringLiteral(OSTREL_CLI_PATH) : other;
}

QString E2eRun::fakeBinDir() { return QStringLiteral(OSTREL_TESTS_SOURCE_DIR "/support/fake-bin"); }

QString E2eRun::logDir() { return QStringLiteral(OSTREL_LOG_ROOT "/ostrel"); }

E2eRun::E2eRun()
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home/.config"));
    QDir(m_dir.path()).mkpath(QStringLiteral("tmp"));
}

QProcessEnvironment E2eRun::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
    env.insert(QStringLiteral("TMPDIR"), tmp());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    // Putting fakeBinDir() first means its programs are found before real ones of the same name.
    env.insert(QStringLiteral("PATH"), fakeBinDir() + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("FAKE_SYSTEMCTL_LOG"), m_dir.filePath(QStringLiteral("systemctl.log")));
    // m_env is applied last, so values from setEnv() override everything set above, PATH and HOME
    // included.
    for (auto it = m_env.cbegin(); it != m_env.cend(); ++it)
        env.insert(it.key(), it.value());
    return env;
}

void E2eRun::start(QProcess &a_process, const QStringList &a_args)
{
    std::vector<std::string> args;
    for (const QString &arg : a_args)
        args.push_back(arg.toStdString());
    QStringList command;
    for (const std::string &word : emulatedCommand(cliPath().toStdString(), args))
        command << QString::fromStdString(word);
    a_process.setProgram(command.takeFirst());
    a_process.setArguments(command);
    a_process.setProcessEnvironment(environment());
    a_process.start();
    a_process.waitForStarted(5000);
}

E2eResult E2eRun::finish(QProcess &a_process, int a_timeoutMs)
{
    E2eResult result;
    result.finished = a_process.waitForFinished(a_timeoutMs);
    if (!result.finished) {
        a_process.kill();
        a_process.waitForFinished(5000);
    }
    // A crash, or the kill after a time-out, gives -1 instead of the process's exit code.
    result.exitCode = a_process.exitStatus() == QProcess::NormalExit ? a_process.exitCode() : -1;
    result.out = a_process.readAllStandardOutput();
    result.err = a_process.readAllStandardError();
    return result;
}

E2eResult E2eRun::run(const QStringList &a_args, int a_timeoutMs)
{
    QProcess process;
    start(process, a_args);
    return finish(process, a_timeoutMs);
}

QStringList E2eRun::systemctlCalls() const
{
    QFile file(m_dir.filePath(QStringLiteral("systemctl.log")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return linesOf(file.readAll());
}
