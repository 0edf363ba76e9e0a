/*
 * Implements the scripted service. A loopback TCP server accepts links and wraps each socket in a
 * QelCmdParser, whose cmdReady feeds onMessage. onMessage records the message, then either
 * schedules the scenario's scripted replies or falls through to answer's built-in handlers. All
 * output goes through reply and write, and delayed writes hold a QPointer so that a socket closed
 * meanwhile is skipped. The client list, the tunnel flag and the stats timer are shared state:
 * setTunnel broadcasts state changes to every link, sendStats streams only while the tunnel is up,
 * and control drives the same paths from stdin.
 */
#include "standinservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>

#include "qelcmdparser.h"

// The tunnel flag starts from the scenario's "tunnel" key, false when absent, so "get states"
// asked before any Connect already reflects it.
StandinService::StandinService(const QJsonObject &a_scenario, const QString &a_recordPath, QObject *a_parent)
    : QObject(a_parent),
      m_scenario(a_scenario),
      m_tunnelUp(a_scenario.value("tunnel").toBool(false))
{
    // Without a record path the file stays closed and record() writes nothing; Append keeps lines
    // already in the file, and Unbuffered hands each entry to the file as it is written.
    if (!a_recordPath.isEmpty()) {
        m_record.setFileName(a_recordPath);
        m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
    }
    connect(&m_server, &QTcpServer::newConnection, this, &StandinService::onNewConnection);
    // The period defaults to 1000 ms; the timer is only started by a "stats" request whose stream
    // flag is true.
    m_statsTimer.setInterval(m_scenario.value("stats_interval_ms").toInt(1000));
    connect(&m_statsTimer, &QTimer::timeout, this, &StandinService::sendStats);
}

bool StandinService::listen(quint16 a_port) { return m_server.listen(QHostAddress::LocalHost, a_port); }

void StandinService::record(const QJsonObject &a_entry)
{
    if (m_record.isOpen())
        m_record.write(QJsonDocument(a_entry).toJson(QJsonDocument::Compact) + '\n');
}

void StandinService::write(QTcpSocket *a_client, const QJsonObject &a_message)
{
    // One write per message, so the terminator never leaves in a piece of its own.
    if (a_client && a_client->state() == QAbstractSocket::ConnectedState)
        a_client->write(QJsonDocument(a_message).toJson(QJsonDocument::Indented) + '\n');
}

void StandinService::pushAll(const QJsonObject &a_message)
{
    for (QTcpSocket *client : qAsConst(m_clients))
        write(client, a_message);
}

void StandinService::onNewConnection()
{
    // Drains every pending connection, since one newConnection signal can stand for several links.
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        // Never decremented, so m_accepted == 1 marks only the first link of the process lifetime.
        ++m_accepted;
        m_clients.append(client);
        record({{"event", "connected"}});
        // The parser is parented to the socket, so the socket's deleteLater also disposes of it.
        auto *parser = new QelCmdParser(client, client);
        connect(parser, &QelCmdParser::cmdReady, this,
                [this, client](const QByteArray &a_message) { onMessage(client, a_message); });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            // Removing the socket before deleteLater keeps pushAll, setTunnel and sendStats from
            // writing to a closing link.
            m_clients.removeAll(client);
            record({{"event", "disconnected"}});
            client->deleteLater();
        });
        // A link drop the scenario asks for, on the first link only.
        const int dropAfter = m_scenario.value("drop_after_ms").toInt(-1);
        if (dropAfter >= 0 && m_accepted == 1) {
            QPointer<QTcpSocket> guard(client);
            QTimer::singleShot(dropAfter, this, [guard] {
                if (guard)
                    guard->disconnectFromHost();
            });
        }
        for (const QJsonValue &push : m_scenario.value("push").toArray()) {
            const QJsonObject item = push.toObject();
            QPointer<QTcpSocket> guard(client);
            QTimer::singleShot(item.value("after_ms").toInt(0), this,
                               [this, guard, item] { write(guard, item.value("message").toObject()); });
        }
    }
}

void StandinService::onMessage(QTcpSocket *a_client, const QByteArray &a_message)
{
    const QJsonObject message = QJsonDocument::fromJson(a_message).object();
    // Input that is not a JSON object, or an empty object, parses to {} and is recorded as raw
    // text under "unparsed"; its command is then empty.
    record(message.isEmpty() ? QJsonObject{{"unparsed", QString::fromUtf8(a_message)}} : message);
    const QString command = message.value("command").toString();
    const QJsonObject body =
        message.contains("params") ? message.value("params").toObject() : message.value("result").toObject();

    // Scripted answers replace the built-in ones: a list of {"delay_ms", "result"} or
    // {"delay_ms", "message"} items; an empty list records only.
    const QJsonObject replies = m_scenario.value("replies").toObject();
    // Example: {"ping server": [{"delay_ms": 50, "result": R}, {"delay_ms": 100, "message": M}]}
    // sends {"command": "ping server", "result": R} after 50 ms and M verbatim after 100 ms, each
    // timed from receipt; an empty list schedules nothing.
    if (replies.contains(command)) {
        QPointer<QTcpSocket> guard(a_client);
        for (const QJsonValue &value : replies.value(command).toArray()) {
            const QJsonObject item = value.toObject();
            const QJsonObject out = item.contains("message")
                                        ? item.value("message").toObject()
                                        : QJsonObject{{"command", command}, {"result", item.value("result")}};
            QTimer::singleShot(item.value("delay_ms").toInt(0), this, [this, guard, out] { write(guard, out); });
        }
        return;
    }
    answer(a_client, command, body);
}

