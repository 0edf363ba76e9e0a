// The command objects behind the dispatcher, as the connection controller registers
// them: each under its own number and name, reached by wire messages in either
// body member, and sending through the dispatcher.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "all_service_commands.h"
#include "cmd_harness.h"

using namespace cmdtest;

using AllCommands = AllServiceCommands;

// Every command object is checked against its own table row: the number cmd() returns, the wire
// name commandToString gives for that number, and the side it claims. All of them are then
// registered with one controller so that a clash of numbers would show up.
TEST(CmdDispatch, EachCommandHasItsOwnNumberNameAndSide)
{
    AllCommands c;
    // One row per command holds the object, the number its cmd() must equal, the exact wire name,
    // and whether it reports itself as service-side, which is true only for server data, client
    // info and geo ip.
    const struct {
        QelCmdAbstract *cmd;
        int number;
        const char *name;
        bool serviceSide;
    } rows[] = {
        {&c.auth, 0, "authorize", false},
        {&c.connect, 1, "connection", false},
        {&c.stats, 2, "stats", false},
        {&c.states, 3, "get states", false},
        {&c.userData, 4, "get user data", false},
        {&c.lastConnection, 5, "get last connection data", false},
        {&c.androidTunnel, 7, "create android tunnel", false},
        {&c.serversList, 8, "get servers list", false},
        {&c.news, 9, "get news", false},
        {&c.tunTap, 10, "tap driver", false},
        {&c.ping, 11, "ping server", false},
        {&c.serverData, 12, "send server data", true},
        {&c.sendBugReport, 13, "send bug report", false},
        {&c.bugReportsStatus, 15, "bug reports status request", false},
        {&c.tray, 18, "client info", true},
        {&c.cdb, 19, "cdb list", false},
        {&c.node, 20, "node info", false},
        {&c.update, 21, "update operation", false},
        {&c.geoIp, 22, "geo ip", true},
    };
    QelJsonCmdController controller;
    // Logs gathers log output from here on, so the check after the loop sees every message the
    // registrations wrote.
    Logs logs;
    for (const auto &r : rows) {
        EXPECT_EQ(static_cast<int>(r.cmd->cmd()), r.number) << r.name;
        EXPECT_EQ(QelCmdAbstract::commandToString(r.cmd->cmd()), QString::fromLatin1(r.name));
        EXPECT_EQ(r.cmd->isServiceSide(), r.serviceSide) << r.name;
        controller.addNewHandler(r.cmd);
    }
    // No registration may be refused as a duplicate, and on failure the captured text is printed
    // to show which one was.
    EXPECT_FALSE(logs.any("already exists")) << logs.all().toStdString();
    // Lookup by number must return the very object registered, which also shows that no later
    // registration displaced an earlier one.
    for (const auto &r : rows)
        EXPECT_EQ(controller.findHandler(r.cmd->cmd()), r.cmd) << r.name;
}

// Wire messages go to the controller as text, and each must reach the command whose name it
// carries and raise that command's signal. Sends started on commands must come out of the
// controller's sendQelCmd signal.
TEST(CmdDispatch, WireMessagesReachTheirCommandAndSendsLeaveThroughTheDispatcher)
{
    AllCommands c;
    QelJsonCmdController controller;
    for (QelCmdAbstract *cmd : c.all())
        controller.addNewHandler(cmd);

    // Events records each tracked signal by its label, with any arguments in parentheses, in the
    // order the signals fire.
    Events events;
    events.track(&c.tunTap, &QelCmdTunTap::sigTapOk, "tapOk");
    events.track(&c.states, &QelCmdStates::sigTunnelCreated, "tunnelCreated");
    events.track(&c.connect, &QelCmdConnect::errorMessage, "connectError");
    events.track(&c.tray, &QelCmdSystemTray::quitRequest, "quit");
    events.track(&c.geoIp, &QelCmdGeoIP::sigGeoIP, "geo");
    events.track(&c.ping, &QelCmdPingServer::sigPingReceived, "ping");

    // An indented, multi-line message is accepted just like the compact ones below.
    controller.handleCmd("{\n    \"command\": \"tap driver\",\n    \"result\": {\"value\": \"ok\"}\n}\n");
    // The states command finds its body under params, not result, and the text "true" for the
    // tunnel state raises sigTunnelCreated.
    controller.handleCmd(R"({"command":"get states","params":{"state_name":"tunnel","state":"true"}})");
    // For code 110 the emitted text is the command's own sentence, not the message x from the
    // wire.
    controller.handleCmd(R"({"command":"connection","result":{"error":{"code":110,"message":"x"}}})");
    controller.handleCmd(R"({"command":"client info","result":{"action":"apllication_quit"}})");
    // With both members present, the value under result (FR) is the one emitted, not the DE under
    // params.
    controller.handleCmd(R"({"command":"geo ip","result":{"geo_ip":"FR"},"params":{"geo_ip":"DE"}})");
    // The time arrives as 10 but the signal carries 5, so the command changes it before emitting.
    controller.handleCmd(R"({"command":"ping server","result":{"host":"h","port":1,"responseTime":10}})");
    // Signals must appear in the same order as the messages, so each handleCmd delivers its signal
    // before it returns.
    EXPECT_EQ(events.log, QStringList({"tapOk", "tunnelCreated",
                                       "connectError(Server not available. Network connection is disabled.)", "quit",
                                       "geo(FR)", "ping(h, 1, 5)"}));

    // Registered commands send through the controller, so a spy on sendQelCmd sees every outgoing
    // message.
    QSignalSpy out(&controller, &QelJsonCmdController::sendQelCmd);
    c.tray.clientStarted();
    c.tunTap.sendCmd(QelCmdTunTap::Check);
    ASSERT_EQ(out.count(), 2);
    // Messages are compared as parsed objects, so spacing and key order in the sent text do not
    // matter.
    EXPECT_EQ(QJsonDocument::fromJson(out.at(0).at(0).toByteArray()).object(),
              json(R"({"command":"client info","result":{"action":"client_started"}})"));
    EXPECT_EQ(QJsonDocument::fromJson(out.at(1).at(0).toByteArray()).object(),
              json(R"({"command":"tap driver","params":{"action":"check"}})"));
}

