// The stand-in service answers as the client expects the VPN service to.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "e2e_standin.h"
#include "qelcmdparser.h"

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Each request goes out as indented JSON followed by a newline, one message per write.
QByteArray frame(const QJsonObject &a_message)
{
    return QJsonDocument(a_message).toJson(QJsonDocument::Indented) + '\n';
}

// A raw link to the stand-in that collects the replies.
struct RawLink {
    QTcpSocket socket;
    // The parser reads the same socket the requests are written to and emits each complete reply
    // through cmdReady.
    QelCmdParser parser{&socket};
    // Holds every reply since the last clear, in arrival order; waitFor counts against this list,
    // so the tests clear it before a new batch of expected replies.
    QList<QJsonObject> replies;

    bool open(quint16 a_port)
    {
        // The handler is connected before the connection opens, so no early reply is missed; a
        // reply that is not a JSON object still adds an empty object, which keeps the count right.
        QObject::connect(&parser, &QelCmdParser::cmdReady,
                         [this](const QByteArray &a_msg) { replies << QJsonDocument::fromJson(a_msg).object(); });
        socket.connectToHost(QHostAddress::LocalHost, a_port);
        // Returns false if the link is not up within five seconds.
        return socket.waitForConnected(5000);
    }
    void send(const QString &a_command, const QJsonObject &a_params = {})
    {
        QJsonObject message{{"command", a_command}};
        // A command without parameters is sent with no "params" key at all rather than an empty
        // object.
        if (!a_params.isEmpty())
            message.insert("params", a_params);
        socket.write(frame(message));
    }
    bool waitFor(int a_count, int a_timeoutMs = 5000)
    {
        // The count is cumulative: "get states" brings three replies, so waiting for the reply to
        // "get user data" means waiting for four.
        return QTest::qWaitFor([&] { return replies.size() >= a_count; }, a_timeoutMs);
    }
    // "state_name=state" of each "get states" reply, in order.
    QStringList states() const
    {
        QStringList out;
        // Replies to other commands are skipped, so a reply with state_name "tunnel" and state
        // "true" gives "tunnel=true" and nothing else enters the list.
        for (const QJsonObject &reply : replies) {
            if (reply.value("command").toString() == QStringLiteral("get states")) {
                const QJsonObject r = reply.value("result").toObject();
                out << r.value("state_name").toString() + "=" + r.value("state").toString();
            }
        }
        return out;
    }
};

const QJsonArray kServers = {
    QJsonObject{{"Address", "10.0.0.1"},
                {"Address6", ""},
                {"Port", 8079},
                {"Name", "s1.test"},
                {"State", "online"},
                {"Location", "AA"},
                {"OrderHash", ""}},
    QJsonObject{{"Address", "10.0.0.2"},
                {"Address6", ""},
                {"Port", 8080},
                {"Name", "s2.test"},
                {"State", "online"},
                {"Location", "BB"},
                {"OrderHash", ""}},
};

} // namespace

