// The "node info" command: the requests it sends, the replies it turns into signals,
// the unit conversion, the user's choices and the payment it records in the history.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSignalSpy>

#include <functional>
#include <limits>
#include <map>
#include <memory>

#include "qt_log_capture.h"
#include "../data/nodehelpers/node_test_print.h"
#include "qelcmdnode.h"
#include "qeldatalocal.h"
#include "qelnodetransactionhistory.h"
#include "qelnodewalletdata.h"

namespace {

// Parses text into an object. Text that is not a JSON object yields an empty object, so a bad
// literal shows up as an empty body rather than a failure.
QJsonObject json(const char *a_text) { return QJsonDocument::fromJson(a_text).object(); }

// Returns the single-line text of an object. QJsonObject keeps its keys sorted, so the expected
// strings in these tests list keys alphabetically.
QString compact(const QJsonObject &a_object)
{
    return QString::fromUtf8(QJsonDocument(a_object).toJson(QJsonDocument::Compact));
}

// Two orders use different spellings. A has snake_case keys and price unit MINUTE, while B has
// camelCase keys and lower-case minute, so later tests cover both key forms and the case of the
// unit.
const char *const s_orders = R"({"order_list": [
    {"hash": "A", "node_location": "Berlin", "node_addr": "n1", "price": "5", "price_unit": "MINUTE", "units": "60"},
    {"hash": "B", "nodeLocation": "Oslo", "nodeAddress": "n2", "price": "7", "priceUnit": "minute", "units": "1"}
]})";

// Fixture with one command whose every send is checked on the spot. Each send must be a node info
// request carrying params and no result, in indented form, and its params are appended to sent in
// order.
class CmdNode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // the payment history reached through the command lives in the settings store
        QCoreApplication::setOrganizationName(QStringLiteral("Ostrel"));
        QCoreApplication::setApplicationName(QStringLiteral("Ostrel"));
        QObject::connect(&node, &QelCmdAbstract::send, [this](const QByteArray &a_message) {
            const QJsonObject message = QJsonDocument::fromJson(a_message).object();
            EXPECT_EQ(message.value("command").toString(), "node info");
            EXPECT_FALSE(message.contains("result"));
            EXPECT_TRUE(a_message.endsWith("}\n")) << "indented form";
            sent << message.value("params").toObject();
        });
    }

    // Hands a reply body straight to the command, without the controller; the body lives only for
    // the duration of the call.
    void reply(const QJsonObject &a_body) { node.handle(&a_body); }

    // Returns the compact text of the latest request's params, or an empty string if nothing was
    // sent.
    QString lastSent() const { return sent.isEmpty() ? QString() : compact(sent.last()); }

    QelCmdNode node;
    QList<QJsonObject> sent;
};

} // namespace

TEST_F(CmdNode, IsTheClientSideNodeInfoCommand)
{
    EXPECT_EQ(node.cmd(), QelJsonCmdType::NodeInfo);
    EXPECT_FALSE(node.isServiceSide());
    EXPECT_FALSE(node.hasError());
}

