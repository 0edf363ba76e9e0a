/*
 * Drives node-based payment and connection. Slots collect the user's choices into a private
 * record: network, wallet, token, value, order and search bounds. Each request method sends one
 * key inside "params". handleResult picks the signal from the member a reply carries, storing
 * order lists and wallet data on the way. A file-level record follows the payment under way. That
 * record is written into the shared transaction history after a conditional transaction is
 * created, after its signature is checked, and after a connection by order.
 */
#include "qelcmdnode.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonValue>
#include <QMap>
#include <QStringList>

#include <cmath>
#include <limits>

#include "qelnodetransactionhistory.h"
#include "qelnodewalletdata.h"

// Logs the calling function's signature, marking each request started from the interface.
#define UI_CMD_LOG qDebug() << " --->UiCMD<--- " << Q_FUNC_INFO

namespace {

/* The payment under way; carried from one payment to the next. */
QelNodeTransactionHistory::Transaction s_historyOrder;

/* an order's price unit -> the unit code of a conditional transaction */
const QHash<QString, const char *> s_unitConvertMap = {
    {QStringLiteral("TERABYTE"), "TB"}, {QStringLiteral("GIGABYTE"), "GB"}, {QStringLiteral("MEGABYTE"), "MB"},
    {QStringLiteral("KILOBYTE"), "KB"}, {QStringLiteral("BYTE"), "B"},      {QStringLiteral("SECOND"), "SEC"},
    {QStringLiteral("MINUTE"), "MIN"},  {QStringLiteral("HOUR"), "HOUR"},   {QStringLiteral("DAY"), "DAY"},
};

// One row of the unit table: how many base units one unit is worth, and the name of that base
// unit.
struct MultiplierItem {
    qint64 multiplier;
    QString baseUnit;
};

const QMap<QString, MultiplierItem> &multiplierMap()
{
    // Built on first use. Names match exactly with only the first letter capitalised; any other
    // spelling leaves the bounds unchanged.
    static const QMap<QString, MultiplierItem> s_multiplierMap = {
        {QStringLiteral("Minute"), {60, QStringLiteral("Second")}},
        {QStringLiteral("Hour"), {3600, QStringLiteral("Second")}},
        {QStringLiteral("Day"), {86400, QStringLiteral("Second")}},
        {QStringLiteral("Kilobyte"), {1024, QStringLiteral("Byte")}},
        {QStringLiteral("Megabyte"), {1048576, QStringLiteral("Byte")}},
        {QStringLiteral("Gigabyte"), {1073741824, QStringLiteral("Byte")}},
        {QStringLiteral("Terabyte"), {Q_INT64_C(1099511627776), QStringLiteral("Byte")}},
    };
    return s_multiplierMap;
}

/* payment field name -> the history's field number of the same text */
const QHash<QString, FieldId> &fieldMap()
{
    // Each name maps to the field that holds the same text in both the payment record and the
    // history record, so copies go field by field.
    static const QHash<QString, FieldId> s_fieldMap = {
        {QStringLiteral("ipAddress"), FieldId::IpAddress},   {QStringLiteral("network"), FieldId::Network},
        {QStringLiteral("wallet"), FieldId::Wallet},         {QStringLiteral("token"), FieldId::Token},
        {QStringLiteral("tokenValue"), FieldId::TokenValue}, {QStringLiteral("unit"), FieldId::Unit},
        {QStringLiteral("unitValue"), FieldId::UnitValue},   {QStringLiteral("priceValue"), FieldId::PriceValue},
        {QStringLiteral("portions"), FieldId::Portions},     {QStringLiteral("fee"), FieldId::Fee},
        {QStringLiteral("totalFee"), FieldId::TotalFee},     {QStringLiteral("totalValue"), FieldId::TotalValue},
    };
    return s_fieldMap;
}

/* An integer id of up to 64 bits; a value that is not an integer in that range
 * (a fraction, a text, a number past 2^63) reads as 0, as a 32-bit read gave for
 * everything it could not hold. Converting such a double would be undefined. */
qint64 readUid(const QJsonValue &a_value)
{
    // Whole numbers that arrive as 64-bit integers are returned exactly, without passing through
    // double.
    const QVariant exact = a_value.toVariant();
    if (exact.userType() == QMetaType::LongLong)
        return exact.toLongLong();
    if (!a_value.isDouble())
        return 0;
    const double number = a_value.toDouble();
    const double limit = 9223372036854775808.0; // 2^63
    // The negated range test also rejects NaN. For example, 3.5 fails the trunc check and gives 0,
    // while -2.0 gives -2.
    if (!(number >= -limit && number < limit) || std::trunc(number) != number)
        return 0;
    return qint64(number);
}

qint64 scaleBound(qint64 a_bound, qint64 a_multiplier)
{
    // Zero and negative bounds pass unchanged: -5 minutes stays -5.
    if (a_bound <= 0)
        return a_bound;
    // Saturates instead of overflowing. 10^16 kilobytes exceeds max/1024 (about 9.0e15), so it
    // becomes the largest qint64.
    if (a_bound > std::numeric_limits<qint64>::max() / a_multiplier)
        return std::numeric_limits<qint64>::max();
    // For example, 5 minutes becomes 300 seconds.
    return a_bound * a_multiplier;
}

} // namespace

