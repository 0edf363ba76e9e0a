#ifndef QELNODE_H
#define QELNODE_H

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class NodeConnectStateMachine;
class QAbstractState;
class QState;
class QelNodeWeb3;

// The node that serves the chosen order.
struct NodeInfo {
    QString nodeAddress;
    quint16 port = 0;
    QString ipAddress;

    // Takes the IP address and port of the first node-dump row whose "node address" is
    // ours. False when no row matches (nothing changes then) or when the row's port is not
    // a decimal number (the address is taken, the port becomes 0).
    bool serverDataFromList(const QList<QMap<QString, QString>> &list);
};

// Appends to filtered, in their order, the orders whose "pkey" is one of keys.
void orderListFiltr(const QJsonArray &orders, QJsonArray &filtered, QStringList keys);

// The no-CDB payment flow against the local blockchain dashboard: detection of node and
// dashboard, wallets and networks, orders of the nodes whose keys are delegated, payment
// of an order with a conditional transaction, its polling in the mempool and then the
// ledger, and the address of the node that serves the order.
//
// A front end calls start() once and then the request slots. Each flow starts from the
// idle hub of the connect machine and returns there; a request made while another flow
// runs is logged and ignored, so it cannot change what the running flow sends. Every step
// is asynchronous: a state is entered, its action sends one dashboard request, and the
// answer moves the machine on. Errors reach the front end through sigError; every failing
// step returns to the hub, except the polling steps, which retry.
class QelNode : public QObject
{
    Q_OBJECT
public:
    // The waits of the flow, in milliseconds.
    struct Delays {
        int nodeDetectionRetry = 10000; // version check again after a time-out
        int nodeConnectionRetry = 500; // Connect again after a transport failure
        int mempoolRequest = 2000; // from entering the mempool step to its request
        int mempoolRetry = 5000; // after a mempool miss
        int ledgerRetry = 5000; // after a ledger miss
        int waitingRetry = 500; // Connect again while waiting for a new id
    };

    // Errors of the flow itself, beside those of the dashboard client.
    enum Error {
        // The dashboard created the node-address certificate under another name.
        ErrorUnexpectedCertificate = 760000,
        // The node dump has no usable row for the order's node.
        ErrorNodeNotFound = 1460000,
    };

    explicit QelNode(QObject *parent = nullptr);
    ~QelNode() override;

    void start();

    static QString certificateName(const QString &type);
    QString txCondHash() const { return m_txCondHash; }
    QString netId() const { return m_netId; }

    const Delays &delays() const { return m_delays; }
    // Replaces the waits (tests shorten them); takes effect for waits armed afterwards.
    void setDelays(const Delays &delays) { m_delays = delays; }
    const NodeConnectStateMachine &machine() const { return *m_machine; }
    const NodeInfo &nodeInfo() const { return m_nodeInfo; }

public slots:
    void startCheckingNodeRequest();
    void slotWalletsRequest();
    void slotCondTxCreateRequest(QString walletName, QString networkName, QString tokenName, QString value,
                                 QString unit, QString keyPath);
    void slotGetOrdersList(QString networkName, QString tokenName, QString minPrice, QString maxPrice, QString unit);
    void slotNodeIpReqest(QString srvUid, QString nodeAddress, QString orderHash, QString network);
    void slotGetNodeIpForOrderListReqest(QString srvUid, QJsonArray orderList);
    void slotFeeRequest(QString a_networkName);
    void slotGetNetIdReqest(QString networkName);

private slots:
    void walletDataRequest();
    void parseDataWallet(QJsonArray walletData);

signals:
    void sigError(int errorCode, QString errorMessage);
    void sigReceivedWalletsList(QStringList);
    void sigReceivedNetworksList(QStringList);
    void sigNodeDetected();
    void sigWalletsDataReady(QJsonObject);
    void sigOrderListReady(QJsonArray);
    void sigSendNodeIp(QJsonObject);
    void sigMempoolContainHash();
    void sigLedgerContainHash();
    void sigCondTxCreateSuccess(QString hash);
    void sigConnectByOrder(QString networkName, QString txCondHash, QString token, QString srvUid, QString address,
                           uint16_t port);
    void transactionProcessing();
    void gettingWalletsData();
    void sigGettingOrderList();
    void sigFeeReceivedData(QJsonObject);

    void sigRepeatNodeConnecting();
    void waitingCommand();
    void uiStartNodeDetection();
    void errorDetected();
    void repeatNodeDetection();
    void repeatNodeConnection();
    void repeatReadMempool();
    void repeatReadLedger();
    void walletsReceived();
    void sigOrderListReceived();
    void networksReceived();
    void sigCondTxCreateRequest();
    void sigListKeysReceived();
    void sigNetIdReceived();
    void sigGetOrderListRequest();
    void walletListIsEmpty();
    void certificateExist();
    void certificateNotFound();
    void sigNodeIpRequest();
    void sigGetNodeIpRequest(QJsonArray orderList);
    void sigFeeRequest();
    void sigNodeDumpReceived();
    void sigFeeReceived();
    void sigWalletsRequest();

private:
    void connectClient();
    void addTransitions();
    void addEntryActions();
    // Logs the entry of a state the way the detection steps do.
    void logEntered(const QState *state) const;
    // Runs action after ms, provided the state is still in the entry during which the wait
    // was armed: a wait dies with the state it belongs to.
    void afterInState(QState *state, int ms, std::function<void()> action);
    // True while the hub is active, so a request may start a flow; logs the refusal.
    bool acceptRequest(const char *slot) const;
    void onClientError(int code, const QString &message);
    void onFeeData(const QJsonObject &data);
    void onNodeDump(const QList<QMap<QString, QString>> &list);

    QelNodeWeb3 *m_web3;
    std::unique_ptr<NodeConnectStateMachine> m_machine;
    Delays m_delays;
    QHash<const QState *, quint64> m_entries;

    QString m_networkName;
    QString m_tokenName;
    QString m_walletName;
    QString m_value;
    QString m_unit;
    QString m_certificateName;
    QString m_minPrice;
    QString m_maxPrice;
    QString m_srvUid;

    QString m_txCondHash;
    QString m_fee;
    QString m_netId;

    QStringList m_walletsList;
    QJsonObject m_walletsData;
    QStringList m_listKeys;
    NodeInfo m_nodeInfo;
};

#endif // QELNODE_H
