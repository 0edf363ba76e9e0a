// Connection and state commands: what they send, and what each reply, missing or
// mistyped field and error code turns into.
#include <gtest/gtest.h>

#include "cmd_harness.h"
#include "qelcmdandroidtunnel.h"
#include "qelcmdauth.h"
#include "qelcmdconnect.h"
#include "qelcmdlastconnectiondata.h"
#include "qelcmdstates.h"
#include "qelcmdstats.h"
#include "qelcmdtuntap.h"
#include "qelcmduserdata.h"

using namespace cmdtest;

namespace {
// Holds the one letter at code point 0x0421. The warning check for code -10 expects it where a
// Latin capital C would otherwise start the word, so a line starting with "Code" fails that test.
const QString kCyrillicEs = QString(QChar(0x0421));
}

// Each call must emit exactly one message, {"command":"connection","params":...}. Empty user or
// password strings are left out of params rather than sent as "", as the rows carrying only one of
// them show. The two-argument Connect call defaults updateRouteTable to true. ConnectByOrder adds
// port 80, and RestartService(true) becomes the RestartServiceIfRunning action.
TEST(CmdConnect, SendsEachActionWithItsMembers)
{
    QelCmdConnect cmd;
    Sent sent(&cmd);
    // The lambdas capture cmd by reference, so every row drives the same command, and one Sent
    // recorder sees all of its messages.
    const struct {
        std::function<void()> call;
        const char *params;
    } cases[] = {
        {[&] { cmd.sendCmdConnect("10.0.0.1", 8080); },
         R"({"action":"Connect","address":"10.0.0.1","port":8080,"updateRouteTable":true})"},
        {[&] { cmd.sendCmdConnect("10.0.0.1", 443, "", "", false); },
         R"({"action":"Connect","address":"10.0.0.1","port":443,"updateRouteTable":false})"},
        {[&] { cmd.sendCmdConnect("h.example", 1, "bob", "secret", true); },
         R"({"action":"Connect","address":"h.example","port":1,"updateRouteTable":true,"user":"bob","password":"secret"})"},
        {[&] { cmd.sendCmdConnect("h.example", 65535, "bob", "", true); },
         R"({"action":"Connect","address":"h.example","port":65535,"updateRouteTable":true,"user":"bob"})"},
        {[&] { cmd.sendCmdConnect("h.example", 2, "", "pw", true); },
         R"({"action":"Connect","address":"h.example","port":2,"updateRouteTable":true,"password":"pw"})"},
        {[&] { cmd.sendCmdConnectByOrder("1.2.3.4"); }, R"({"action":"ConnectByOrder","address":"1.2.3.4","port":80})"},
        {[&] { cmd.sendCmdDisconnect(); }, R"({"action":"Disconnect"})"},
        {[&] { cmd.sendCmdRestartService(); }, R"({"action":"RestartService"})"},
        {[&] { cmd.sendCmdRestartService(true); }, R"({"action":"RestartServiceIfRunning"})"},
    };
    // Clearing before each call makes the size check apply per row. A sender that emitted twice,
    // or not at all, gives a count other than 1.
    for (const auto &c : cases) {
        sent.messages.clear();
        c.call();
        ASSERT_EQ(sent.messages.size(), 1) << c.params;
        // QJsonObject equality compares members by key, not by position, so this checks content
        // and not the byte layout of the sent text.
        const QJsonObject expected{{"command", "connection"}, {"params", json(c.params)}};
        EXPECT_EQ(sent.messages.first(), expected) << c.params;
        // Rows whose expected params hold no port, such as Disconnect and the restarts, pass
        // through the second clause.
        EXPECT_TRUE(sent.messages.first().value("params").toObject().value("port").isDouble() ||
                    !json(c.params).contains("port"))
            << "port travels as a JSON number";
    }
}

