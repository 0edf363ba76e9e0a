// The no-CDB order record and one payment of the history: field access, the JSON
// forms with their aliases, the stream and debug forms.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

#include "nodehelpers/node_test_print.h"
#include "qelnodeorderinfo.h"
#include "qelnodetransactionhistory.h"

namespace {

// Parses a JSON text into an object. Text that is not a JSON object gives an empty object, so a
// malformed table entry would quietly test the same as "{}".
QJsonObject json(const char *a_text) { return QJsonDocument::fromJson(a_text).object(); }

// Each primary field gets "v" plus its own number, for example Hash (role 3 in the history model)
// holds "v3". Any mix-up between two fields therefore shows up as a wrong value in the compared
// JSON.
QelNodeOrderInfo filledOrder()
{
    QelNodeOrderInfo info;
    // The loop relies on Direction through Version being consecutive numbers. The alias numbers
    // after Version are skipped because they write into the same storage as a primary field.
    for (int id = QelNodeOrderInfo::Direction; id <= QelNodeOrderInfo::Version; ++id)
        info.setValue(QelNodeOrderInfo::FieldId(id), QStringLiteral("v%1").arg(id));
    return info;
}

} // namespace

// The twelve primary fields must read as null texts, not just empty ones. fields() also holds the
// five snake_case alias names, which is why its size is 17.
TEST(NodeOrderInfo, DefaultIsTwelveNullTexts)
{
    QelNodeOrderInfo info;
    for (int id = QelNodeOrderInfo::Direction; id <= QelNodeOrderInfo::Version; ++id)
        EXPECT_TRUE(info.value(QelNodeOrderInfo::FieldId(id)).isNull()) << id;
    EXPECT_EQ(QelNodeOrderInfo::fields().size(), 17);
}

// For every name in fields(), the name must map to the listed number, and a write through either
// the number or the name must land where the listed getter reads. Each alias row pairs a
// snake_case name with the camelCase getter of the field it shares.
TEST(NodeOrderInfo, ValueByNumberAndNameReachesTheSameStorage)
{
    struct Case {
        QelNodeOrderInfo::FieldId id;
        const char *name;
        const QString &(QelNodeOrderInfo::*getter)() const;
    };
    const Case cases[] = {
        {QelNodeOrderInfo::Direction, "direction", &QelNodeOrderInfo::direction},
        {QelNodeOrderInfo::Ext, "ext", &QelNodeOrderInfo::ext},
        {QelNodeOrderInfo::Hash, "hash", &QelNodeOrderInfo::hash},
        {QelNodeOrderInfo::NodeAddress, "nodeAddress", &QelNodeOrderInfo::nodeAddress},
        {QelNodeOrderInfo::NodeLocation, "nodeLocation", &QelNodeOrderInfo::nodeLocation},
        {QelNodeOrderInfo::Pkey, "pkey", &QelNodeOrderInfo::pkey},
        {QelNodeOrderInfo::Price, "price", &QelNodeOrderInfo::price},
        {QelNodeOrderInfo::PriceUnit, "priceUnit", &QelNodeOrderInfo::priceUnit},
        {QelNodeOrderInfo::SrvUid, "srvUid", &QelNodeOrderInfo::srvUid},
        {QelNodeOrderInfo::TxCondHash, "txCondHash", &QelNodeOrderInfo::txCondHash},
        {QelNodeOrderInfo::Units, "units", &QelNodeOrderInfo::units},
        {QelNodeOrderInfo::Version, "version", &QelNodeOrderInfo::version},
        {QelNodeOrderInfo::NodeAddrAlias, "node_addr", &QelNodeOrderInfo::nodeAddress},
        {QelNodeOrderInfo::NodeLocationAlias, "node_location", &QelNodeOrderInfo::nodeLocation},
        {QelNodeOrderInfo::PriceUnitAlias, "price_unit", &QelNodeOrderInfo::priceUnit},
        {QelNodeOrderInfo::SrvUidAlias, "srv_uid", &QelNodeOrderInfo::srvUid},
        {QelNodeOrderInfo::TxCondHashAlias, "tx_cond_hash", &QelNodeOrderInfo::txCondHash},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QelNodeOrderInfo::fields().value(c.name), c.id) << c.name;
        QelNodeOrderInfo byId, byName;
        byId.setValue(c.id, QStringLiteral("x"));
        // A named string is moved in so that the rvalue overload of setValue is the one exercised.
        QString moved = QStringLiteral("y");
        byName.setValue(QByteArray(c.name), std::move(moved));
        EXPECT_EQ((byId.*c.getter)(), QStringLiteral("x")) << c.name;
        EXPECT_EQ((byName.*c.getter)(), QStringLiteral("y")) << c.name;
        EXPECT_EQ(byName.value(QByteArray(c.name)), QStringLiteral("y")) << c.name;
    }
}

