// Helpers of the ZIP and bug-report tests: running outside tools, the generated archives,
// and listing what a folder holds.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qt_log_capture.h"

struct ToolResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end (at most 60 s); exitCode -1 when it did not start or finish.
inline ToolResult runTool(const QString &program, const QStringList &args, const QString &workDir = QString(),
                          const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    ToolResult result;
    QProcess p;
    p.setProcessEnvironment(env);
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(1000);
        return result;
    }
    result.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    result.out = p.readAllStandardOutput();
    result.err = p.readAllStandardError();
    return result;
}

// Runs a Python snippet with the given arguments (sys.argv[1:]).
inline ToolResult runPython(const QString &code, const QStringList &args = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return runTool(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), code} + args, QString(), env);
}

// The folder of generated archives: the one named by OSTREL_ZIP_FIXTURES (set for the runs as
// another user), else made once per process by the generator script.
inline QString zipFixtures()
{
    static QTemporaryDir made;
    static QString dir;
    if (!dir.isEmpty())
        return dir;
    const QString given = qEnvironmentVariable("OSTREL_ZIP_FIXTURES");
    if (!given.isEmpty()) {
        dir = given;
        return dir;
    }
    const ToolResult r =
        runTool(QStringLiteral("python3"),
                {QStringLiteral(OSTREL_TESTS_SOURCE_DIR "/client/remote/fixtures/make_zip_fixtures.py"), made.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    dir = made.path();
    return dir;
}

inline QString zipFixture(const QString &name) { return zipFixtures() + QLatin1Char('/') + name; }

// Every path under the folder, relative to it, sorted; links are listed, not followed.
inline QStringList listTree(const QString &root)
{
    QStringList paths;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << QDir(root).relativeFilePath(it.next());
    paths.sort();
    return paths;
}

inline QByteArray readAllOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A test with a scratch folder of its own and a capture of the Qt messages.
class ScratchTest : public ::testing::Test
{
protected:
    QString scratch(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }
    // Writes the bytes to a file of the scratch folder and gives its path.
    QString save(const QString &name, const QByteArray &bytes) const
    {
        const QString path = scratch(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    QTemporaryDir m_dir;
    QtLogCapture m_log;
};