// Each row runs on a fresh command. A successful result still needs "message": without it the
// missing-parameter line is logged. When present, message becomes errorMessage, and a non-string
// message yields empty text. Code -10 emits nothing. -1025 and 6543 both give the fixed
// not-available text. 110 gives connectionFail before its text. 10053 is silent only for the
// exact, case-sensitive "Unknown error". A string code "110" is not treated as 110, and an error
// without a message emits nothing and logs a bad-response line.
TEST(CmdConnect, RepliesAndErrorCodes)
{
    // The one event text both -1025 and 6543 map to, whatever message the service sent with them.
    const QString notAvailable =
        QStringLiteral("errorMessage(Server not available. Please, try others or the same later)");
    const struct {
        const char *name;
        QJsonObject body;
        QStringList events;
        const char *log; // a line that must be logged, or null
    } cases[] = {
        {"success without message", json("{}"), {}, "Not found mandatory parameter!"},
        {"success with other members", json(R"({"status":"ok"})"), {}, "Not found mandatory parameter!"},
        {"message is a failure", json(R"({"message":"Tunnel busy"})"), {"errorMessage(Tunnel busy)"}, "handleResult"},
        {"message not a text", json(R"({"message":42})"), {"errorMessage()"}, nullptr},
        {"-10 ignored", errorBody(-10, "hash"), {}, nullptr},
        {"-1025", errorBody(-1025, "x"), {notAvailable}, "handleError"},
        {"6543", errorBody(6543, "y"), {notAvailable}, nullptr},
        {"110",
         errorBody(110, "z"),
         {"connectionFail", "errorMessage(Server not available. Network connection is disabled.)"},
         nullptr},
        {"10053 unknown error", errorBody(10053, "Unknown error"), {}, nullptr},
        {"10053 other text", errorBody(10053, "Connection aborted"), {"errorMessage(Connection aborted)"}, nullptr},
        {"10053 case differs", errorBody(10053, "unknown error"), {"errorMessage(unknown error)"}, nullptr},
        {"other code", errorBody(7, "No route"), {"errorMessage(No route)"}, nullptr},
        {"code not a number",
         QJsonObject{{"error", json(R"({"code":"110","message":"m"})")}},
         {"errorMessage(m)"},
         nullptr},
        {"error without message",
         QJsonObject{{"error", json(R"({"code":110})")}},
         {},
         "Bad error response from service"},
    };
    // Events records in emission order, so the 110 row requires connectionFail to be emitted
    // before errorMessage.
    auto track = [](Events &e, QelCmdConnect *cmd) {
        e.track(cmd, &QelCmdConnect::errorMessage, "errorMessage");
        e.track(cmd, &QelCmdConnect::connectionFail, "connectionFail");
    };
    // kAnyLevel means a row's log text may appear in a line of any level.
    for (const auto &c : cases)
        expectReply<QelCmdConnect>(c.body, track, c.events, c.log, kAnyLevel, c.name);
}

// Besides the exact warning text, the letter check uses logs.any, which searches lines of every
// level. The last check looks for the error body's message in a warning line.
TEST(CmdConnect, IgnoredCodeLogsExactWarningWithCyrillicLetter)
{
    QelCmdConnect cmd;
    Logs logs;
    const QJsonObject body = errorBody(-10, "hash");
    cmd.handle(&body);
    const QString expected = kCyrillicEs + "ode: -10 (the hash of the conditional transaction) is temporarily ignored.";
    EXPECT_TRUE(logs.has(QtWarningMsg, expected)) << logs.all().toStdString();
    EXPECT_FALSE(logs.any("Code: -10")) << "the first letter must not be a Latin C";
    EXPECT_TRUE(logs.has(QtWarningMsg, "hash")) << "the failed body is logged";
}

// Unlike Connect, Auth keeps empty user and password as "" members. Every error code, including
// -10, 110, -1025 and 10053 that Connect treats specially, reaches errorMessage with the service's
// own message.
TEST(CmdAuth, SendsAllFiveMembersAndReportsEveryError)
{
    QelCmdAuth cmd;
    Sent sent(&cmd);
    cmd.sendCmdAuth("a.example", 9000, "", "");
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(
        sent.messages.first(),
        json(
            R"({"command":"authorize","params":{"action":"Auth","address":"a.example","password":"","port":9000,"user":""}})"));

    const struct {
        QJsonObject body;
        QStringList events;
    } cases[] = {
        {json("{}"), {}},
        {json(R"({"message":"Wrong password"})"), {"errorMessage(Wrong password)"}},
        {errorBody(110, "net down"), {"errorMessage(net down)"}},
        {errorBody(-1025, "svc"), {"errorMessage(svc)"}},
        {errorBody(10053, "Unknown error"), {"errorMessage(Unknown error)"}},
        {errorBody(-10, "h"), {"errorMessage(h)"}},
    };
    auto track = [](Events &e, QelCmdAuth *cmd) { e.track(cmd, &QelCmdAuth::errorMessage, "errorMessage"); };
    // The row label is the body serialized as JSON, since these rows carry no name.
    for (const auto &c : cases)
        expectReply<QelCmdAuth>(c.body, track, c.events, nullptr, kAnyLevel,
                                QJsonDocument(c.body).toJson().toStdString());
}