// Each request method must send exactly one message whose compacted params match the row. A fresh
// command per row keeps choices made in one row out of the next.
TEST_F(CmdNode, RequestsTable)
{
    QelNodeOrderInfo order;
    order.setHash("H");
    order.setSrvUid("0x1");
    const QString orderJson = compact(order.toJsonObject());
    // A default order's JSON, expected when connecting with no order chosen.
    const QString emptyOrderJson = compact(QelNodeOrderInfo().toJsonObject());

    struct Case {
        const char *name;
        std::function<void(QelCmdNode &)> call;
        QString params;
    };
    const Case cases[] = {
        {"mode", [](QelCmdNode &n) { n.noCdbModeRequest(); }, R"({"nocdb_mode_request":true})"},
        {"detect", [](QelCmdNode &n) { n.startNodeDetection(); }, R"({"start_node_detection":true})"},
        {"stop", [](QelCmdNode &n) { n.stopCheckNode(); }, R"({"start_node_detection":false})"},
        {"wallets", [](QelCmdNode &n) { n.walletsRequest(); }, R"({"data_wallet_request":true})"},
        {"fee", [](QelCmdNode &n) { n.slotRequestNetworkFee("net"); }, R"({"get_fee_data":"net"})"},
        {"node addresses", [](QelCmdNode &n) { n.slotRequestIpNode("net", QJsonArray()); },
         R"({"get_ip_order_list":{"node_adress_list":[],"srv_uid":"net"}})"},
        {"node addresses with list",
         [](QelCmdNode &n) {
             // An empty first argument still appears as an empty srv_uid, and the array goes out
             // as given.
             n.slotRequestIpNode("", QJsonArray{"a", "b"});
         },
         R"({"get_ip_order_list":{"node_adress_list":["a","b"],"srv_uid":""}})"},
        {"search with nothing chosen", [](QelCmdNode &n) { n.slotStartSearchOrders(); },
         R"({"search_orders":{"max_price":"","min_price":"","network_name":"","token_name":"","unit":""}})"},
        {"search with choices",
         [](QelCmdNode &n) {
             // These setters only store values and send nothing. slotStartSearchOrders then writes
             // the stored values back unchanged, -1 included.
             n.slotChooseNetwork("net");
             n.slotChooseToken("KEL");
             n.slotSetUnit("All");
             n.slotSetMinValueUnit("-1");
             n.slotSetMaxValueUnit("10");
             n.slotStartSearchOrders();
         },
         R"({"search_orders":{"max_price":"10","min_price":"-1","network_name":"net","token_name":"KEL","unit":"All"}})"},
        {"signed", [](QelCmdNode &n) { n.slotCheckSigned(); }, R"({"check_signed":true})"},
        {"connect by history order", [order](QelCmdNode &n) { n.slotStartConnectByHistoryOrder(order, "T", "N"); },
         QStringLiteral(R"({"network":"N","start_connect_by_order":%1,"token":"T"})").arg(orderJson)},
        {"connect by order with nothing chosen", [](QelCmdNode &n) { n.slotStartConnectByOrder(); },
         QStringLiteral(R"({"start_connect_by_order":%1,"token":""})").arg(emptyOrderJson)},
    };
    for (const Case &c : cases) {
        QelCmdNode fresh;
        QList<QJsonObject> out;
        QObject::connect(&fresh, &QelCmdAbstract::send, [&out](const QByteArray &a_message) {
            out << QJsonDocument::fromJson(a_message).object().value("params").toObject();
        });
        c.call(fresh);
        ASSERT_EQ(out.size(), 1) << c.name;
        EXPECT_EQ(compact(out.first()), c.params) << c.name;
    }
}

// While a QtLogCapture lives it collects log lines. Each request's first line must start with the
// UiCMD marker and end with the method's full signature.
TEST_F(CmdNode, EveryRequestLogsItsSignatureFirst)
{
    struct Case {
        std::function<void(QelCmdNode &)> call;
        const char *signature;
    };
    const Case cases[] = {
        {[](QelCmdNode &n) { n.noCdbModeRequest(); }, "void QelCmdNode::noCdbModeRequest()"},
        {[](QelCmdNode &n) { n.startNodeDetection(); }, "void QelCmdNode::startNodeDetection()"},
        {[](QelCmdNode &n) { n.stopCheckNode(); }, "void QelCmdNode::stopCheckNode()"},
        {[](QelCmdNode &n) { n.walletsRequest(); }, "void QelCmdNode::walletsRequest()"},
        {[](QelCmdNode &n) { n.slotStartSearchOrders(); }, "void QelCmdNode::slotStartSearchOrders()"},
    };
    for (const Case &c : cases) {
        QtLogCapture log;
        c.call(node);
        ASSERT_FALSE(log.lines.isEmpty()) << c.signature;
        EXPECT_TRUE(log.lines.first().startsWith(" --->UiCMD<--- ")) << log.lines.first().toStdString();
        EXPECT_TRUE(log.lines.first().endsWith(c.signature)) << log.lines.first().toStdString();
    }
}

// The unit code in a conditional transaction comes from the chosen order's price unit, looked up
// case-sensitively. A's MINUTE gives MIN, while B's minute, an unknown hash and an empty hash all
// give an empty code, and the other fields stay as set.
TEST_F(CmdNode, ConditionalTransactionCarriesTheChosenOrdersUnitCode)
{
    reply(json(s_orders));
    node.slotChooseWallet("w");
    node.slotChooseNetwork("net");
    node.slotChooseToken("KEL");
    node.slotSetValue("3");

    struct Case {
        const char *hash;
        const char *unit;
    };
    const Case cases[] = {{"A", "MIN"}, {"B", ""} /* case-sensitive */, {"unknown", ""}, {"", ""}};
    for (const Case &c : cases) {
        node.slotChooseOrder(c.hash);
        node.slotCondTxCreate();
        EXPECT_EQ(lastSent(), QStringLiteral(R"({"cond_tx_create":{"network_name":"net","token_name":"KEL",)"
                                             R"("unit":"%1","value":"3","wallet_name":"w"}})")
                                  .arg(c.unit))
            << c.hash;
    }
}