// InvalidField, number 18 (one past the last alias) and a wrongly cased name must leave the JSON
// unchanged. Reads through an unknown number or name give an empty text, so name lookup is case
// sensitive.
TEST(NodeOrderInfo, UnknownNumberOrNameReadsEmptyAndIsIgnored)
{
    QelNodeOrderInfo info = filledOrder();
    const QJsonObject before = info.toJsonObject();
    info.setValue(QelNodeOrderInfo::InvalidField, QStringLiteral("x"));
    info.setValue(QelNodeOrderInfo::FieldId(18), QStringLiteral("x"));
    info.setValue(QByteArray("nodeaddress"), QStringLiteral("x"));
    EXPECT_EQ(info.toJsonObject(), before);
    EXPECT_TRUE(info.value(QelNodeOrderInfo::InvalidField).isEmpty());
    EXPECT_TRUE(info.value(QelNodeOrderInfo::FieldId(200)).isEmpty());
    EXPECT_TRUE(info.value(QByteArray("Hash")).isEmpty());
}

TEST(NodeOrderInfo, FromJsonTable)
{
    struct Case {
        const char *name;
        const char *input;
        const char *expected;
    };
    // expected is the record's camelCase JSON after applying input to filledOrder()
    const Case cases[] = {
        {"snake alias wins over camelCase", R"({"nodeAddress":"camel","node_addr":"snake"})",
         R"({"nodeAddress":"snake"})"},
        {"every alias", R"({"node_location":"L","price_unit":"SECOND","srv_uid":"S","tx_cond_hash":"T"})",
         R"({"nodeLocation":"L","priceUnit":"SECOND","srvUid":"S","txCondHash":"T"})"},
        {"non-string values store empty texts", R"({"price":5,"units":true,"ext":null,"pkey":[1],"version":{}})",
         R"({"price":"","units":"","ext":"","pkey":"","version":""})"},
        {"unknown keys only change nothing", R"({"foo":"x","Hash":"y"})", "{}"},
        {"empty object changes nothing", "{}", "{}"},
    };
    for (const Case &c : cases) {
        // Each case starts from filledOrder, so an untouched field still shows its "v" text. The
        // expected JSON overlays the case's camelCase keys on that form. In the first case both
        // spellings are given and "snake" ends up in nodeAddress.
        QelNodeOrderInfo info = filledOrder();
        QJsonObject expected = filledOrder().toJsonObject();
        const QJsonObject changes = json(c.expected);
        for (auto it = changes.begin(); it != changes.end(); ++it)
            expected.insert(it.key(), it.value());
        info.fromJson(json(c.input));
        EXPECT_EQ(info.toJsonObject(), expected) << c.name;
    }
}

// The static fromJson overload fills an existing record. The output uses only camelCase names, and
// unset fields are written as strings rather than null. QJsonObject::keys() returns sorted keys,
// so the expected list is alphabetical, not field order.
TEST(NodeOrderInfo, ToJsonWritesTheTwelveCamelCaseKeysOnly)
{
    QelNodeOrderInfo info;
    QelNodeOrderInfo::fromJson(json(R"({"node_addr":"a","hash":"h"})"), info);
    const QJsonObject out = info.toJsonObject();
    EXPECT_EQ(out.keys(), (QStringList{"direction", "ext", "hash", "nodeAddress", "nodeLocation", "pkey", "price",
                                       "priceUnit", "srvUid", "txCondHash", "units", "version"}));
    EXPECT_EQ(out.value("nodeAddress").toString(), "a");
    EXPECT_TRUE(out.value("ext").isString());
}

TEST(NodeOrderInfo, StreamRoundTripAndNonObjectKeepsRecord)
{
    QByteArray bytes;
    {
        // The inner scope finishes the writing stream before the reading stream is opened on the
        // same bytes.
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << filledOrder();
        // The reader takes a byte array of JSON text, as these two raw arrays read back as records
        // show. An array or unparsable text leaves the target unchanged and does not set an error
        // status on the stream.
        out << QByteArray("[1,2]") << QByteArray("not json");
    }
    QDataStream in(bytes);
    QelNodeOrderInfo read;
    in >> read;
    EXPECT_EQ(read.toJsonObject(), filledOrder().toJsonObject());
    in >> read;
    EXPECT_EQ(read.toJsonObject(), filledOrder().toJsonObject()) << "an array is no order";
    in >> read;
    EXPECT_EQ(read.toJsonObject(), filledOrder().toJsonObject()) << "text that does not parse";
    EXPECT_EQ(in.status(), QDataStream::Ok);
}