namespace {
// The two aggregate signals are recorded under the short names allFalse and allTrue, which the
// tables below expect.
void trackStates(Events &e, QelCmdStates *s)
{
    e.track(s, &QelCmdStates::sigAuthorizing, "sigAuthorizing");
    e.track(s, &QelCmdStates::sigAuthorized, "sigAuthorized");
    e.track(s, &QelCmdStates::sigUnauthorizing, "sigUnauthorizing");
    e.track(s, &QelCmdStates::sigUnauthorized, "sigUnauthorized");
    e.track(s, &QelCmdStates::sigTunnelCreated, "sigTunnelCreated");
    e.track(s, &QelCmdStates::sigTunnelDestroyed, "sigTunnelDestroyed");
    e.track(s, &QelCmdStates::sigTunnelCreating, "sigTunnelCreating");
    e.track(s, &QelCmdStates::sigTunnelDestroying, "sigTunnelDestroying");
    e.track(s, &QelCmdStates::sigStreamOpened, "sigStreamOpened");
    e.track(s, &QelCmdStates::sigStreamOpening, "sigStreamOpening");
    e.track(s, &QelCmdStates::sigStreamClosed, "sigStreamClosed");
    e.track(s, &QelCmdStates::sigStreamClosing, "sigStreamClosing");
    e.track(s, &QelCmdStates::sigAllIndicatorStatesIsFalse, "allFalse");
    e.track(s, &QelCmdStates::sigAllIndicatorStatesIsTrue, "allTrue");
    e.track(s, &QelCmdStates::sigUserStateConnect, "sigUserStateConnect");
    e.track(s, &QelCmdStates::sigUserStateDisconnect, "sigUserStateDisconnect");
    e.track(s, &QelCmdStates::sigServerChanged, "sigServerChanged");
    e.track(s, &QelCmdStates::sigServerNotChanged, "sigServerNotChanged");
}

// A state report as the command reads it: the layer in state_name and its state text in state.
QJsonObject stateBody(const QString &name, const QString &state)
{
    return QJsonObject{{"state_name", name}, {"state", state}};
}
} // namespace

// A fresh command starts with all indicators false, as the next test checks. So a false report for
// any layer keeps all three false, and allFalse follows the layer signal. State texts are
// case-sensitive: "TRUE", like the unknown "Connect", counts as false for a layer. Unknown texts
// for user_request_state and server_change_state emit nothing and log an "Unknown" line. State
// names are case-sensitive too, so "Session" and "" find no handler.
TEST(CmdStates, EachReportFromAllFalse)
{
    const struct {
        const char *name;
        const char *state;
        QStringList events;
        const char *log;
    } cases[] = {
        {"session", "false", {"sigUnauthorized", "allFalse"}, "emit sigAllStatesIsFalse signal"},
        {"session", "false_to_true", {"sigAuthorizing"}, "Call stateHandler"},
        {"session", "true", {"sigAuthorized"}, nullptr},
        {"session", "true_to_false", {"sigUnauthorizing"}, nullptr},
        {"tunnel", "false", {"sigTunnelDestroyed", "allFalse"}, nullptr},
        {"tunnel", "false_to_true", {"sigTunnelCreating"}, nullptr},
        {"tunnel", "true", {"sigTunnelCreated"}, nullptr},
        {"tunnel", "true_to_false", {"sigTunnelDestroying"}, nullptr},
        {"tunnel", "Connect", {"sigTunnelDestroyed", "allFalse"}, nullptr}, // unknown text counts as false
        {"stream", "false", {"sigStreamClosed", "allFalse"}, nullptr},
        {"stream", "false_to_true", {"sigStreamOpening"}, nullptr},
        {"stream", "true", {"sigStreamOpened"}, nullptr},
        {"stream", "true_to_false", {"sigStreamClosing"}, nullptr},
        {"stream", "TRUE", {"sigStreamClosed", "allFalse"}, nullptr},
        {"user_request_state", "Connect", {"sigUserStateConnect"}, nullptr},
        {"user_request_state", "Disconnect", {"sigUserStateDisconnect"}, nullptr},
        {"user_request_state", "connect", {}, "Unknown user state"},
        {"server_change_state", "ServerChanged", {"sigServerChanged"}, nullptr},
        {"server_change_state", "ServerNotChanged", {"sigServerNotChanged"}, nullptr},
        {"server_change_state", "true", {}, "Unknown server changed state"},
        {"Session", "true", {}, "Not found handler for Session"},
        {"", "true", {}, "Not found handler for "},
    };
    // The label joins name and state so a failing row can be identified.
    for (const auto &c : cases)
        expectReply<QelCmdStates>(stateBody(c.name, c.state), trackStates, c.events, c.log, kAnyLevel,
                                  std::string(c.name) + " " + c.state);
}