// Each reply body must raise exactly the listed signals and clear the error flag left by the error
// reply sent before it.
TEST_F(CmdNode, RepliesTable)
{
    // Spies are keyed by name in a std::map, so walking it yields names in sorted order, and the
    // expected list is sorted to match.
    std::map<std::string, std::unique_ptr<QSignalSpy>> spies;
    auto spy = [&](const char *a_name, auto a_signal) {
        spies[a_name] = std::make_unique<QSignalSpy>(&node, a_signal);
    };
    spy("error", &QelCmdNode::sigNodeError);
    spy("mempool", &QelCmdNode::sigTransactionHashInMempool);
    spy("ledger", &QelCmdNode::sigTransactionHashInledger);
    spy("continue", &QelCmdNode::sigContinueEnable);
    spy("signing", &QelCmdNode::sigSigningReceived);
    spy("orders", &QelCmdNode::sigOrderList);
    spy("ips", &QelCmdNode::sigNodeIpList);
    spy("fee", &QelCmdNode::sigFeeData);
    spy("detected", &QelCmdNode::sigNodeDetected);
    spy("ordersData", &QelCmdNode::sigOrderListDataUpdated);
    spy("wallets", &QelCmdNode::sigWalletsDataUpdated);

    struct Case {
        const char *body;
        QStringList signals_;
    };
    // The rows show precedence. wallets_data wins over order_list and node_detected, and an empty
    // order_list with node_detected true gives only detected. A false mempool flag still lets
    // ledger through, and signing_info wins over node_ip_list. Members of the wrong type raise
    // nothing.
    const Case cases[] = {
        {R"({"networks":[],"node_detected":true})", {}},
        {R"({"wallets_data":{"w":[]},"order_list":[],"node_detected":true})", {"wallets"}},
        {R"({"node_detected":true,"order_list":[]})", {"detected"}},
        {R"({"node_detected":false,"order_list":[{"hash":"Z"}]})", {"orders", "ordersData"}},
        {R"({"transaction_hash_in_mempool":true})", {"mempool"}},
        {R"({"transaction_hash_in_mempool":false,"transaction_hash_in_ledger":true})", {"ledger"}},
        {R"({"signing_info":{"utype":1},"node_ip_list":{}})", {"signing"}},
        {R"({"node_ip_list":{"n1":"1.2.3.4"}})", {"ips"}},
        {R"({"get_fee_data":{"net":{}}})", {"fee"}},
        // replies that match no row
        {"{}", {}},
        {R"({"node_detected":false})", {}},
        {R"({"node_detected":"true","transaction_hash_in_ledger":1})", {}},
        {R"({"order_list":{},"wallets_data":[],"signing_info":"x","get_fee_data":"net"})", {}},
        {R"({"unknown":true})", {}},
    };
    for (const Case &c : cases) {
        // An error reply first sets hasError, so every row also shows that a reply without an
        // error clears it, even one that raises no signal.
        reply(json(R"({"error":{"code":1,"message":"before"}})"));
        ASSERT_TRUE(node.hasError());
        for (auto &entry : spies)
            entry.second->clear();

        reply(json(c.body));

        QStringList emitted;
        for (auto &entry : spies)
            if (!entry.second->isEmpty())
                emitted << QString::fromStdString(entry.first);
        QStringList expected = c.signals_;
        expected.sort();
        EXPECT_EQ(emitted, expected) << c.body;
        EXPECT_FALSE(node.hasError()) << c.body;
    }
    // The wallets row stored wallet w with an empty array in the shared wallet data, so no network
    // is listed.
    EXPECT_EQ(QelNodeWalletData::instance()->networkList(), QStringList()) << "wallet w has no networks";
    // Order Z from the earlier row stays in the command's order data, found by its hash.
    EXPECT_EQ(node.orderData("Z").hash(), "Z");
}

// An error with both code and message becomes sigNodeError and sets hasError. The flag stays set
// until a non-error reply arrives.
TEST_F(CmdNode, ErrorReplyBecomesSignalAndFlag)
{
    QSignalSpy errors(&node, &QelCmdNode::sigNodeError);
    reply(json(R"({"error":{"code":5,"message":"\"parseFee\" failed"}})"));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toInt(), 5);
    EXPECT_EQ(errors.at(0).at(1).toString(), "\"parseFee\" failed");
    EXPECT_TRUE(node.hasError());

    reply(json(R"({"error":{"code":6}})")); // malformed: neither handler runs
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(node.hasError());

    reply(json(R"({"node_detected":true})"));
    EXPECT_FALSE(node.hasError());
}