TEST(E2eStandin, ConnectDisconnectAndStatisticsFollowTheTunnel)
{
    const quint16 port = freePort();
    E2eStandin service;
    ASSERT_TRUE(
        service.start({{"servers", kServers}, {"stats_interval_ms", 100}, {"last_connection_delay_ms", 0}}, port));
    RawLink link;
    ASSERT_TRUE(link.open(port));

    // One "get states" request draws three replies, one per state, in the order session, tunnel,
    // stream.
    link.send("get states");
    ASSERT_TRUE(link.waitFor(3));
    EXPECT_EQ(link.states(), (QStringList{"session=false", "tunnel=false", "stream=false"}));

    link.send("get user data");
    ASSERT_TRUE(link.waitFor(4));
    EXPECT_EQ(link.replies.last().value("result").toObject(),
              (QJsonObject{{"user", "u1"}, {"password", "p1"}, {"address", "10.9.9.9"}}));

    link.send("get servers list");
    ASSERT_TRUE(link.waitFor(5));
    // The scenario's server array comes back unchanged.
    EXPECT_EQ(link.replies.last().value("result").toObject().value("servers").toArray(), kServers);

    link.replies.clear();
    link.send("connection", {{"action", "Connect"},
                             {"address", "10.0.0.2"},
                             {"port", 8080},
                             {"user", "u1"},
                             {"password", "p1"},
                             {"updateRouteTable", true}});
    // Four replies are awaited after Connect: the connection reply itself and one state change for
    // each of the three states.
    ASSERT_TRUE(link.waitFor(4));
    EXPECT_EQ(link.replies.first(), (QJsonObject{{"command", "connection"}, {"result", QJsonObject()}}))
        << "a successful connection reply carries no message";
    EXPECT_EQ(link.states(), (QStringList{"session=true", "tunnel=true", "stream=true"}));

    link.send("get last connection data");
    link.send("stats", {{"stream", true}});
    // Seven counts the four replies kept from the connection step plus at least one for each of
    // the two new requests; stats replies keep coming on the 100 ms timer, so the loop may see
    // several.
    ASSERT_TRUE(link.waitFor(7));
    int stats = 0;
    for (const QJsonObject &reply : link.replies) {
        if (reply.value("command").toString() == QStringLiteral("stats")) {
            ++stats;
            EXPECT_TRUE(reply.value("result").toObject().value("read_bytes").isString()) << "counters are text";
        }
        if (reply.value("command").toString() == QStringLiteral("get last connection data")) {
            // The last connection time is checked only as a text of 19 characters.
            EXPECT_EQ(reply.value("result").toObject().value("last_connection").toString().size(), 19);
        }
    }
    EXPECT_GE(stats, 1);

    link.replies.clear();
    link.send("connection", {{"action", "Disconnect"}});
    // After Disconnect the three states fall in the reverse of the order they rose: stream first,
    // session last.
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.states().size() >= 3; }, 5000));
    EXPECT_EQ(link.states(), (QStringList{"stream=false", "tunnel=false", "session=false"}));

    ASSERT_TRUE(service.waitForCommand("connection", 2));
    // The index found in commands() is used in messages(), so the two lists run in step; indexOf
    // finds the first "connection", the Connect request, not the later Disconnect.
    const QJsonObject connect = service.messages().at(service.commands().indexOf("connection"));
    EXPECT_EQ(connect.value("params").toObject().value("address").toString(), QStringLiteral("10.0.0.2"));
}

TEST(E2eStandin, ScenarioErrorsPingsAndScriptedReplies)
{
    const quint16 port = freePort();
    E2eStandin service;
    const QJsonObject error{{"code", -1025}, {"message", "Server not available"}};
    ASSERT_TRUE(
        service.start({{"servers", kServers},
                       {"pings", QJsonObject{{"10.0.0.1", 30}}},
                       {"ping_delay_ms", 0},
                       {"connect_error", error},
                       {"user_data", QJsonValue::Null},
                       {"replies", QJsonObject{{"get news", QJsonArray{QJsonObject{{"result", QJsonObject{{"n", 1}}}}}},
                                               {"get servers list", QJsonArray{}}}}},
                      port));
    RawLink link;
    ASSERT_TRUE(link.open(port));

    link.send("get user data"); // unanswered
    link.send("get servers list"); // scripted: record only
    link.send("ping server", {{"host", "10.0.0.2"}, {"port", 8080}}); // not in the scenario: unanswered
    link.send("ping server", {{"host", "10.0.0.1"}, {"port", 8079}});
    link.send("connection", {{"action", "Connect"}});
    link.send("get news");
    // Answered at once, so every request above has been dealt with when it arrives.
    link.send("tap driver", {{"action", "check"}});
    ASSERT_TRUE(link.waitFor(4));
    ASSERT_EQ(link.replies.size(), 4);
    // The scripted reply leaves on a timer, so it may come before or after the marker.
    const QJsonObject marker{{"command", "tap driver"}, {"result", QJsonObject{{"value", "ok"}}}};
    // Once the marker is removed, the other three replies stand in the order their requests were
    // sent.
    EXPECT_EQ(link.replies.removeAll(marker), 1);
    EXPECT_EQ(link.replies.at(0).value("result").toObject(),
              (QJsonObject{{"host", "10.0.0.1"}, {"port", 8079}, {"responseTime", 60}}));
    EXPECT_EQ(link.replies.at(1).value("result").toObject(), (QJsonObject{{"error", error}}));
    EXPECT_EQ(link.replies.at(2), (QJsonObject{{"command", "get news"}, {"result", QJsonObject{{"n", 1}}}}));
    // commands() records every request, answered or not, in arrival order.
    EXPECT_EQ(service.commands(), (QStringList{"get user data", "get servers list", "ping server", "ping server",
                                               "connection", "get news", "tap driver"}));
}
