#ifndef E2E_STANDIN_H
#define E2E_STANDIN_H

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs the stand-in VPN service for one test: start() with a scenario, control lines
// ("push <json>", "drop", "tunnel up|down", "quit"), and the messages it received.
class E2eStandin
{
public:
    static QString programPath();
    static QString scenarioPath(const QString &a_name); // a file of tests/standin/scenarios
    // True when something already listens on 127.0.0.1:a_port (a test then skips).
    static bool portBusy(quint16 a_port = 22143);

    E2eStandin();
    ~E2eStandin();

    // Starts with a scenario object (or a scenario file) and waits until it listens.
    bool start(const QJsonObject &a_scenario, quint16 a_port = 22143);
    bool startFile(const QString &a_scenarioFile, quint16 a_port = 22143);
    void stop();
    void control(const QByteArray &a_line);

    // Messages received so far, in order (link events left out).
    QList<QJsonObject> messages() const;
    // Link events and messages, in order; events are {"event": "connected"|"disconnected"}.
    QList<QJsonObject> entries() const;
    QStringList commands() const;
    // Waits, on the event loop, until a message with this command has been received
    // a_count times; false on time-out.
    bool waitForCommand(const QString &a_command, int a_count = 1, int a_timeoutMs = 10000) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

#endif // E2E_STANDIN_H