/* OrderListData */

void OrderListData::setData(const QJsonArray &a_list)
{
    // Orders are keyed by hash. A repeated hash keeps the last element, and orders from earlier
    // calls are not cleared.
    for (const QJsonValue &element : a_list) {
        QelNodeOrderInfo info;
        info.fromJson(element.toObject());
        m_orders.insert(info.hash(), std::move(info));
    }
    // The label map is rebuilt from every stored order, so it picks up the current unit.
    _updateListMap();
}

// "All" is stored as empty, so no unit text appears in the price labels.
void OrderListData::setUnit(const QString &a_unit) { m_unit = a_unit == QLatin1String("All") ? QString() : a_unit; }

// An unknown hash gives a default-constructed order.
QelNodeOrderInfo OrderListData::order(const QString &a_hash) const { return m_orders.value(a_hash); }

QJsonObject OrderListData::orderInfo(const QString &a_hash) const { return order(a_hash).toJsonObject(); }

void OrderListData::_updateListMap()
{
    for (auto it = m_orders.constBegin(); it != m_orders.constEnd(); ++it) {
        const QelNodeOrderInfo &info = it.value();
        // Each entry holds the location and a price label: price "2", unit "KB" and price unit
        // "DAY" read "2KB per DAY".
        m_listMap.insert(it.key(),
                         QStringList{info.nodeLocation(),
                                     QStringLiteral("%1%2 per %3").arg(info.price(), m_unit, info.priceUnit())});
        qDebug() << info;
    }
}

/* QelCmdNode */

struct QelCmdNode::Private {
    // Set by handleError and cleared on every result; read through hasError().
    bool failed = false;
    OrderListData orders;
    // Amount entered by the user; it is sent as the transaction value and is required for
    // continuing.
    QString value;
    // Search filter texts sent as given by slotStartSearchOrders.
    QString searchUnit;
    QString searchMax;
    QString searchMin;
    // Hash of the chosen order, looked up in the order list when a transaction or a connection
    // starts.
    QString orderHash;
    /* the twelve display fields; only the texts of this record are used */
    QelNodeTransactionHistory::Transaction payment;
};

QelCmdNode::QelCmdNode(QObject *a_parent)
    : QelCmdClientAbstract(QelJsonCmdType::NodeInfo, a_parent),
      d(new Private)
{
    // Each new instance resets the shared record to unsigned.
    s_historyOrder.isSigned = false;
}

// d is owned by this object and freed here.
QelCmdNode::~QelCmdNode() { delete d; }

void QelCmdNode::_sendParams(const QJsonObject &a_params) { sendCmd(&a_params); }

void QelCmdNode::noCdbModeRequest()
{
    UI_CMD_LOG;
    _sendParams({{QStringLiteral("nocdb_mode_request"), true}});
}

void QelCmdNode::startNodeDetection()
{
    UI_CMD_LOG;
    _sendParams({{QStringLiteral("start_node_detection"), true}});
}