// One command carried through a sequence. The indicators are typed by layer, and the aggregate
// signal follows each report that leaves all three agreeing, even when nothing changed. A
// transitional state breaks both aggregates, and error or incomplete bodies change nothing.
TEST(CmdStates, IndicatorsKeepReportedStateAndAgreementIsSignalledEveryTime)
{
    QelCmdStates cmd;
    Events events;
    trackStates(events, &cmd);
    EXPECT_EQ(cmd.sessionIndicator()->type(), QelIndicator::Session);
    EXPECT_EQ(cmd.streamIndicator()->type(), QelIndicator::Stream);
    EXPECT_EQ(cmd.tunnelIndicator()->type(), QelIndicator::Tunnel);
    EXPECT_TRUE(cmd.allStatesIsFalse());

    // Session, tunnel, then stream. allTrue appears only after the third, when all three
    // indicators are true.
    for (const char *layer : {"session", "tunnel", "stream"}) {
        const QJsonObject body = stateBody(layer, "true");
        cmd.handle(&body);
    }
    EXPECT_EQ(events.take(), QStringList({"sigAuthorized", "sigTunnelCreated", "sigStreamOpened", "allTrue"}));
    EXPECT_TRUE(cmd.allStatesIsTrue());

    // A repeated state repeats both the layer signal and allTrue, so listeners can receive
    // duplicates.
    const QJsonObject again = stateBody("stream", "true");
    cmd.handle(&again);
    EXPECT_EQ(events.take(), QStringList({"sigStreamOpened", "allTrue"})) << "repeats are signalled";

    // true_to_false is kept as its own state, neither true nor false. Both aggregate queries then
    // return false, and no aggregate signal is emitted.
    const QJsonObject down = stateBody("tunnel", "true_to_false");
    cmd.handle(&down);
    EXPECT_EQ(cmd.tunnelIndicator()->state(), QelIndicator::TrueToFalse);
    EXPECT_FALSE(cmd.allStatesIsTrue());
    EXPECT_FALSE(cmd.allStatesIsFalse());
    EXPECT_EQ(events.take(), QStringList({"sigTunnelDestroying"}));

    // Errors and incomplete reports leave the indicators alone.
    const QJsonObject failed = errorBody(5, "busy");
    // The error body emits nothing. Logs is created only after it, so the count below excludes its
    // lines.
    cmd.handle(&failed);
    const QJsonObject noState = QJsonObject{{"state_name", "tunnel"}};
    const QJsonObject noName = QJsonObject{{"state", "false"}};
    // Created here so the count covers only the two incomplete reports, one missing state and one
    // missing state_name.
    Logs logs;
    cmd.handle(&noState);
    cmd.handle(&noName);
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(',').toStdString();
    EXPECT_EQ(cmd.tunnelIndicator()->state(), QelIndicator::TrueToFalse);
    // Two lines, one per incomplete report.
    EXPECT_EQ(logs.lines.count("Not found mandatory parameter!"), 2);
}

