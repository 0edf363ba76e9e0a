// Bug-report, news, CDB-list, update and GeoIP commands.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "cmd_harness.h"
#include "qelcmdbugreportsstatus.h"
#include "qelcmdcdbctl.h"
#include "qelcmdgeoip.h"
#include "qelcmdnews.h"
#include "qelcmdsendbugreport.h"
#include "qelcmdupdateoperation.h"
#include "qeldatalocal.h"

using namespace cmdtest;

TEST(CmdSendBugReport, SendsTheThreeTexts)
{
    QelCmdSendBugReport cmd;
    Sent sent(&cmd);
    // The three arguments are placed under params as attach_file, contact_address and message.
    // Both sides are compared as JSON objects, so the key order in the literal does not matter.
    cmd.sendBugReport("It froze", "/tmp/report.zip", "me@example.org");
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"send bug report","params":{"attach_file":"/tmp/report.zip",)"
                                          R"("contact_address":"me@example.org","message":"It froze"}})"));
}

// sigBugReportSent fires for every case; only its number varies. The number is filled only when
// the text holds "saved successfully" in any letter case with exactly one space. Every digit in
// the text is then joined, so "Report 12 saved successfully, ref 7" gives 127, and leading zeros
// stay (00042). A failed text, a double space, a numeric answer or a missing key all give an empty
// number.
TEST(CmdSendBugReport, AnswerGivesTheNumberOnlyWhenSaved)
{
    // body is the raw reply; number is the text expected inside sent(...), empty where no number
    // is reported.
    const struct {
        const char *body;
        const char *number;
    } cases[] = {
        {R"({"bugreport_answer":"Bug report #4217 Saved Successfully"})", "4217"},
        {R"({"bugreport_answer":"saved successfully: 00042"})", "00042"},
        {R"({"bugreport_answer":"SAVED SUCCESSFULLY"})", ""},
        {R"({"bugreport_answer":"Report 12 saved successfully, ref 7"})", "127"},
        {R"({"bugreport_answer":"Bug report #4217 failed"})", ""},
        {R"({"bugreport_answer":"saved  successfully 5"})", ""},
        {R"({"bugreport_answer":4217})", ""},
        {"{}", ""},
    };
    auto track = [](Events &e, QelCmdSendBugReport *cmd) {
        e.track(cmd, &QelCmdSendBugReport::sigBugReportSent, "sent");
    };
    // Each body must also appear in a debug log line that starts with "Bug report answer: ", and
    // the body doubles as the failure label.
    for (const auto &c : cases)
        expectReply<QelCmdSendBugReport>(json(c.body), track, {"sent(" + QString::fromLatin1(c.number) + ')'},
                                         "Bug report answer: ", QtDebugMsg, c.body);
}

// The ignore control is shared across instances, so a cancel on one command swallows the next
// answer on any instance. It stops its timer at that point, so exactly one answer is lost, and the
// answer after it is delivered normally.
TEST(CmdSendBugReport, CancelledAnswerIsDroppedOnce)
{
    QelCmdSendBugReport cmd;
    QelCmdSendBugReport other; // every instance shares the one ignore timer
    // ignoreCtl() must already exist once any instance does, or the timer checks below would
    // dereference null.
    ASSERT_NE(QelCmdSendBugReport::ignoreCtl(), nullptr);
    Events events;
    events.track(&cmd, &QelCmdSendBugReport::sigBugReportSent, "sent");
    events.track(&other, &QelCmdSendBugReport::sigBugReportSent, "other");

    // Cancelling opens a 2000 ms window during which one incoming answer is discarded.
    cmd.cancelBugReport();
    EXPECT_TRUE(QelCmdSendBugReport::ignoreCtl()->isActive());
    EXPECT_EQ(QelCmdSendBugReport::ignoreCtl()->interval(), 2000);
    // This answer arrives on the other instance yet still consumes the window that cmd opened.
    reply(other, R"({"bugreport_answer":"#1 saved successfully"})");
    EXPECT_TRUE(events.log.isEmpty()) << "the answer to a cancelled report is dropped";
    EXPECT_FALSE(QelCmdSendBugReport::ignoreCtl()->isActive());

    // With the window closed, the next answer passes and its digits, here 2, are reported.
    reply(cmd, R"({"bugreport_answer":"#2 saved successfully"})");
    EXPECT_EQ(events.take(), QStringList{"sent(2)"});
}

// If no answer comes within the window, the timer's timeout clears the ignore flag itself, so a
// late answer is not lost.
TEST(CmdSendBugReport, IgnoreWindowEndsAfterItsTime)
{
    QelCmdSendBugReport cmd;
    Events events;
    events.track(&cmd, &QelCmdSendBugReport::sigBugReportSent, "sent");
    // The spy is attached before cancelling so the timeout cannot fire unseen.
    QSignalSpy expired(QelCmdSendBugReport::ignoreCtl(), &QTimer::timeout);

    cmd.cancelBugReport();
    // Waits up to 5000 ms, which is comfortably longer than the 2000 ms interval.
    ASSERT_TRUE(expired.wait(5000));
    EXPECT_FALSE(QelCmdSendBugReport::ignoreCtl()->ignore);
    reply(cmd, R"({"bugreport_answer":"#3 saved successfully"})");
    EXPECT_EQ(events.take(), QStringList{"sent(3)"});
}

// An empty history sends nothing and only logs at debug level. Otherwise each number is
// zero-padded to five digits and the numbers are joined with bare commas.
TEST(CmdBugReportsStatus, NumbersAsFiveDigitTexts)
{
    QelCmdBugReportsStatus cmd;
    Sent sent(&cmd);
    Logs logs;
    cmd.bugReportsStatusRequest({});
    EXPECT_TRUE(sent.messages.isEmpty());
    EXPECT_TRUE(logs.has(QtDebugMsg, "Empty bug-reports list"));

    // 12 and 345 show the padding, giving 00012 and 00345; 123456 shows that longer numbers are
    // kept whole, not cut to five.
    QelBugReportHistoryItem a, b, c;
    a.number = 12;
    b.number = 345;
    c.number = 123456;
    cmd.bugReportsStatusRequest({a, b, c});
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(
        sent.messages.first(),
        json(R"({"command":"bug reports status request","params":{"bug_reports_numbers_list":"00012,00345,123456"}})"));
}

// The answer string is forwarded untouched even when it is itself JSON text. An empty value and a
// missing key both give an empty answer.
TEST(CmdBugReportsStatus, AnswerPassesUnchanged)
{
    const struct {
        const char *body;
        QString answer;
    } cases[] = {
        {R"({"bug_reports_numbers_list_answer":"[{\"bugreport\":\"12\",\"current_status\":\"in_work\"}]"})",
         R"([{"bugreport":"12","current_status":"in_work"}])"},
        {R"({"bug_reports_numbers_list_answer":""})", ""},
        {"{}", ""},
    };
    auto track = [](Events &e, QelCmdBugReportsStatus *cmd) {
        e.track(cmd, &QelCmdBugReportsStatus::sigBugReportStatusAnswer, "answer");
    };
    for (const auto &c : cases)
        expectReply<QelCmdBugReportsStatus>(json(c.body), track, {"answer(" + c.answer + ')'},
                                            "Bug-reports status answer: ", QtDebugMsg, c.body);
}

namespace {
// Each update map is logged as type/message/version/url. A trailing "+" marks a map that does not
// have exactly four keys, so any extra field passed through (target_os, size) would show in the
// expected text.
void trackNews(Events &e, QelCmdNews *cmd)
{
    QObject::connect(cmd, &QelCmdNews::sigGotUpdateNews, [&e](QList<QMap<QString, QString>> updates) {
        QStringList parts;
        for (const auto &u : updates)
            parts << QStringList{u.value("type"), u.value("message"), u.value("version"), u.value("url")}.join('/') +
                         (u.size() == 4 ? "" : "+");
        e.log << "update(" + parts.join(' ') + ')';
    });
    e.track(cmd, &QelCmdNews::sigGotTickerNews, "ticker");
}

// The entry has six keys, and url is "u" plus the version so each item is traceable in the logged
// output. size and target_os must not reach the emitted map.
QByteArray updateItem(const char *os, const char *version, const char *type = "update_version")
{
    return QByteArray("{\"target_os\":\"") + os + "\",\"type\":\"" + type + "\",\"message\":\"New\",\"version\":\"" +
           version + "\",\"url\":\"u" + version + "\",\"size\":\"9\"}";
}
} // namespace

// Params are sent as an empty object rather than left out.
TEST(CmdNews, AsksWithEmptyParams)
{
    QelCmdNews cmd;
    Sent sent(&cmd);
    cmd.sendingGetNewsRequest();
    ASSERT_EQ(sent.messages.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"get news","params":{}})"));
}

TEST(CmdNews, UpdatesForThisPlatformAndTickers)
{
    const QByteArray linux1 = updateItem("linux", "1.1");
    const QByteArray linux2 = updateItem("linux", "1.2");
    const QByteArray windows = updateItem("windows", "9");
    const QString one = "update(update_version/New/1.1/u1.1)";
    // critical is the text expected in a critical log line, or null where none is required.
    const struct {
        QByteArray body;
        QStringList events;
        const char *critical;
    } cases[] = {
        {R"({"news_list":[{"type":"for_ticker","message":"Hello","url":"https://x.example"},{"type":"update","update_arr":[)" +
             linux1 + "]}]}",
         {"ticker(Hello, https://x.example)", one},
         nullptr},
        {R"({"news_list":[{"type":"update","update_arr":[)" + linux1 + R"(]},{"type":"for_ticker","message":"M"}]})",
         {one, "ticker(M, )"},
         nullptr},
        {R"({"news_list":[{"type":"update","update_arr":[)" + windows + "]}]}",
         {},
         "Error parse response from service"},
        {R"({"news_list":[{"type":"update","update_arr":[)" + linux1 + R"(]},{"type":"update","update_arr":[)" +
             windows + "]}]}",
         {one, one},
         nullptr},
        {R"({"news_list":[{"type":"update","update_arr":[)" + windows + "," + linux1 + "," + linux2 + "]}]}",
         {"update(update_version/New/1.1/u1.1 update_version/New/1.2/u1.2)"},
         nullptr},
        {R"({"news_list":[{"type":"update","update_arr":[)" + updateItem("Linux", "2") + "," +
             updateItem("linux", "3", "beta") + "]}]}",
         {},
         "Error parse response from service"},
        {R"({"news_list":[{"type":"update","update_arr":[)" + linux1 + R"(,7]}]})",
         {},
         "Error parse QJsonValue to QJsonObject"},
        {R"({"news_list":[{"type":"update","update_arr":[7,)" + linux1 + "]}]}",
         {},
         "Error parse response from service"},
        {R"({"news_list":[{"type":"update"}]})", {}, "Error parse response from service"},
        {R"({"news_list":[{"type":"other","message":"x"},5]})", {}, nullptr},
        {R"({"news_list":{"type":"for_ticker"}})", {}, "Bad response from service"},
        {"{}", {}, "Bad response from service"},
    };
    // The cases show the rules. Entries in news_list are reported in order, one signal per entry.
    // Only update items whose target_os matches exactly ("Linux" does not) and whose type is
    // update_version are kept, and all matches in one update_arr are batched into one signal. No
    // match, a missing update_arr, or a non-object item before a match gives a parse error. A
    // non-object after a match gives the QJsonObject error. In both of those cases nothing is
    // emitted. Unknown types and non-objects in news_list are skipped silently, and a news_list
    // that is not an array is a bad response.
    for (const auto &c : cases)
        expectReply<QelCmdNews>(json(c.body.constData()), trackNews, c.events, c.critical, QtCriticalMsg,
                                c.body.toStdString());
}

TEST(CmdNews, ErrorIsLoggedOnly)
{
    // An error reply raises neither signal. It shows up as a debug line holding code and message
    // exactly as quoted, and as a warning holding the message.
    expectReply<QelCmdNews>(errorBody(5, "boom"), trackNews, {}, "Error code: 5Massage: boom", QtDebugMsg, "debug");
    expectReply<QelCmdNews>(errorBody(5, "boom"), trackNews, {}, "boom", QtWarningMsg, "warning");
}

namespace {
// Reads the stored list back from the QelDataLocal singleton as address:port pairs. Because that
// state is global, these tests see each other's writes.
QString cdbList()
{
    QStringList out;
    for (const QelCdbServer &s : QelDataLocal::instance()->cdbServerList())
        out << s.address + ':' + QString::number(s.port);
    return out.join(',');
}
} // namespace

// A get sends an empty cdb with value 0; a set sends the text with value 1. The set is also stored
// locally at once and emits sigCdbList. An entry without a port gets 80, so b.example becomes
// b.example:80, and the first entry becomes the current server.
TEST(CmdCdbCtl, GetsAndSetsTheList)
{
    QelCmdCdbCtl cmd;
    Sent sent(&cmd);
    Events events;
    events.track(&cmd, &QelCmdCdbCtl::sigCdbList, "sigCdbList");

    cmd.sendCmdGetList();
    cmd.sendCmdSetList("a.example:8079,b.example");
    ASSERT_EQ(sent.messages.size(), 2);
    EXPECT_EQ(sent.messages.at(0), json(R"({"command":"cdb list","params":{"cdb":"","value":0}})"));
    EXPECT_EQ(sent.messages.at(1),
              json(R"({"command":"cdb list","params":{"cdb":"a.example:8079,b.example","value":1}})"));
    EXPECT_EQ(events.take(), QStringList{"sigCdbList"}) << "a set list is applied at once";
    EXPECT_EQ(cdbList(), "a.example:8079,b.example:80");
    ASSERT_TRUE(QelDataLocal::instance()->hasCurrentCdbServer());
    EXPECT_EQ(QelDataLocal::instance()->currentCdbServer().address, "a.example");
}

TEST(CmdCdbCtl, RepliesReplaceTheListOnlyWhenTheyAreAnswersToGet)
{
    QelCmdCdbCtl cmd;
    // Seeds a known list so each case can show whether its reply replaced it.
    cmd.sendCmdSetList("keep.example:1");
    const struct {
        const char *body;
        const char *list; // the stored list afterwards
        bool signalled;
        const char *warning;
    } cases[] = {
        {R"({"cdb":"a:1,,b:2","value":0})", "a:1,:80,b:2", true, nullptr},
        {R"({"cdb":"c.example:0,d.example:x","value":0})", "c.example:80,d.example:80", true, nullptr},
        {R"({"cdb":"z.example:5","value":1})", "c.example:80,d.example:80", false,
         "Service should not send SET value."},
        {R"({"cdb":"z.example:5"})", "c.example:80,d.example:80", false, "z.example"},
        {R"({"value":0})", "c.example:80,d.example:80", false, "value"},
        {R"({"cdb":"e.example:7","value":"1"})", "e.example:7", true, nullptr}, // not a number reads as 0
    };
    for (const auto &c : cases) {
        // Fresh Events and Logs for every case, so a signal or warning is credited only to that
        // reply.
        Events events;
        events.track(&cmd, &QelCmdCdbCtl::sigCdbList, "sigCdbList");
        Logs logs;
        reply(cmd, c.body);
        EXPECT_EQ(cdbList(), QString::fromLatin1(c.list)) << c.body;
        EXPECT_EQ(events.log.size(), c.signalled ? 1 : 0) << c.body;
        if (c.warning) {
            EXPECT_TRUE(logs.has(QtWarningMsg, c.warning)) << c.body << ": " << logs.all().toStdString();
        }
    }
    Events events;
    events.track(&cmd, &QelCmdCdbCtl::sigCdbList, "sigCdbList");
    // An error reply neither emits nor touches the list left by the last case.
    replyError(cmd, 1, "no list");
    EXPECT_TRUE(events.log.isEmpty());
    EXPECT_EQ(cdbList(), "e.example:7");
}

TEST(CmdUpdateOperation, SendsDownloadAndUpdate)
{
    QelCmdUpdateOperation cmd;
    Sent sent(&cmd);
    cmd.startDownload();
    cmd.setDownloadUrl("https://dl.example/p.deb");
    cmd.setDownloadPack("p.deb");
    cmd.startDownload();
    cmd.startDownloadUrl("https://dl.example/q.deb", "/tmp/q.deb");
    // The first startDownload, made before the setters, sends empty url and pack. startDownloadUrl
    // bypasses the setters and sends its two arguments as url and pack. startUpadte sends
    // start_update true. The four messages appear in call order.
    cmd.startUpadte();
    ASSERT_EQ(sent.messages.size(), 4);
    EXPECT_EQ(sent.messages.at(0),
              json(R"({"command":"update operation","params":{"start_download":{"url":"","pack":""}}})"));
    EXPECT_EQ(
        sent.messages.at(1),
        json(
            R"({"command":"update operation","params":{"start_download":{"url":"https://dl.example/p.deb","pack":"p.deb"}}})"));
    EXPECT_EQ(
        sent.messages.at(2),
        json(
            R"({"command":"update operation","params":{"start_download":{"url":"https://dl.example/q.deb","pack":"/tmp/q.deb"}}})"));
    EXPECT_EQ(sent.messages.at(3), json(R"({"command":"update operation","params":{"start_update":true}})"));
}

TEST(CmdUpdateOperation, ProgressNeedsTextsAndANonZeroTotal)
{
    const struct {
        const char *body;
        QStringList events;
        const char *critical;
    } cases[] = {
        {R"({"load":"50","total":"100"})", {"progress(50, 100)"}, nullptr},
        {R"({"load":"5000000000","total":"9000000000"})", {"progress(5000000000, 9000000000)"}, nullptr},
        {R"({"load":"50","total":"0"})", {}, nullptr},
        {R"({"load":50,"total":"100"})", {}, "Bad response from service"},
        {R"({"load":"50"})", {}, "Bad response from service"},
        {R"({"load":"x","total":"10"})", {"progress(0, 10)"}, "load key"},
        {R"({"load":"5","total":"y"})", {}, "total key"},
        {"{}", {}, "Bad response from service"},
    };
    auto track = [](Events &e, QelCmdUpdateOperation *cmd) {
        e.track(cmd, &QelCmdUpdateOperation::downloadProgress, "progress");
        e.track(cmd, &QelCmdUpdateOperation::downloadError, "error");
    };
    for (const auto &c : cases)
        expectReply<QelCmdUpdateOperation>(json(c.body), track, c.events, c.critical, QtCriticalMsg, c.body);
    // An error reply is the one path to downloadError, which carries the service's message; the
    // same text is logged as a warning.
    expectReply<QelCmdUpdateOperation>(errorBody(404, "Package not found"), track, {"error(Package not found)"},
                                       "Package not found", QtWarningMsg, "error");
}

TEST(CmdGeoIP, RequestsWithoutBodyAndReportsTheValue)
{
    QelCmdGeoIP cmd;
    Sent sent(&cmd);
    // The request has neither params nor a result key; raw is checked to rule out the latter.
    cmd.sendRequest();
    ASSERT_EQ(sent.raw.size(), 1);
    EXPECT_EQ(sent.messages.first(), json(R"({"command":"geo ip"})"));
    EXPECT_FALSE(sent.raw.first().contains("result"));

    Events events;
    events.track(&cmd, &QelCmdGeoIP::sigGeoIP, "geo");
    // sigGeoIP fires on every reply. A non-string value, a missing key and a null handle all yield
    // an empty text.
    reply(cmd, R"({"geo_ip":"DE"})");
    reply(cmd, R"({"geo_ip":49})");
    reply(cmd, "{}");
    cmd.handle(nullptr);
    EXPECT_EQ(events.log, QStringList({"geo(DE)", "geo()", "geo()", "geo()"}));
}

TEST(CmdReportsFamily, ErrorsOfQuietCommandsAreLoggedOnly)
{
    QelCmdSendBugReport send;
    QelCmdBugReportsStatus status;
    Events events;
    events.track(&send, &QelCmdSendBugReport::sigBugReportSent, "sent");
    events.track(&status, &QelCmdBugReportsStatus::sigBugReportStatusAnswer, "answer");
    // Both commands are driven through the base class. commandName(cmd()) labels any failure with
    // the command's name.
    for (QelCmdClientAbstract *cmd : std::initializer_list<QelCmdClientAbstract *>{&send, &status}) {
        Logs logs;
        replyError(*cmd, 500, "service failure");
        EXPECT_TRUE(logs.has(QtWarningMsg, "service failure")) << QelCmdAbstract::commandName(cmd->cmd()).toStdString();
    }
    // Errors of these two commands only warn; neither signal may fire.
    EXPECT_TRUE(events.log.isEmpty()) << events.log.join(',').toStdString();
}