void QelCmdNode::stopCheckNode()
{
    UI_CMD_LOG;
    // Stopping reuses the start key with false.
    _sendParams({{QStringLiteral("start_node_detection"), false}});
}

void QelCmdNode::walletsRequest()
{
    UI_CMD_LOG;
    _sendParams({{QStringLiteral("data_wallet_request"), true}});
}

void QelCmdNode::slotRequestNetworkFee(const QString &a_networkName)
{
    UI_CMD_LOG;
    _sendParams({{QStringLiteral("get_fee_data"), a_networkName}});
}

void QelCmdNode::slotStartSearchOrders()
{
    UI_CMD_LOG;
    // Network and token come from the payment record, which is filled by the choice slots or by
    // slotSetTransactionInfo.
    const QJsonObject search{
        {QStringLiteral("network_name"), d->payment.network},
        {QStringLiteral("token_name"), d->payment.token},
        {QStringLiteral("unit"), d->searchUnit},
        {QStringLiteral("min_price"), d->searchMin},
        {QStringLiteral("max_price"), d->searchMax},
    };
    _sendParams({{QStringLiteral("search_orders"), search}});
}

void QelCmdNode::slotRequestIpNode(const QString &networkName, const QJsonArray &orderList)
{
    UI_CMD_LOG;
    // the service reads the network under "srv_uid" and this spelling of the list
    const QJsonObject request{
        {QStringLiteral("srv_uid"), networkName},
        {QStringLiteral("node_adress_list"), orderList},
    };
    _sendParams({{QStringLiteral("get_ip_order_list"), request}});
}

void QelCmdNode::slotCondTxCreate()
{
    UI_CMD_LOG;
    // A hash missing from the order list gives an empty order. A price unit outside the conversion
    // table gives an empty unit code.
    const QelNodeOrderInfo chosen = d->orders.order(d->orderHash);
    const char *code = s_unitConvertMap.value(chosen.priceUnit(), "");
    const QJsonObject tx{
        {QStringLiteral("wallet_name"), d->payment.wallet}, {QStringLiteral("network_name"), d->payment.network},
        {QStringLiteral("token_name"), d->payment.token},   {QStringLiteral("value"), d->value},
        {QStringLiteral("unit"), QLatin1String(code)},
    };
    _sendParams({{QStringLiteral("cond_tx_create"), tx}});

    // The payment belongs to the order chosen for it: keeping the order of an
    // earlier connection would overwrite that payment's row.
    s_historyOrder.info = chosen;
    // Copies every text field of the payment into the history record.
    for (auto it = fieldMap().constBegin(); it != fieldMap().constEnd(); ++it)
        *s_historyOrder.textField(it.value()) = *d->payment.textField(it.value());
    // The creation time is now, and signing is reset because the new transaction has not been
    // signed yet.
    s_historyOrder.created = QDateTime::currentDateTime();
    s_historyOrder.isSigned = false;
    // Without an order hash, nothing is written to the history.
    _updateHistoryItem();
}

void QelCmdNode::slotCheckSigned()
{
    UI_CMD_LOG;
    _sendParams({{QStringLiteral("check_signed"), true}});
    qDebug() << "check signed";
    // Marked signed as soon as the check is requested, not when the service confirms it.
    s_historyOrder.isSigned = true;
    _updateHistoryItem();
}

void QelCmdNode::slotStartConnectByOrder()
{
    UI_CMD_LOG;
    const QelNodeOrderInfo chosen = d->orders.order(d->orderHash);
    // Sends the chosen order and token; unlike the history variant, no network is sent.
    _sendParams({
        {QStringLiteral("start_connect_by_order"), chosen.toJsonObject()},
        {QStringLiteral("token"), d->payment.token},
    });
    // The payment under way belongs to the order it was created for. Connecting by
    // another order must not relabel it: that order keeps its own row, or starts one
    // of its own.
    if (!chosen.hash().isEmpty() && chosen.hash() != s_historyOrder.info.hash()) {
        const QelNodeTransactionHistory *history = QelNodeTransactionHistory::instance();
        // If the newly chosen order already has a row, that row's record becomes current.
        // Otherwise a record that belonged to another order is swapped for a fresh one.
        const int row = history->indexOf(chosen.hash());
        if (row >= 0)
            s_historyOrder = history->at(row);
        else if (!s_historyOrder.info.hash().isEmpty())
            s_historyOrder = QelNodeTransactionHistory::Transaction();
    }
    // Set in every case. An empty hash then leaves the history untouched.
    s_historyOrder.info = chosen;
    _updateHistoryItem();
}