// "get states" carries no params member at all. Its raw text ends with "}\n", so the message goes
// out newline-terminated.
TEST(CmdStates, AsksWithoutParams)
{
    QelCmdStates cmd;
    Sent sent(&cmd);
    cmd.sendCmd();
    ASSERT_EQ(sent.raw.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"get states"})"));
    EXPECT_FALSE(sent.raw.first().contains("params"));
    EXPECT_TRUE(sent.raw.first().endsWith("}\n"));
}

// Each of the four counters must be a string of decimal digits, optionally negative. A JSON number
// or hex text in any counter drops the whole stat with a warning, while server_name is still
// reported on its own. The exact echo of 9007199254740993, which is above 2^53, shows the value is
// not round-tripped through a double. A missing counter logs the body. A non-string server_name
// yields an empty name.
TEST(CmdStats, CountersMustBeStringsOfDigits)
{
    const struct {
        const char *body;
        QStringList events;
        const char *log;
    } cases[] = {
        {R"({"read_bytes":"1","write_bytes":"2","read_package":"3","write_package":"4","server_name":"a.example"})",
         {"sigReadWriteBytesStat(1, 2, 3, 4)", "sigCurrentServerName(a.example)"},
         nullptr},
        {R"({"read_bytes":"9007199254740993","write_bytes":"0","read_package":"0","write_package":"-5"})",
         {"sigReadWriteBytesStat(9007199254740993, 0, 0, -5)"},
         nullptr},
        {R"({"read_bytes":1,"write_bytes":"2","read_package":"3","write_package":"4","server_name":"b.example"})",
         {"sigCurrentServerName(b.example)"},
         "Something wrong can't parse traffic stats"},
        {R"({"read_bytes":"1","write_bytes":"2","read_package":"3","write_package":"0x10"})",
         {},
         "Something wrong can't parse traffic stats"},
        {R"({"read_bytes":"1","write_bytes":"2","read_package":"3"})", {}, "[QelCmdStats] Stats result"},
        {R"({"server_name":"c.example"})", {"sigCurrentServerName(c.example)"}, "[QelCmdStats] Stats result"},
        {R"({"server_name":7})", {"sigCurrentServerName()"}, nullptr},
    };
    auto track = [](Events &e, QelCmdStats *cmd) {
        e.track(cmd, &QelCmdStats::sigReadWriteBytesStat, "sigReadWriteBytesStat");
        e.track(cmd, &QelCmdStats::sigCurrentServerName, "sigCurrentServerName");
    };
    for (const auto &c : cases)
        expectReply<QelCmdStats>(json(c.body), track, c.events, c.log, QtWarningMsg, c.body);
}

// The stream flag travels as a JSON bool inside params.
TEST(CmdStats, SwitchesTheStream)
{
    QelCmdStats cmd;
    Sent sent(&cmd);
    cmd.sendCmdStatsTrafficOn(true);
    cmd.sendCmdStatsTrafficOn(false);
    ASSERT_EQ(sent.messages.size(), 2);
    EXPECT_EQ(sent.messages.at(0), json(R"({"command":"stats","params":{"stream":true}})"));
    EXPECT_EQ(sent.messages.at(1), json(R"({"command":"stats","params":{"stream":false}})"));
}

// sigUserData needs user, password and address all as non-empty strings. When country_iso is
// present it takes over: only the ISO signal is emitted, even beside a full login, and an empty
// ISO is still emitted. An empty password or a non-string address logs a parse warning. A missing
// address logs the body with its user, and an empty body does nothing.
TEST(CmdUserData, LoginNeedsAllThreeTextsAndCountryWins)
{
    const struct {
        const char *body;
        QStringList events;
        const char *log;
    } cases[] = {
        {R"({"user":"bob","password":"pw","address":"10.0.0.1"})", {"sigUserData(bob, pw, 10.0.0.1)"}, nullptr},
        {R"({"country_iso":"DE","user":"bob","password":"pw","address":"10.0.0.1"})",
         {"sigCoutryISOReceived(DE)"},
         "country_iso "},
        {R"({"country_iso":""})", {"sigCoutryISOReceived()"}, nullptr},
        {R"({"user":"bob","password":"","address":"10.0.0.1"})", {}, "Something wrong can't parse user data"},
        {R"({"user":"bob","password":"pw","address":5})", {}, "Something wrong can't parse user data"},
        {R"({"user":"bob","password":"pw"})", {}, "bob"},
        {"{}", {}, nullptr},
    };
    auto track = [](Events &e, QelCmdUserData *cmd) {
        e.track(cmd, &QelCmdUserData::sigUserData, "sigUserData");
        e.track(cmd, &QelCmdUserData::sigCoutryISOReceived, "sigCoutryISOReceived");
    };
    for (const auto &c : cases)
        expectReply<QelCmdUserData>(json(c.body), track, c.events, c.log, kAnyLevel, c.body);
}