void StandinService::reply(QTcpSocket *a_client, const QString &a_command, const QJsonObject &a_result, int a_delayMs)
{
    const QJsonObject out{{"command", a_command}, {"result", a_result}};
    // A zero or negative delay writes at once, so undelayed replies leave in call order.
    if (a_delayMs <= 0) {
        write(a_client, out);
        return;
    }
    QPointer<QTcpSocket> guard(a_client);
    QTimer::singleShot(a_delayMs, this, [this, guard, out] { write(guard, out); });
}

void StandinService::sendStates(QTcpSocket *a_client, const QStringList &a_order, bool a_value, int a_delayMs)
{
    // Each state goes out as its own "get states" reply, with the value as the string "true" or
    // "false".
    for (const QString &name : a_order)
        reply(a_client, "get states",
              {{"state_name", name}, {"state", a_value ? QStringLiteral("true") : QStringLiteral("false")}}, a_delayMs);
}

void StandinService::setTunnel(bool a_up)
{
    m_tunnelUp = a_up;
    // Up raises session, tunnel, stream; down lowers them in reverse order.
    const QStringList order =
        a_up ? QStringList{"session", "tunnel", "stream"} : QStringList{"stream", "tunnel", "session"};
    for (QTcpSocket *client : qAsConst(m_clients))
        sendStates(client, order, a_up);
    // Bringing the tunnel up does not restart the stats timer; a client must ask for the stream
    // again.
    if (!a_up)
        m_statsTimer.stop();
}

void StandinService::sendStats()
{
    if (!m_tunnelUp)
        return;
    // A scenario "stats" object replaces these defaults whole rather than merging with them.
    const QJsonObject stats = m_scenario.value("stats").toObject({{"read_bytes", "123456"},
                                                                  {"write_bytes", "654321"},
                                                                  {"read_package", "100"},
                                                                  {"write_package", "200"},
                                                                  {"server_name", "s1.test"}});
    for (QTcpSocket *client : qAsConst(m_clients))
        reply(client, "stats", stats);
}

void StandinService::answer(QTcpSocket *a_client, const QString &a_command, const QJsonObject &a_body)
{
    if (a_command == "get states") {
        sendStates(a_client, {"session", "tunnel", "stream"}, m_tunnelUp);
    } else if (a_command == "get user data") {
        // A "user_data" key present but null means no answer; an absent key gets the default user.
        if (m_scenario.value("user_data").isNull() && m_scenario.contains("user_data"))
            return;
        reply(a_client, a_command,
              m_scenario.value("user_data").toObject({{"user", "u1"}, {"password", "p1"}, {"address", "10.9.9.9"}}));
    } else if (a_command == "tap driver") {
        reply(a_client, a_command, {{"value", "ok"}});
    } else if (a_command == "get servers list") {
        if (m_scenario.contains("servers_list_error")) {
            reply(a_client, a_command, {{"error", m_scenario.value("servers_list_error")}});
            return;
        }
        reply(a_client, a_command,
              {{"servers", m_scenario.value("servers").toArray()},
               {"update_time", m_scenario.value("update_time").toString("1700000000")}},
              m_scenario.value("servers_list_delay_ms").toInt(0));
    } else if (a_command == "ping server") {
        const int delay = m_scenario.value("ping_delay_ms").toInt(0);
        const QString host = a_body.value("host").toString();
        const QJsonObject pings = m_scenario.value("pings").toObject();
        // Example: with pings {"a.test": 30} and a request for host a.test, responseTime 60 is
        // sent; a host missing from pings gets no reply at all.
        if (delay < 0 || !pings.contains(host))
            return;
        // The client halves what it receives.
        reply(a_client, a_command,
              {{"host", host}, {"port", a_body.value("port")}, {"responseTime", 2 * pings.value(host).toInt()}}, delay);
    } else if (a_command == "connection") {
        const QString action = a_body.value("action").toString();
        if (action == "Connect") {
            if (m_scenario.contains("connect_error")) {
                reply(a_client, a_command, {{"error", m_scenario.value("connect_error")}});
                return;
            }
            // The empty acknowledgement is written first, then the up states are broadcast to
            // every link, this one included.
            reply(a_client, a_command, {});
            setTunnel(true);
        } else if (action == "Disconnect") {
            // Disconnect gets no direct reply, only the down-state broadcast to every link.
            setTunnel(false);
        }
    } else if (a_command == "get last connection data") {
        // Defaults to 200 ms when the scenario gives no delay.
        reply(a_client, a_command, {{"last_connection", QDateTime::currentDateTime().toString("hh:mm:ss dd.MM.yyyy")}},
              m_scenario.value("last_connection_delay_ms").toInt(200));
    } else if (a_command == "stats") {
        if (a_body.value("stream").toBool()) {
            // Checking isActive avoids restarting a running timer, which would push the next tick
            // back by a full period.
            if (!m_statsTimer.isActive())
                m_statsTimer.start();
        } else {
            m_statsTimer.stop();
        }
    }
    // "node info", "client info" and anything else: recorded only.
}

void StandinService::control(const QByteArray &a_line)
{
    // Trimming tolerates a trailing carriage return or spaces around the control word.
    const QByteArray line = a_line.trimmed();
    if (line.startsWith("push ")) {
        // JSON after "push " that does not parse as an object is sent to every link as {}.
        pushAll(QJsonDocument::fromJson(line.mid(5)).object());
    } else if (line == "drop") {
        // Iterates over a copy, because disconnectFromHost can emit disconnected at once, and that
        // handler removes the socket from m_clients.
        for (QTcpSocket *client : QList<QTcpSocket *>(m_clients))
            client->disconnectFromHost();
    } else if (line == "tunnel up") {
        setTunnel(true);
    } else if (line == "tunnel down") {
        setTunnel(false);
    } else if (line == "quit") {
        // Ends the event loop, so app.exec() in main returns.
        QCoreApplication::quit();
    }
}