void QelCmdNode::slotStartConnectByHistoryOrder(const QelNodeOrderInfo &a_info, const QString &a_token,
                                                const QString &a_network)
{
    UI_CMD_LOG;
    // Sends an order taken from the history directly; the stored choices and the history record
    // are not touched.
    _sendParams({
        {QStringLiteral("start_connect_by_order"), a_info.toJsonObject()},
        {QStringLiteral("token"), a_token},
        {QStringLiteral("network"), a_network},
    });
}

void QelCmdNode::_updateHistoryItem()
{
    // A record without an order hash is never stored.
    const QString &hash = s_historyOrder.info.hash();
    if (hash.isEmpty())
        return;
    QelNodeTransactionHistory *history = QelNodeTransactionHistory::instance();
    int row = history->indexOf(hash);
    // A new order is appended as a new row, and the current index is not changed.
    if (row < 0) {
        history->append(s_historyOrder);
        return;
    }
    (*history)[row] = s_historyOrder;
    // For an existing order, the row is replaced, listeners are told, and it becomes the current
    // row.
    history->itemUpdated(row);
    history->setCurrentIndex(row);
}

/* choices */

bool QelCmdNode::_checkContinue() const
{
    // All five choices must be non-empty; the search unit and bounds do not count.
    return !d->payment.wallet.isEmpty() && !d->payment.network.isEmpty() && !d->payment.token.isEmpty() &&
           !d->value.isEmpty() && !d->orderHash.isEmpty();
}

void QelCmdNode::_storeChoice(QString &a_field, const QString &a_value)
{
    a_field = a_value;
    // Every stored choice re-evaluates whether continuing is allowed.
    emit sigContinueEnable(_checkContinue());
}

void QelCmdNode::slotChooseNetwork(const QString &a_network)
{
    UI_CMD_LOG;
    _storeChoice(d->payment.network, a_network);
}

void QelCmdNode::slotChooseWallet(const QString &a_wallet)
{
    UI_CMD_LOG;
    _storeChoice(d->payment.wallet, a_wallet);
}

void QelCmdNode::slotChooseToken(const QString &a_token)
{
    UI_CMD_LOG;
    _storeChoice(d->payment.token, a_token);
}

void QelCmdNode::slotSetValue(const QString &a_value)
{
    UI_CMD_LOG;
    _storeChoice(d->value, a_value);
}

void QelCmdNode::slotChooseOrder(const QString &a_hash)
{
    UI_CMD_LOG;
    _storeChoice(d->orderHash, a_hash);
}

void QelCmdNode::slotSetUnit(const QString &a_unit)
{
    UI_CMD_LOG;
    // The unit labels the order list only after the next setData rebuilds the labels.
    d->orders.setUnit(a_unit);
    _storeChoice(d->searchUnit, a_unit);
}

void QelCmdNode::slotSetMaxValueUnit(const QString &a_price)
{
    UI_CMD_LOG;
    // Bounds bypass _storeChoice, so they emit no sigContinueEnable.
    d->searchMax = a_price;
}

void QelCmdNode::slotSetMinValueUnit(const QString &a_price)
{
    UI_CMD_LOG;
    d->searchMin = a_price;
}

void QelCmdNode::slotSetTransactionInfo(const QVariant &a_valueMap)
{
    UI_CMD_LOG;
    const QVariantMap values = a_valueMap.toMap();
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Unknown keys are skipped with a log line. Values are stored as text, so the number 5
        // becomes "5".
        auto found = fieldMap().constFind(it.key());
        if (found == fieldMap().constEnd()) {
            qDebug() << "invalid fid:" << it.key();
            continue;
        }
        *d->payment.textField(found.value()) = it.value().toString();
    }
}

/* queries */

QelNodeOrderInfo QelCmdNode::orderData(const QString &a_hash) const
{
    UI_CMD_LOG;
    return d->orders.order(a_hash);
}