// The incomplete reply is logged as a warning that shows the user and masks the password as ***.
TEST(CmdUserData, IncompleteReplyIsLoggedWithoutThePassword)
{
    QelCmdUserData cmd;
    Logs logs;
    reply(cmd, R"({"user":"bob","password":"hunter2"})");
    EXPECT_FALSE(logs.any("hunter2")) << logs.all().toStdString();
    EXPECT_TRUE(logs.has(QtWarningMsg, "***"));
    EXPECT_TRUE(logs.has(QtWarningMsg, "bob"));
}

// last_connection must be "HH:mm:ss dd.MM.yyyy", read as local time. Other layouts or an hour of
// 25 still emit, but with an invalid QDateTime, which text() renders as "invalid". An empty or
// non-string value emits nothing and logs a parse warning. A body without the key logs itself.
TEST(CmdLastConnectionData, StartTimeIsLocalTimeOrInvalid)
{
    // text() renders a valid QDateTime with Qt::ISODate, so the first row compares this ISO string
    // with the one made from the emitted value.
    const QDateTime expected(QDate(2024, 12, 31), QTime(7, 5, 9), Qt::LocalTime);
    const struct {
        const char *body;
        QStringList events;
        const char *log;
    } cases[] = {
        {R"({"last_connection":"07:05:09 31.12.2024"})",
         {"sigLastConnectionData(" + text(expected) + ")"},
         "QelCmdLastConnectionData::lastConnectionDataHandler"},
        {R"({"last_connection":"2024-12-31 07:05:09"})", {"sigLastConnectionData(invalid)"}, nullptr},
        {R"({"last_connection":"25:05:09 31.12.2024"})", {"sigLastConnectionData(invalid)"}, nullptr},
        {R"({"last_connection":""})", {}, "Something wrong can't parse last connection data"},
        {R"({"last_connection":12})", {}, "Something wrong can't parse last connection data"},
        {R"({"started":"07:05:09 31.12.2024"})", {}, "started"},
    };
    auto track = [](Events &e, QelCmdLastConnectionData *cmd) {
        e.track(cmd, &QelCmdLastConnectionData::sigLastConnectionData, "sigLastConnectionData");
    };
    for (const auto &c : cases)
        expectReply<QelCmdLastConnectionData>(json(c.body), track, c.events, c.log, kAnyLevel, c.body);

    // Compares the emitted QDateTime itself and its time spec, not only its ISO text.
    QelCmdLastConnectionData cmd;
    QDateTime got;
    QObject::connect(&cmd, &QelCmdLastConnectionData::sigLastConnectionData, [&](QDateTime t) { got = t; });
    reply(cmd, R"({"last_connection":"07:05:09 31.12.2024"})");
    EXPECT_EQ(got, expected);
    EXPECT_EQ(got.timeSpec(), Qt::LocalTime);
}

// An Action value other than Check, here the cast 7, sends the same "install" action as Install.
// Replies must carry value as exactly the strings "ok" or "error". Other case, a non-string value
// or no value emits nothing.
TEST(CmdTunTap, ChecksOrInstallsAndReadsExactValue)
{
    QelCmdTunTap cmd;
    Sent sent(&cmd);
    cmd.sendCmd(QelCmdTunTap::Check);
    cmd.sendCmd(QelCmdTunTap::Install);
    cmd.sendCmd(static_cast<QelCmdTunTap::Action>(7));
    ASSERT_EQ(sent.messages.size(), 3);
    EXPECT_EQ(sent.messages.at(0), json(R"({"command":"tap driver","params":{"action":"check"}})"));
    EXPECT_EQ(sent.messages.at(1), json(R"({"command":"tap driver","params":{"action":"install"}})"));
    EXPECT_EQ(sent.messages.at(2), json(R"({"command":"tap driver","params":{"action":"install"}})"));

    const struct {
        const char *body;
        QStringList events;
    } cases[] = {
        {R"({"value":"ok"})", {"sigTapOk"}}, {R"({"value":"error"})", {"sigTapError"}},
        {R"({"value":"OK"})", {}},           {R"({"value":"Error"})", {}},
        {R"({"value":true})", {}},           {"{}", {}},
    };
    auto track = [](Events &e, QelCmdTunTap *cmd) {
        e.track(cmd, &QelCmdTunTap::sigTapOk, "sigTapOk");
        e.track(cmd, &QelCmdTunTap::sigTapError, "sigTapError");
    };
    for (const auto &c : cases)
        expectReply<QelCmdTunTap>(json(c.body), track, c.events, nullptr, kAnyLevel, c.body);
}

