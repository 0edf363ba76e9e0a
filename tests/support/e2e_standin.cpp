#include "e2e_standin.h"

#include <QFile>
#include <QJsonDocument>
#include <QTest>

#include "qelserviceclient.h"

QString E2eStandin::programPath() { return QStringLiteral(OSTREL_BINARY_DIR "/tests/ostrel-standin-service"); }

QString E2eStandin::scenarioPath(const QString &a_name)
{
    return QStringLiteral(OSTREL_TESTS_SOURCE_DIR "/standin/scenarios/") + a_name;
}

bool E2eStandin::portBusy(quint16 a_port)
{
    // Read from the kernel's tables: a probe connection would disturb a real service.
    for (bool v6 : {false, true}) {
        QFile table(v6 ? QStringLiteral("/proc/net/tcp6") : QStringLiteral("/proc/net/tcp"));
        // Checks the IPv4 table, then the IPv6 table; a negative listenerUid means no listener in
        // that table, and a table that cannot be opened counts as free.
        if (table.open(QIODevice::ReadOnly) && QelServiceClient::listenerUid(table.readAll(), a_port, v6) >= 0)
            return true;
    }
    return false;
}

E2eStandin::E2eStandin() = default;

E2eStandin::~E2eStandin() { stop(); }

bool E2eStandin::start(const QJsonObject &a_scenario, quint16 a_port)
{
    const QString path = m_dir.filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(a_scenario).toJson());
    file.close();
    return startFile(path, a_port);
}

bool E2eStandin::startFile(const QString &a_scenarioFile, quint16 a_port)
{
    m_process.setProgram(programPath());
    m_process.setArguments({QStringLiteral("--scenario"), a_scenarioFile, QStringLiteral("--record"),
                            m_dir.filePath(QStringLiteral("record.jsonl")), QStringLiteral("--port"),
                            QString::number(a_port)});
    // Standard error goes straight to the test's, leaving the readable channel for the "listening"
    // line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return false;
    // The stand-in says "listening <port>" once it accepts links.
    while (!m_process.canReadLine()) {
        if (!m_process.waitForReadyRead(10000))
            return false;
    }
    return m_process.readLine().startsWith("listening");
}

void E2eStandin::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void E2eStandin::control(const QByteArray &a_line)
{
    m_process.write(a_line + '\n');
    m_process.waitForBytesWritten(1000);
}

QList<QJsonObject> E2eStandin::entries() const
{
    QList<QJsonObject> out;
    QFile file(m_dir.filePath(QStringLiteral("record.jsonl")));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The record is read again in full on every call, and a line that is not a JSON object becomes
    // an empty object.
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

QList<QJsonObject> E2eStandin::messages() const
{
    QList<QJsonObject> out;
    for (const QJsonObject &entry : entries())
        if (!entry.contains(QStringLiteral("event")))
            out << entry;
    return out;
}

QStringList E2eStandin::commands() const
{
    QStringList out;
    // A message without "command" adds an empty string.
    for (const QJsonObject &message : messages())
        out << message.value(QStringLiteral("command")).toString();
    return out;
}

bool E2eStandin::waitForCommand(const QString &a_command, int a_count, int a_timeoutMs) const
{
    return QTest::qWaitFor([&] { return commands().count(a_command) >= a_count; }, a_timeoutMs);
}