bool QelCmdNode::hasError() const { return d->failed; }

void QelCmdNode::convertUnits(QString &a_unit, qint64 &a_min, qint64 &a_max, qint64 *a_multiplier)
{
    // For a unit not in the table, the bounds and unit stay as given and the reported multiplier
    // is 0. For example, "Hour" with min 2 and max 5 becomes "Second", 7200 and 18000, with
    // multiplier 3600.
    qint64 multiplier = 0;
    auto found = multiplierMap().constFind(a_unit);
    if (found != multiplierMap().constEnd()) {
        multiplier = found->multiplier;
        qDebug() << "multiplier:" << multiplier << ", unit:" << found->baseUnit;
        a_min = scaleBound(a_min, multiplier);
        a_max = scaleBound(a_max, multiplier);
        a_unit = found->baseUnit;
    }
    if (a_multiplier)
        *a_multiplier = multiplier;
}

/* replies */

void QelCmdNode::handleResult(const QJsonObject &a_result)
{
    qDebug() << "QelCmdNode::handleResult" << a_result;
    // Each reply clears the failure flag before anything else.
    d->failed = false;

    // True only for a JSON boolean true; the string "true" or the number 1 does not count.
    auto isTrue = [&a_result](const char *a_key) {
        const QJsonValue value = a_result.value(QLatin1String(a_key));
        return value.isBool() && value.toBool();
    };

    // Checks run in this order and the first matching member wins. A reply carrying both wallet
    // data and an order list therefore signals only the wallets, and "networks" is only logged.
    if (a_result.value(QLatin1String("networks")).isArray()) {
        qDebug() << "networks";
        return;
    }

    if (a_result.value(QLatin1String("wallets_data")).isObject()) {
        QelNodeWalletData::instance()->setWalletsData(a_result.value(QLatin1String("wallets_data")).toObject());
        emit sigWalletsDataUpdated();
        return;
    }
    if (isTrue("node_detected")) {
        qDebug() << "node detected";
        emit sigNodeDetected();
        return;
    }
    if (isTrue("transaction_hash_in_mempool")) {
        qDebug() << "transaction hash in mempool";
        emit sigTransactionHashInMempool();
        return;
    }
    if (isTrue("transaction_hash_in_ledger")) {
        qDebug() << "transaction hash in ledger";
        emit sigTransactionHashInledger();
        return;
    }
    if (a_result.value(QLatin1String("order_list")).isArray()) {
        const QJsonArray list = a_result.value(QLatin1String("order_list")).toArray();
        qDebug() << "order list";
        // Emitted before the stored list is updated, so orderData() still returns the earlier data
        // to its receivers; sigOrderListDataUpdated follows after the update.
        emit sigOrderList(list);
        d->orders.setData(list);
        emit sigOrderListDataUpdated();
        return;
    }
    if (a_result.value(QLatin1String("signing_info")).isObject()) {
        const QJsonObject info = a_result.value(QLatin1String("signing_info")).toObject();
        // A missing utype reads as 0.
        const int utype = info.value(QLatin1String("utype")).toInt();
        // 64-bit: an id of 2^31 or more must not wrap or read as 0
        const qint64 uid = readUid(info.value(QLatin1String("uid")));
        const QString units = info.value(QLatin1String("units")).toString();
        const QString value = info.value(QLatin1String("value")).toString();
        qDebug() << "signing_info received" << units << value;
        emit sigSigningReceived(utype, uid, units, value);
        return;
    }
    if (a_result.value(QLatin1String("node_ip_list")).isObject()) {
        emit sigNodeIpList(a_result.value(QLatin1String("node_ip_list")).toObject());
        return;
    }
    // A reply that matches none of these members emits nothing.
    if (a_result.value(QLatin1String("get_fee_data")).isObject())
        emit sigFeeData(a_result.value(QLatin1String("get_fee_data")).toObject());
}

void QelCmdNode::handleError(int a_code, const QString &a_message)
{
    // Stays set until the next result arrives.
    d->failed = true;
    qWarning() << QStringLiteral("%1 %2").arg(a_code).arg(a_message);
    emit sigNodeError(a_code, a_message);
}