// Each result row emits asked. Missing members become empty address and gateway and socket 0. A
// socket given as the string "7" also becomes 0, so only a JSON number is read. Each row also
// expects a debug line containing "Command to connect".
TEST(CmdAndroidTunnel, ReadsAddressGatewayAndSocket)
{
    const struct {
        const char *body;
        QStringList events;
    } cases[] = {
        {R"({"address":"10.8.0.2","gateway":"10.8.0.1","socket":7})", {"asked(10.8.0.2, 10.8.0.1, 7)"}},
        {R"({"address":"10.8.0.2","gateway":"10.8.0.1","socket":"7"})", {"asked(10.8.0.2, 10.8.0.1, 0)"}},
        {R"({"address":"10.8.0.2"})", {"asked(10.8.0.2, , 0)"}},
        {"{}", {"asked(, , 0)"}},
    };
    auto track = [](Events &e, QelCmdAndroidTunnel *cmd) { e.track(cmd, &QelCmdAndroidTunnel::asked, "asked"); };
    for (const auto &c : cases)
        expectReply<QelCmdAndroidTunnel>(json(c.body), track, c.events, "Command to connect", QtDebugMsg, c.body);
    // An error body emits no asked signal, and its message is logged at info level.
    expectReply<QelCmdAndroidTunnel>(errorBody(3, "no device"), track, {}, "no device", QtInfoMsg, "error");
}

// For five commands, an error body wins over result members placed beside it. Each logs the
// message as a warning and emits none of its signals, and the session indicator stays False
// despite the session/true members in the body.
TEST(CmdConnectionFamily, ErrorsOfQuietCommandsAreLoggedOnly)
{
    QelCmdStates states;
    QelCmdStats stats;
    QelCmdUserData userData;
    QelCmdLastConnectionData lastConnection;
    QelCmdTunTap tunTap;
    // Held through the common base so one loop can feed each. commandName(cmd()) names the failing
    // command in the message.
    QelCmdClientAbstract *const commands[] = {&states, &stats, &userData, &lastConnection, &tunTap};

    Events events;
    trackStates(events, &states);
    events.track(&stats, &QelCmdStats::sigReadWriteBytesStat, "stat");
    events.track(&stats, &QelCmdStats::sigCurrentServerName, "name");
    events.track(&userData, &QelCmdUserData::sigUserData, "user");
    events.track(&userData, &QelCmdUserData::sigCoutryISOReceived, "iso");
    events.track(&lastConnection, &QelCmdLastConnectionData::sigLastConnectionData, "last");
    events.track(&tunTap, &QelCmdTunTap::sigTapOk, "ok");
    events.track(&tunTap, &QelCmdTunTap::sigTapError, "error");

    for (QelCmdClientAbstract *cmd : commands) {
        // Fresh per command, so each check sees only that command's lines.
        Logs logs;
        // The body also holds the members a result would carry: an error wins.
        QJsonObject body = errorBody(-32000, "service failure");
        body.insert("value", "ok");
        body.insert("server_name", "x.example");
        body.insert("state_name", "session");
        body.insert("state", "true");
        cmd->handle(&body);
        EXPECT_TRUE(logs.has(QtWarningMsg, "service failure"))
            << QelCmdAbstract::commandName(cmd->cmd()).toStdString() << ": " << logs.all().toStdString();
    }
    // One recorder spans all five commands, so a signal from any of them fails here.
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(',').toStdString();
    EXPECT_EQ(states.sessionIndicator()->state(), QelIndicator::False);
}