// The uid 3000000000 is past the 32-bit range and must come through as the 64-bit value. A missing
// units member reads as an empty string.
TEST_F(CmdNode, SigningInfoKeepsAWideUid)
{
    QSignalSpy signing(&node, &QelCmdNode::sigSigningReceived);
    reply(json(R"({"signing_info":{"utype":2,"uid":3000000000,"units":"SECOND","value":"10"}})"));
    reply(json(R"({"signing_info":{"utype":3,"uid":42}})"));
    ASSERT_EQ(signing.count(), 2);
    EXPECT_EQ(signing.at(0).at(0).toInt(), 2);
    EXPECT_EQ(signing.at(0).at(1).toLongLong(), Q_INT64_C(3000000000));
    EXPECT_EQ(signing.at(0).at(2).toString(), "SECOND");
    EXPECT_EQ(signing.at(0).at(3).toString(), "10");
    EXPECT_EQ(signing.at(1).at(1).toLongLong(), 42);
    EXPECT_EQ(signing.at(1).at(2).toString(), "");
}

// Integers inside the qint64 range come through exactly, even 9007199254740993, which a double
// cannot hold. Fractions, values beyond the range, strings, booleans and null all read as 0.
TEST_F(CmdNode, SigningInfoUidOutsideTheIntegerRangeReadsAsZero)
{
    struct Case {
        const char *uid;
        qint64 expected;
    };
    const Case cases[] = {
        {"9007199254740993", Q_INT64_C(9007199254740993)}, // past a double's precision, kept exactly
        {"9223372036854775807", std::numeric_limits<qint64>::max()},
        {"-9223372036854775808", std::numeric_limits<qint64>::min()},
        {"-5", -5},
        {"1e20", 0},
        {"-1e300", 0},
        {"2.5", 0},
        {"\"7\"", 0},
        {"true", 0},
        {"null", 0},
    };
    for (const Case &c : cases) {
        QSignalSpy signing(&node, &QelCmdNode::sigSigningReceived);
        // The uid text is inserted raw, so the quoted case is a JSON string and the others are
        // bare literals.
        reply(json(QStringLiteral(R"({"signing_info":{"utype":1,"uid":%1}})").arg(c.uid).toUtf8().constData()));
        ASSERT_EQ(signing.count(), 1) << c.uid;
        EXPECT_EQ(signing.at(0).at(1).toLongLong(), c.expected) << c.uid;
    }
}

// convertUnits rewrites time units to Second and size units to Byte, multiplying both bounds and
// reporting the factor; for example, Minute with 1 and 10 becomes Second with 60 and 600, factor
// 60. Negative bounds are left alone. Units it does not rewrite (Second itself, lower-case hour,
// the empty unit) report a factor of 0.
TEST(CmdNodeUnits, ConvertUnitsTable)
{
    const qint64 maxValue = std::numeric_limits<qint64>::max();
    struct Case {
        QString unit;
        qint64 min, max;
        QString outUnit;
        qint64 outMin, outMax, multiplier;
    };
    // The last row overflows. maxValue/2 times 2^40, and 8388608 (2^23) times 2^40 = 2^63, both
    // exceed the qint64 range and clamp to maxValue.
    const Case cases[] = {
        {"Hour", 2, -1, "Second", 7200, -1, 3600},
        {"Minute", 1, 10, "Second", 60, 600, 60},
        {"Day", 0, 1, "Second", 0, 86400, 86400},
        {"Second", 5, 10, "Second", 5, 10, 0},
        {"Terabyte", 1, 1, "Byte", Q_INT64_C(1099511627776), Q_INT64_C(1099511627776), Q_INT64_C(1099511627776)},
        {"Kilobyte", -5, 2, "Byte", -5, 2048, 1024},
        {"hour", 2, 3, "hour", 2, 3, 0},
        {"", 2, 3, "", 2, 3, 0},
        {"Terabyte", maxValue / 2, Q_INT64_C(8388608), "Byte", maxValue, maxValue, Q_INT64_C(1099511627776)},
    };
    for (const Case &c : cases) {
        QString unit = c.unit;
        // The factor starts at -7, so every row proves that convertUnits writes it.
        qint64 min = c.min, max = c.max, multiplier = -7;
        QelCmdNode::convertUnits(unit, min, max, &multiplier);
        EXPECT_EQ(unit, c.outUnit) << c.unit.toStdString();
        EXPECT_EQ(min, c.outMin) << c.unit.toStdString();
        EXPECT_EQ(max, c.outMax) << c.unit.toStdString();
        EXPECT_EQ(multiplier, c.multiplier) << c.unit.toStdString();
    }
    QString unit = "Minute";
    qint64 min = 1, max = 2;
    // A null factor pointer is allowed, and the bounds still convert: 2 minutes give 120.
    QelCmdNode::convertUnits(unit, min, max, nullptr);
    EXPECT_EQ(max, 120);
}

