#ifndef STANDINSERVICE_H
#define STANDINSERVICE_H

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

class QTcpSocket;

// A stand-in for the VPN service, for tests and demos: listens on the service port,
// speaks the service's framing and reply shapes, answers from a scenario, records every
// message it receives and takes control lines (push, drop, tunnel, quit) on stdin.
//
// Scenario keys (all optional):
//   servers, update_time        the "get servers list" reply (Port a number, Name dotted)
//   servers_list_delay_ms       delay of that reply
//   servers_list_error          {"code", "message"}: answer the list with this error
//   tunnel                      tunnel up at start: "get states" answers "true"
//   user_data                   "get user data" reply; null leaves it unanswered
//   pings, ping_delay_ms        ms per host ("responseTime" is sent doubled); a delay
//                               below 0, or a host not listed, leaves the ping unanswered
//   connect_error               {"code", "message"}: answer "connection" Connect with it
//   last_connection_delay_ms    delay of "get last connection data" (200)
//   stats, stats_interval_ms    the streamed statistics and their period (1000)
//   drop_after_ms               close the first link this long after it is taken
//   push                        [{"after_ms", "message"}] sent on every new link
//   replies                     {"<command>": [{"delay_ms", "result"} | {"delay_ms",
//                               "message"}]}: replaces the built-in answer; [] records only
// The record file holds one compact JSON object per line: each message received, and
// {"event": "connected"|"disconnected"} for each link.
class StandinService : public QObject
{
    Q_OBJECT
public:
    StandinService(const QJsonObject &a_scenario, const QString &a_recordPath, QObject *a_parent = nullptr);

    bool listen(quint16 a_port);
    // One control line: "push <json>", "drop", "tunnel up|down", "quit".
    void control(const QByteArray &a_line);

private:
    void onNewConnection();
    void onMessage(QTcpSocket *a_client, const QByteArray &a_message);
    void answer(QTcpSocket *a_client, const QString &a_command, const QJsonObject &a_body);
    void reply(QTcpSocket *a_client, const QString &a_command, const QJsonObject &a_result, int a_delayMs = 0);
    void sendStates(QTcpSocket *a_client, const QStringList &a_order, bool a_value, int a_delayMs = 0);
    void setTunnel(bool a_up);
    void sendStats();
    void record(const QJsonObject &a_entry);
    void write(QTcpSocket *a_client, const QJsonObject &a_message);
    void pushAll(const QJsonObject &a_message);

    QJsonObject m_scenario;
    QFile m_record;
    QTcpServer m_server;
    QList<QTcpSocket *> m_clients;
    QTimer m_statsTimer;
    bool m_tunnelUp;
    int m_accepted = 0;
};

#endif // STANDINSERVICE_H