TEST(NodeOrderInfo, DebugFormListsEveryField)
{
    QString text;
    // Keys are listed in field order with quoted values. The trailing "next " checks that the
    // stream carries on with its usual space after the record.
    QDebug(&text) << QelNodeOrderInfo() << "next";
    EXPECT_EQ(text, QStringLiteral("OrderInfo(direction:\"\", ext:\"\", hash:\"\", nodeAddress:\"\", "
                                   "nodeLocation:\"\", pkey:\"\", price:\"\", priceUnit:\"\", srvUid:\"\", "
                                   "txCondHash:\"\", units:\"\", version:\"\") next "))
        << text.toStdString();

    QString unquoted;
    QelNodeOrderInfo info;
    info.setHash("h1");
    // With noquote the values appear bare, so an empty value leaves nothing between the colon and
    // the comma.
    QDebug(&unquoted).noquote() << info;
    EXPECT_TRUE(unquoted.contains("hash:h1, nodeAddress:,")) << unquoted.toStdString();
}

TEST(NodeTransaction, JsonFormAndReadBack)
{
    QelNodeTransactionHistory::Transaction t;
    t.info.setHash("h");
    t.info.setNodeLocation("Berlin");
    t.ipAddress = "10.0.0.1";
    t.token = "KEL";
    t.totalValue = "12.5";
    t.created = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9));
    t.isSigned = true;

    const QJsonObject out = t.toJsonObject();
    // There are 15 keys: the order record nested under "info" plus fourteen payment fields.
    // created is written as time, then the date with dots, and a field never set, like fee, is
    // written as an empty string.
    EXPECT_EQ(out.size(), 15);
    EXPECT_EQ(out.value("created").toString(), "14:07:09 05.03.2024");
    EXPECT_TRUE(out.value("isSigned").isBool());
    EXPECT_EQ(out.value("info").toObject().value("nodeLocation").toString(), "Berlin");
    EXPECT_EQ(out.value("fee").toString(), "");

    QelNodeTransactionHistory::Transaction back;
    // Reading the written JSON must reproduce the same JSON and the same QDateTime. An invalid
    // time written as empty text must read back as invalid.
    back.fromJson(out);
    EXPECT_EQ(back.toJsonObject(), out);
    EXPECT_EQ(back.created, t.created);

    const QJsonObject empty = QelNodeTransactionHistory::Transaction().toJsonObject();
    EXPECT_EQ(empty.value("created").toString(), "");
    EXPECT_FALSE(empty.value("isSigned").toBool());
    QelNodeTransactionHistory::Transaction emptyBack;
    emptyBack.fromJson(empty);
    EXPECT_FALSE(emptyBack.created.isValid());
}

TEST(NodeTransaction, FromJsonTable)
{
    struct Case {
        const char *name;
        const char *input;
        bool isSigned;
        bool createdValid;
        QString token;
        QString hash;
    };
    // Reading is lenient. isSigned is taken only from a JSON boolean and created only from the
    // exact written text form. A non-object info and a non-string token are ignored, keys are case
    // sensitive, and info is read with the order record's aliases.
    const Case cases[] = {
        {"signed as text is not signed", R"({"isSigned":"true","token":"A"})", false, false, "A", ""},
        {"signed missing", R"({"token":"B"})", false, false, "B", ""},
        {"signed boolean", R"({"isSigned":true})", true, false, "", ""},
        {"created that does not match", R"({"created":"2024-03-05 14:07:09"})", false, false, "", ""},
        {"info that is no object", R"({"info":"x","token":5})", false, false, "", ""},
        {"info read with aliases", R"({"info":{"hash":"H","node_addr":"n"}})", false, false, "", "H"},
        {"unknown keys", R"({"Token":"x","foo":1})", false, false, "", ""},
    };
    for (const Case &c : cases) {
        QelNodeTransactionHistory::Transaction t;
        t.fromJson(json(c.input));
        EXPECT_EQ(t.isSigned, c.isSigned) << c.name;
        EXPECT_EQ(t.created.isValid(), c.createdValid) << c.name;
        EXPECT_EQ(t.token, c.token) << c.name;
        EXPECT_EQ(t.info.hash(), c.hash) << c.name;
    }
}