// sigContinueEnable reports whether every choice is filled. The four choices made first each
// report false, true is reported twice as the remaining values are set, and clearing the token
// turns it back to false.
TEST_F(CmdNode, ContinueIsEnabledOnceEveryChoiceIsMade)
{
    QSignalSpy enable(&node, &QelCmdNode::sigContinueEnable);
    node.slotChooseWallet("w");
    node.slotChooseNetwork("n");
    node.slotChooseToken("t");
    node.slotChooseOrder("h");
    node.slotSetMaxValueUnit("9"); // no announcement
    node.slotSetMinValueUnit("1");
    node.slotSetValue("5");
    node.slotSetUnit("Hour");
    node.slotChooseToken("");
    QList<bool> values;
    for (const auto &args : enable)
        values << args.at(0).toBool();
    EXPECT_EQ(values, (QList<bool>{false, false, false, false, true, true, false}));
}

// OrderListData accumulates orders by hash across setData calls. For each hash it keeps a location
// and a price text of the form "price per unit".
TEST(CmdNodeOrders, OrderListDataMergesAndDescribesOrders)
{
    OrderListData data;
    data.setData(json(s_orders).value("order_list").toArray());
    // This second batch adds C and replaces A, which shows that setData merges rather than clears.
    data.setData(QJsonArray{json(R"({"hash":"C","node_location":"Rome","price":"1","price_unit":"DAY"})"),
                            json(R"({"hash":"A","node_location":"Paris","price":"6","price_unit":"MINUTE"})")});
    EXPECT_EQ(data.orders().keys(), (QStringList{"A", "B", "C"}));
    EXPECT_EQ(data.order("A").nodeLocation(), "Paris") << "a repeated hash replaces the order";
    EXPECT_EQ(data.order("B").priceUnit(), "minute");
    EXPECT_EQ(data.orders().value("A").toStringList(), (QStringList{"Paris", "6 per MINUTE"}));
    EXPECT_EQ(data.orderInfo("C").value("nodeLocation").toString(), "Rome");
    EXPECT_TRUE(data.order("missing").hash().isEmpty());

    data.setUnit("Hour");
    EXPECT_EQ(data.orders().value("C").toStringList().at(1), "1 per DAY") << "only later texts change";
    // An empty setData rebuilds the texts of the stored orders, appending the chosen unit to the
    // price; All appends nothing.
    data.setData(QJsonArray());
    EXPECT_EQ(data.orders().value("C").toStringList().at(1), "1Hour per DAY");
    data.setUnit("All");
    data.setData(QJsonArray());
    EXPECT_EQ(data.orders().value("C").toStringList().at(1), "1 per DAY");
}