TEST(CmdDispatch, MistypedBodiesReachEveryCommandWithoutHarm)
{
    // Every member a command reads, given a type it does not expect, and error objects
    // of the wrong shape. Each command must log or drop these, never fail.
    const char *const bodies[] = {
        R"({})",
        R"({"error": "down"})",
        R"({"error": []})",
        R"({"error": {"code": [], "message": {}}})",
        R"({"error": {"code": 1e300, "message": null}})",
        R"({"message": [], "state_name": {}, "state": [], "read_bytes": {}, "write_bytes": [],
            "read_package": null, "write_package": true, "server_name": 5, "country_iso": [],
            "user": 1, "password": {}, "address": [], "last_connection": 7, "value": [], "address6": {},
            "gateway": [], "socket": "x", "servers": {}, "update_time": [], "host": [], "port": "p",
            "responseTime": "10", "name": {}, "location": [], "action": ["change_server"],
            "bugreport_answer": [], "bug_reports_numbers_list_answer": {}, "news_list": {},
            "cdb": 5, "load": {}, "total": [], "geo_ip": []})",
        R"({"state_name": "tunnel", "state": null, "servers": [1, {"Name": 5}], "news_list": [5, [],
            {"type": "update", "update_arr": 5}, {"type": "update", "update_arr": [null]},
            {"type": "for_ticker", "message": {}, "url": []}], "action": "select_cdb_mode",
            "value": 1e300, "responseTime": -1e300, "port": 1e12, "socket": 1e20, "load": "", "total": "-"})",
        R"({"servers": [{"Address": [], "Port": "8079", "Name": "a.b"}, {"Address": "1", "Port": 1e10,
            "Name": "c.d"}], "update_time": "99999999999999999999", "action": "change_server",
            "value": [[], {}, 3], "last_connection": "99:99:99 99.99.9999", "load": "9223372036854775808",
            "total": "1"})",
    };
    AllCommands c;
    QelJsonCmdController controller;
    for (QelCmdAbstract *cmd : c.all())
        controller.addNewHandler(cmd);
    QSignalSpy out(&controller, &QelJsonCmdController::sendQelCmd);
    Logs logs;
    // Each command receives every body, first under result and then under params, addressed by its
    // own wire name so the controller routes it to that command.
    for (QelCmdAbstract *cmd : c.all()) {
        for (const char *body : bodies) {
            for (const char *member : {"result", "params"}) {
                const QJsonObject message{{"command", QelCmdAbstract::commandToString(cmd->cmd())},
                                          {QString::fromLatin1(member), json(body)}};
                controller.handleCmd(QJsonDocument(message).toJson());
            }
        }
    }
    EXPECT_EQ(out.count(), 0) << "no reply may answer a malformed message";
    // One body gives the tunnel state_name with a null state, and the tunnel indicator must still
    // read False afterwards.
    EXPECT_EQ(c.states.tunnelIndicator()->state(), QelIndicator::False);
}
