#ifndef QELCMDNODE_H
#define QELCMDNODE_H

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include "qelcmdclientabstract.h"
#include "qelnodeorderinfo.h"

/* The orders the node has offered so far, keyed by hash (merged, never
 * cleared), and the texts a list shows for them. */
class OrderListData
{
public:
    /* Merges the orders of the array (a repeated hash replaces the earlier
     * order) and rebuilds every list text. */
    void setData(const QJsonArray &a_list);
    /* Unit shown inside the list texts built later; "All" means no unit. */
    void setUnit(const QString &a_unit);

    /* An empty record when the hash is unknown. */
    QelNodeOrderInfo order(const QString &a_hash) const;
    QJsonObject orderInfo(const QString &a_hash) const;
    /* order hash -> QStringList {node location, "<price><unit> per <price unit>"} */
    const QVariantMap &orders() const { return m_listMap; }

private:
    void _updateListMap();

    QHash<QString, QelNodeOrderInfo> m_orders;
    QString m_unit;
    QVariantMap m_listMap;
};

/* Client side of the "node info" command: every request of the no-CDB payment
 * mode (detect the node, wallets, fees, order search, node addresses, the
 * conditional transaction, connecting by order), the service's answers as
 * signals, and what a payment needs between its steps. The payment under way
 * is written into the payment history. Replies are not paired with requests. */
class QelCmdNode : public QelCmdClientAbstract
{
    Q_OBJECT

public:
    explicit QelCmdNode(QObject *a_parent = nullptr);
    ~QelCmdNode() override;

    void handleResult(const QJsonObject &a_result) override;
    void handleError(int a_code, const QString &a_message) override;

    void noCdbModeRequest();
    void startNodeDetection();
    void stopCheckNode();
    void walletsRequest();

    QelNodeOrderInfo orderData(const QString &a_hash) const;
    /* outcome of the last reply only */
    bool hasError() const;

    /* Converts a unit with its bounds to seconds or bytes ("Hour", 2 ->
     * "Second", 7200). Bounds <= 0 mean "no bound" and are kept; a product past
     * the 64-bit range is held at the largest value. An unknown unit changes
     * nothing and gives multiplier 0. a_multiplier may be null. */
    static void convertUnits(QString &a_unit, qint64 &a_min, qint64 &a_max, qint64 *a_multiplier);

signals:
    void sigNodeError(int code, QString errorMessage);
    void sigTransactionHashInMempool();
    void sigTransactionHashInledger();
    void sigContinueEnable(bool);
    void sigSigningReceived(int utype, qint64 uid, QString units, QString value);
    void sigOrderList(QJsonArray a_list);
    void sigNodeIpList(QJsonObject a_list);
    void sigFeeData(QJsonObject a_data);
    void sigNodeDetected();
    void sigOrderListDataUpdated();
    void sigWalletsDataUpdated();

public slots:
    void slotChooseNetwork(const QString &a_network);
    void slotChooseWallet(const QString &a_wallet);
    void slotChooseToken(const QString &a_token);
    void slotSetValue(const QString &a_value);
    void slotSetUnit(const QString &a_unit);
    void slotChooseOrder(const QString &a_hash);
    void slotSetTransactionInfo(const QVariant &a_valueMap);
    void slotCondTxCreate();
    void slotStartSearchOrders();
    void slotSetMaxValueUnit(const QString &a_price);
    void slotSetMinValueUnit(const QString &a_price);
    void slotCheckSigned();
    void slotStartConnectByOrder();
    void slotStartConnectByHistoryOrder(const QelNodeOrderInfo &a_info, const QString &a_token,
                                        const QString &a_network);
    void slotRequestIpNode(const QString &networkName, const QJsonArray &orderList);
    void slotRequestNetworkFee(const QString &a_networkName);

private:
    struct Private;

    bool _checkContinue() const;
    void _storeChoice(QString &a_field, const QString &a_value);
    void _sendParams(const QJsonObject &a_params);
    static void _updateHistoryItem();

    Private *d;
};

#endif // QELCMDNODE_H