// Payments and connections are written to the shared transaction history. The stored setting is
// removed and reloaded first, so the history starts empty.
TEST_F(CmdNode, PaymentIsRecordedInTheRowOfItsOwnOrder)
{
    QelDataLocal::removeSetting(NODE_ORDER_HISTORY);
    QelNodeTransactionHistory *history = QelNodeTransactionHistory::instance();
    history->load();
    ASSERT_EQ(history->size(), 0);

    reply(json(s_orders));
    node.slotChooseWallet("w");
    node.slotChooseNetwork("net");
    node.slotChooseToken("KEL");
    node.slotSetValue("3");
    QVariantMap fields;
    // Twelve transaction fields, each set to its own name plus -A. The extra key bogus is not one
    // of the recorded fields.
    const QStringList names{"ipAddress", "network",    "wallet",   "token", "tokenValue", "unit",
                            "unitValue", "priceValue", "portions", "fee",   "totalFee",   "totalValue"};
    for (const QString &name : names)
        fields.insert(name, name + "-A");
    fields.insert("bogus", "ignored");
    node.slotSetTransactionInfo(fields);

    // a connection by another order before this payment must not lend it its row
    node.slotChooseOrder("B");
    node.slotStartConnectByOrder();
    ASSERT_EQ(history->size(), 1);
    EXPECT_EQ(history->at(0).info.hash(), "B");
    const QJsonObject rowB = history->at(0).toJsonObject();

    node.slotChooseOrder("A");
    // Creating the conditional transaction for A adds a second row. The row holds A's order data
    // (Berlin from s_orders) and the transaction fields, is unsigned, has a creation time, and
    // becomes current.
    node.slotCondTxCreate();
    ASSERT_EQ(history->size(), 2);
    const auto &a = history->at(1);
    EXPECT_EQ(a.info.hash(), "A");
    EXPECT_EQ(a.info.nodeLocation(), "Berlin");
    for (const QString &name : names)
        EXPECT_EQ(history->data(history->index(1), names.indexOf(name) + 18).toString(), name + "-A")
            << name.toStdString();
    EXPECT_FALSE(a.isSigned);
    EXPECT_TRUE(a.created.isValid());
    EXPECT_EQ(history->currentIndex(), 1);
    EXPECT_EQ(history->at(0).toJsonObject(), rowB) << "the payment for A left B's row alone";

    // slotCheckSigned marks the current row as signed.
    node.slotCheckSigned();
    EXPECT_TRUE(history->at(1).isSigned);

    // Making B's row current does not redirect the update: connecting uses the chosen order A,
    // updates A's row and makes it current again.
    history->setCurrentIndex(0);
    node.slotStartConnectByOrder();
    EXPECT_EQ(history->size(), 2) << "the row of A is updated, not added";
    EXPECT_EQ(history->currentIndex(), 1);

    // With the chosen order cleared, paying, signing and connecting all leave the history
    // unchanged.
    node.slotChooseOrder("");
    node.slotCondTxCreate();
    node.slotCheckSigned();
    node.slotStartConnectByOrder();
    EXPECT_EQ(history->size(), 2) << "nothing is recorded without a chosen order";
    EXPECT_EQ(history->at(0).info.hash(), "B");
    EXPECT_EQ(history->at(1).info.hash(), "A");
    EXPECT_EQ(history->at(0).toJsonObject(), rowB);
}

// Switching orders between payments must keep each payment's fields and signed state with the
// order they were made for.
TEST_F(CmdNode, ConnectingByAnotherOrderLeavesEachPaymentInItsOwnRow)
{
    QelDataLocal::removeSetting(NODE_ORDER_HISTORY);
    QelNodeTransactionHistory *history = QelNodeTransactionHistory::instance();
    history->load();
    reply(json(s_orders));
    // This reply adds C while A and B stay known, since order lists merge.
    reply(json(R"({"order_list": [{"hash": "C", "node_location": "Rome", "price_unit": "DAY"}]})"));
    // pay records a fee named after the order, chooses that order and creates the transaction,
    // which adds or updates its row.
    auto pay = [this](const char *a_hash) {
        node.slotSetTransactionInfo(QVariantMap{{"fee", QStringLiteral("fee-") + a_hash}});
        node.slotChooseOrder(a_hash);
        node.slotCondTxCreate();
    };
    auto fee = [history](int a_row) { return history->at(a_row).fee; };

    pay("B");
    pay("A");
    // Signing applies to A, the row made current by the latest payment.
    node.slotCheckSigned();
    ASSERT_EQ(history->size(), 2);
    const QJsonObject rowA = history->at(1).toJsonObject();

    node.slotChooseOrder("B");
    // Connecting by B reuses B's row and makes it current, while B stays unsigned and A's row is
    // left untouched.
    node.slotStartConnectByOrder();
    ASSERT_EQ(history->size(), 2);
    EXPECT_EQ(fee(0), "fee-B") << "B keeps its own payment";
    EXPECT_FALSE(history->at(0).isSigned);
    EXPECT_EQ(history->currentIndex(), 0);
    EXPECT_EQ(history->at(1).toJsonObject(), rowA);

    // The second payment for A updates its row. Connecting by C then adds a new row with no fee,
    // so A's transaction info is not written under C.
    pay("A");
    node.slotChooseOrder("C");
    node.slotStartConnectByOrder();
    ASSERT_EQ(history->size(), 3);
    EXPECT_EQ(history->at(2).info.hash(), "C");
    EXPECT_EQ(fee(2), "") << "A's payment is not written under C";
    EXPECT_EQ(fee(1), "fee-A");
    EXPECT_EQ(history->currentIndex(), 2);
}
