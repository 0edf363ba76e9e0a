// The readers of the dashboard's answers, without a network: version comparison, method
// extraction, the envelope check and the payload readers.
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "qelnodeweb3.h"
#include "qelnodeweb3parse.h"

TEST(NodeWeb3Parse, VersionComparison)
{
    const struct {
        const char *a, *b;
        bool less;
    } cases[] = {
        {"2.9", "2.10", true},
        {"2.10", "2.9", false},
        {"5.2", "5.2.0", false},
        {"5.2.0", "5.2", false},
        {"5.2", "5.2.1", true},
        {"5.1-3", "5.1-4", true},
        {"5.1-4", "5.1.4", false},
        {"1.x.3", "1.0.3", false},
        {"1.x.3", "1.0.4", true},
        {"", "", false},
        {"2.10", "", false},
        {"", "0.0.1", true},
        {"1..2", "1.0.2", false},
        {"1..2", "1.1", true},
        {"10", "9.99", false},
        {"0.0.0", "", false},
        {"99999999999999999999", "1", true}, // not a number: reads as 0
    };
    for (const auto &c : cases)
        EXPECT_EQ(isVersionLessThan(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(NodeWeb3Parse, MethodOfARequest)
{
    // The method is read only when it is the first parameter after "?". Placed later, or left
    // empty, it gives "".
    EXPECT_EQ(extractMethod("?method=GetWallets&id=abc"), "GetWallets");
    EXPECT_EQ(extractMethod("?method=Connect"), "Connect");
    EXPECT_EQ(extractMethod("?"), "");
    EXPECT_EQ(extractMethod("?method=&id=1"), "");
    EXPECT_EQ(extractMethod("?id=1&method=GetFee"), "");
}

TEST(NodeWeb3Parse, MethodTable)
{
    const auto &table = QelNodeWeb3::methodTable();
    // Each of the 16 entries has baseErrorCode equal to id times 100000, and only Connect and
    // GetNodeStatus have connectFlag set.
    EXPECT_EQ(table.size(), 16);
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        EXPECT_EQ(it.value().baseErrorCode, it.value().id * 100000) << it.key().toStdString();
        EXPECT_EQ(it.value().connectFlag, it.key() == "Connect" || it.key() == "GetNodeStatus");
    }
    EXPECT_EQ(QelNodeWeb3::replyMethod("GetFee").errorText, "Wrong reply when get fee");
    EXPECT_EQ(QelNodeWeb3::replyMethod("GetListKeys").id, QelNodeWeb3::GetListKeys);
    // A method not in the table gives a ReplyMethod with id 0, no flag, no text and code 0.
    const QelNodeWeb3::ReplyMethod unknown = QelNodeWeb3::replyMethod("GetVersions");
    EXPECT_EQ(unknown.id, 0);
    EXPECT_FALSE(unknown.connectFlag);
    EXPECT_TRUE(unknown.errorText.isEmpty());
    EXPECT_EQ(unknown.baseErrorCode, 0);
}

TEST(NodeWeb3Parse, Envelope)
{
    const struct {
        const char *body;
        QelWeb3Envelope::Result result;
        int code;
        const char *errorString, *errorGui;
        bool incorrectId;
    } cases[] = {
        {R"({"status":"ok","data":1})", QelWeb3Envelope::Ok, 0, "", "", false},
        {"nope", QelWeb3Envelope::NotJson, 330000, "Unable to parse json data", "Invalid WEB3 response data", false},
        {"", QelWeb3Envelope::NotJson, 330000, "Unable to parse json data", "Invalid WEB3 response data", false},
        {R"({"status":"x","errorMsg":"m"})", QelWeb3Envelope::FailedWithMessage, 340000, "m",
         R"(Request "parseReplyWallets" status is "x")", false},
        {R"({"errorMsg":"Incorrect id"})", QelWeb3Envelope::FailedWithMessage, 340000, "Incorrect id",
         R"(Request "parseReplyWallets" status is "")", true},
        {R"({"status":"error","errorMsg":"incorrect id"})", QelWeb3Envelope::FailedWithMessage, 340000, "incorrect id",
         R"(Request "parseReplyWallets" status is "error")", false},
        {R"({"status":"error","errorMsg":5})", QelWeb3Envelope::FailedWithoutMessage, 350000, "Error, details missing",
         "Error, details missing", false},
        {R"({"status":true})", QelWeb3Envelope::FailedWithoutMessage, 350000, "Error, details missing",
         "Error, details missing", false},
        {"[1,2]", QelWeb3Envelope::FailedWithoutMessage, 350000, "Error, details missing", "Error, details missing",
         false},
    };
    for (const auto &c : cases) {
        const QelWeb3Envelope e = qelWeb3CheckEnvelope(c.body, 300000, "parseReplyWallets");
        EXPECT_EQ(e.result, c.result) << c.body;
        EXPECT_EQ(e.errorCode, c.code) << c.body;
        EXPECT_EQ(e.errorString, c.errorString) << c.body;
        EXPECT_EQ(e.errorGuiMessage, c.errorGui) << c.body;
        EXPECT_EQ(e.incorrectId, c.incorrectId) << c.body;
    }
}

TEST(NodeWeb3Parse, VersionsAnswer)
{
    const QByteArray both = R"({"status":"ok","data":{"vantris-dashboard":"2.10","vantris-node":"5.2"}})";
    QelWeb3Versions v = qelWeb3CheckVersions(both, "2.9", "5.2.0");
    EXPECT_EQ(v.errorCode, 0);
    EXPECT_EQ(v.dashboard, "2.10");
    EXPECT_EQ(v.node, "5.2");
    // Missing versions pass against empty minima. Against a required dashboard of "1" they fail
    // with code 233, and the message shows an empty current version.
    v = qelWeb3CheckVersions(R"({"status":"ok","data":[]})", "", "");
    EXPECT_EQ(v.errorCode, 0) << "missing versions against empty minima";
    v = qelWeb3CheckVersions(R"({"status":"ok"})", "1", "");
    EXPECT_EQ(v.errorCode, 233);
    EXPECT_EQ(v.message, "Update required for dashboard. Current version: , required: 1.");
}

TEST(NodeWeb3Parse, PayloadReaders)
{
    const auto value = [](const char *json) { return QJsonDocument::fromJson(json).object().value("v"); };
    QStringList list;
    EXPECT_TRUE(
        qelWeb3WalletNames(value(R"({"v":[{"name":"a"},{"status":"non-Active","name":"b"},{},null,"c"]})"), list));
    EXPECT_EQ(list, (QStringList{"a", "", "", "c"}));
    EXPECT_FALSE(qelWeb3WalletNames(value(R"({"v":"a"})"), list));
    EXPECT_TRUE(qelWeb3Strings(value(R"({"v":[]})"), list));
    EXPECT_TRUE(list.isEmpty());

    QString text;
    // An array is not an object, so reading "id" fails. An object whose "id" is empty succeeds and
    // sets an empty text.
    EXPECT_FALSE(qelWeb3ObjectString(value(R"({"v":[{"id":"x"}]})"), "id", text));
    EXPECT_TRUE(qelWeb3ObjectString(value(R"({"v":{"id":""}})"), "id", text));
    EXPECT_EQ(text, "");

    QString fee = "unchanged";
    const QJsonObject data = QJsonDocument::fromJson(R"({"N":{"network_fee":{"other":1}},"M":"x"})").object();
    // Every failure leaves fee unchanged: a network without fee_coins, a network that is not an
    // object, an empty network name, or a fee_coins that is not a string.
    EXPECT_FALSE(qelWeb3FeeCoins(data, "N", fee));
    EXPECT_FALSE(qelWeb3FeeCoins(data, "M", fee));
    EXPECT_FALSE(qelWeb3FeeCoins(data, "", fee));
    EXPECT_FALSE(
        qelWeb3FeeCoins(QJsonDocument::fromJson(R"({"N":{"network_fee":{"fee_coins":5}}})").object(), "N", fee))
        << "an amount that is not a string is no fee";
    EXPECT_EQ(fee, "unchanged");

    QList<QString> keys;
    EXPECT_TRUE(qelWeb3ListKeys(value(R"({"v":{"keys":[]}})"), keys));
    // Keys are read only from an object; the same content wrapped in an array fails.
    EXPECT_FALSE(qelWeb3ListKeys(value(R"({"v":[{"keys":[]}]})"), keys));

    QJsonObject ip;
    // Elements of data that are not objects are skipped, and object elements are merged, so with
    // {"k":"v"} then {"k":"w"} the later one wins.
    EXPECT_TRUE(qelWeb3NodeIp(QJsonDocument::fromJson(R"({"data":[1,"x",{"k":"v"},{"k":"w"}]})").object(), ip));
    EXPECT_EQ(ip, (QJsonObject{{"k", "w"}})) << "later keys replace earlier ones";
    // When data is not an array, the whole top-level object becomes the result, replacing what ip
    // held before.
    EXPECT_TRUE(qelWeb3NodeIp(QJsonDocument::fromJson(R"({"data":null})").object(), ip));
    EXPECT_EQ(ip, (QJsonObject{{"data", QJsonValue::Null}}));
}
