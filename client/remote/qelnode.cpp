/*
 * Drives a node's requests through a state machine on top of QelNodeWeb3. The constructor wires
 * web3's answers to this object's signals, then adds the machine's transitions and then the entry
 * actions; start() runs the machine. A public slot stores its parameters in members and emits a
 * request signal. Entering a state sends the matching web3 request built from those members, and
 * the answer moves the machine on until it returns to initialState. Slots that go through
 * acceptRequest() are refused outside initialState.
 */
#include "qelnode.h"

#include <QDebug>
#include <QMetaType>
#include <QTimer>

#include "nodeconnectstatemachine.h"
#include "qelnodeweb3.h"

static const char LOG_PREFIX[] = "--->SrvNode<---";
static const char CERTIFICATE_NAME[] = "node-addr-ostrel-orlith-cert";

// Uses the first row whose "node address" matches, and takes its ipv4 value even when the port
// fails. The port must be a decimal number that fits in 16 bits: "8079" gives 8079 and true, while
// "80a" or "70000" give port 0 and false. When no row matches, both fields stay unchanged and the
// result is false.
bool NodeInfo::serverDataFromList(const QList<QMap<QString, QString>> &a_list)
{
    for (const QMap<QString, QString> &row : a_list) {
        if (row.value(QStringLiteral("node address")) != nodeAddress)
            continue;
        ipAddress = row.value(QStringLiteral("ipv4"));
        bool number = false;
        const ushort value = row.value(QStringLiteral("port")).toUShort(&number, 10);
        port = number ? value : 0;
        return number;
    }
    return false;
}

// Appends each order whose "pkey" string is one of the keys; with an empty key list nothing is
// kept.
void orderListFiltr(const QJsonArray &a_orders, QJsonArray &a_filtered, QStringList a_keys)
{
    for (const QJsonValue &order : a_orders) {
        if (a_keys.contains(order.toObject().value(QStringLiteral("pkey")).toString()))
            a_filtered.append(order);
    }
}

QelNode::QelNode(QObject *a_parent)
    : QObject(a_parent),
      m_web3(new QelNodeWeb3(this)),
      m_machine(std::make_unique<NodeConnectStateMachine>())
{
    // Registered by name so that uint16_t values can travel through queued signal connections.
    qRegisterMetaType<uint16_t>("uint16_t");
    connectClient();
    addTransitions();
    addEntryActions();
}

QelNode::~QelNode() = default;

void QelNode::start()
{
    qDebug().noquote() << LOG_PREFIX << "start QelNode";
    m_machine->start();
}

QString QelNode::certificateName(const QString &a_type)
{
    // Any type other than "private" gets the "_public" name. The private name is what
    // createCertificate() receives, and the public name is what the certificate list is checked
    // for.
    if (a_type == QLatin1String("private"))
        return QString::fromLatin1(CERTIFICATE_NAME);
    return QString::fromLatin1(CERTIFICATE_NAME) + QStringLiteral("_public");
}

void QelNode::connectClient()
{
    QelNodeWeb3 *web3 = m_web3;
    NodeConnectStateMachine *machine = m_machine.get();

    connect(web3, &QelNodeWeb3::nodeDetected, this, &QelNode::sigNodeDetected);
    connect(web3, &QelNodeWeb3::statusOk, this, [this]() {
        // One progress signal is emitted, chosen by whichever command state is active; with none
        // of the three active, nothing is emitted.
        if (m_machine->commandTransaction->active())
            emit transactionProcessing();
        else if (m_machine->commandWallets->active())
            emit gettingWalletsData();
        else if (m_machine->commandOrderList->active())
            emit sigGettingOrderList();
    });
    connect(web3, &QelNodeWeb3::sigReceivedWalletsList, this, [this](const QStringList &a_list) {
        // The wallets data belongs to this list; it is collected anew, and a wallet-data step
        // resumed after a new connection id keeps what it had collected already.
        m_walletsList = a_list;
        m_walletsData = QJsonObject();
        emit walletsReceived();
        emit sigReceivedWalletsList(a_list);
    });
    connect(web3, &QelNodeWeb3::sigReceivedNetworksList, this, [this](const QStringList &a_list) {
        emit networksReceived();
        emit sigReceivedNetworksList(a_list);
    });
    connect(web3, &QelNodeWeb3::sigError, this, &QelNode::onClientError);
    connect(web3, &QelNodeWeb3::sigWalletDataReady, this, &QelNode::parseDataWallet);
    connect(web3, &QelNodeWeb3::sigMempoolContainHash, this, &QelNode::sigMempoolContainHash);
    connect(web3, &QelNodeWeb3::sigLedgerContainHash, this, &QelNode::sigLedgerContainHash);
    connect(web3, &QelNodeWeb3::sigReceivedCertificatestList, this, [this](const QStringList &a_list) {
        // Looks for the public name in the node's list. The answer moves
        // checkTransactionCertificate either to condTxCreate or to certificate creation.
        if (a_list.contains(certificateName(QStringLiteral("public"))))
            emit certificateExist();
        else
            emit certificateNotFound();
    });
    connect(web3, &QelNodeWeb3::sigCreatedCertificate, this, [this](const QString &a_name) {
        // A certificate under any other name counts as an error, which sends
        // createTransactionCertificate back to initialState.
        if (a_name == certificateName(QStringLiteral("public")))
            emit certificateExist();
        else
            onClientError(ErrorUnexpectedCertificate, QStringLiteral("Certificate created under an unexpected name"));
    });
    connect(web3, &QelNodeWeb3::sigCondTxCreateSuccess, this, [this](const QString &a_hash) {
        qDebug().noquote() << LOG_PREFIX << "&sigCondTxCreateSuccess" << a_hash;
        m_txCondHash = a_hash;
        emit sigCondTxCreateSuccess(a_hash);
    });
    connect(web3, &QelNodeWeb3::sigListKeys, this, [this](const QList<QString> &a_keys) {
        // Kept for filtering the order list that arrives next, in getOrderList.
        m_listKeys = a_keys;
        emit sigListKeysReceived();
    });
    connect(web3, &QelNodeWeb3::sigOrderList, this, [this](const QJsonArray &a_orders) {
        QJsonArray filtered;
        // Filtered with the keys held now. After a failed key request these are the keys of an
        // earlier request, or none at all, in which case no order passes.
        orderListFiltr(a_orders, filtered, m_listKeys);
        emit sigOrderListReceived();
        emit sigOrderListReady(filtered);
    });
    connect(web3, &QelNodeWeb3::sigNodeIp, this, &QelNode::sigSendNodeIp);
    connect(web3, &QelNodeWeb3::sigFee, this, [this](const QString &a_fee) {
        m_fee = a_fee;
        emit sigFeeReceived();
    });
    connect(web3, &QelNodeWeb3::sigFeeData, this, &QelNode::onFeeData);
    connect(web3, &QelNodeWeb3::sigNodeDump, this, &QelNode::onNodeDump);
    connect(web3, &QelNodeWeb3::sigNetId, this, [this](const QString &a_netId) {
        qDebug().noquote() << LOG_PREFIX << "NetId received - " << a_netId;
        m_netId = a_netId;
        emit sigNetIdReceived();
    });
    // These three go straight to the machine, which handles connection ids and lost connections by
    // itself.
    connect(web3, &QelNodeWeb3::sigIncorrectId, machine, &NodeConnectStateMachine::sigGotIncorrectId);
    connect(web3, &QelNodeWeb3::connectionIdReceived, machine, &NodeConnectStateMachine::sigConnectionIdReceived);
    connect(web3, &QelNodeWeb3::nodeNotConnected, machine, &NodeConnectStateMachine::sigNodeNotConnected);

    connect(this, &QelNode::sigError, machine, &NodeConnectStateMachine::sigErrorDetected);
    // Both restarting the wait and a repeated connect from the interface resend web3's connection
    // request.
    connect(machine, &NodeConnectStateMachine::sigRestartWaiting, web3, &QelNodeWeb3::nodeConnectionRequest);
    connect(this, &QelNode::sigRepeatNodeConnecting, web3, &QelNodeWeb3::nodeConnectionRequest);
    // Goes to web3 directly, without passing through the machine or acceptRequest().
    connect(this, &QelNode::sigGetNodeIpRequest, this,
            [this](const QJsonArray &a_orderList) { m_web3->getNodeIPRequest(m_networkName, a_orderList); });
}

void QelNode::addTransitions()
{
    NodeConnectStateMachine &m = *m_machine;
    QelNodeWeb3 *web3 = m_web3;

    // The command states record which kind of flow is running, for the statusOk handler. Each busy
    // command state returns to commandIdle on waitingCommand(), which initialState emits on entry.
    m.commandIdle->addTransition(this, &QelNode::uiStartNodeDetection, m.commandWallets);
    m.commandIdle->addTransition(this, &QelNode::sigCondTxCreateRequest, m.commandTransaction);
    m.commandIdle->addTransition(this, &QelNode::sigGetOrderListRequest, m.commandOrderList);
    for (QState *busy : {m.commandWallets, m.commandTransaction, m.commandOrderList})
        busy->addTransition(this, &QelNode::waitingCommand, m.commandIdle);

    m.initialState->addTransition(this, &QelNode::uiStartNodeDetection, m.nodeDetection);
    m.initialState->addTransition(this, &QelNode::sigCondTxCreateRequest, m.getFee);
    m.initialState->addTransition(this, &QelNode::sigFeeRequest, m.getFeeIsolated);
    m.initialState->addTransition(this, &QelNode::sigGetOrderListRequest, m.getListKeys);
    m.initialState->addTransition(this, &QelNode::sigNodeIpRequest, m.getNodeConnectionData);
    m.initialState->addTransition(this, &QelNode::sigWalletsRequest, m.getWallets);

    m.nodeDetection->addTransition(web3, &QelNodeWeb3::nodeDetected, m.nodeConnection);
    // A status answer during detection skips the connection step and goes straight to reading
    // wallets.
    m.nodeDetection->addTransition(web3, &QelNodeWeb3::statusOk, m.getWallets);
    m.nodeDetection->addTransition(web3, &QelNodeWeb3::nodeNotDetected, m.nodeNotDetected);
    m.nodeNotDetected->addTransition(this, &QelNode::repeatNodeDetection, m.nodeDetection);
    m.nodeConnection->addTransition(web3, &QelNodeWeb3::connectionIdReceived, m.getWallets);
    m.nodeConnection->addTransition(web3, &QelNodeWeb3::nodeNotConnected, m.nodeNotConnected);
    m.nodeNotConnected->addTransition(this, &QelNode::repeatNodeConnection, m.nodeConnection);

    // Wallet flow: wallets, then networks, then the data of each wallet. getDataWallet leaves only
    // when the list runs out or an error comes.
    m.getWallets->addTransition(this, &QelNode::walletsReceived, m.getNetworks);
    m.getNetworks->addTransition(this, &QelNode::networksReceived, m.getDataWallet);
    m.getDataWallet->addTransition(this, &QelNode::walletListIsEmpty, m.initialState);

    // Transaction flow: fee, net id, certificate check or creation, the conditional transaction,
    // then polling the mempool and the ledger for its hash. getFeeIsolated asks only for the fee
    // and then returns.
    m.getFee->addTransition(this, &QelNode::sigFeeReceived, m.getNetId);
    m.getFeeIsolated->addTransition(this, &QelNode::sigFeeReceived, m.initialState);
    m.getNetId->addTransition(this, &QelNode::sigNetIdReceived, m.checkTransactionCertificate);
    m.checkTransactionCertificate->addTransition(this, &QelNode::certificateExist, m.condTxCreate);
    m.checkTransactionCertificate->addTransition(this, &QelNode::certificateNotFound, m.createTransactionCertificate);
    m.createTransactionCertificate->addTransition(this, &QelNode::certificateExist, m.condTxCreate);
    m.condTxCreate->addTransition(this, &QelNode::sigCondTxCreateSuccess, m.mempoolTxHashRequest);
    // Here an error means the hash is not there yet. The step therefore moves to its retry state
    // rather than to initialState, and both polling steps are left out of the error list below.
    m.mempoolTxHashRequest->addTransition(this, &QelNode::errorDetected, m.mempoolTxHashEmpty);
    m.mempoolTxHashRequest->addTransition(this, &QelNode::sigMempoolContainHash, m.ledgerTxHashRequest);
    m.mempoolTxHashEmpty->addTransition(this, &QelNode::repeatReadMempool, m.mempoolTxHashRequest);
    m.ledgerTxHashRequest->addTransition(this, &QelNode::errorDetected, m.ledgerTxHashEmpty);
    m.ledgerTxHashRequest->addTransition(this, &QelNode::sigLedgerContainHash, m.initialState);
    m.ledgerTxHashEmpty->addTransition(this, &QelNode::repeatReadLedger, m.ledgerTxHashRequest);

    m.getListKeys->addTransition(this, &QelNode::sigListKeysReceived, m.getOrderList);
    // A failed key request still goes on to the order list.
    m.getListKeys->addTransition(this, &QelNode::errorDetected, m.getOrderList);
    m.getOrderList->addTransition(this, &QelNode::sigOrderListReceived, m.initialState);
    m.getNodeConnectionData->addTransition(this, &QelNode::sigNodeDumpReceived, m.initialState);

    // Every step that waits for an answer gives up on an error, so that no answer can
    // leave the flow where no later request reaches it.
    for (QState *step : {m.nodeDetection, m.nodeConnection, m.getWallets, m.getNetworks, m.getDataWallet, m.getFee,
                         m.getFeeIsolated, m.getNetId, m.checkTransactionCertificate, m.createTransactionCertificate,
                         m.condTxCreate, m.getOrderList, m.getNodeConnectionData})
        step->addTransition(this, &QelNode::errorDetected, m.initialState);
}

void QelNode::addEntryActions()
{
    NodeConnectStateMachine &m = *m_machine;
    QelNodeWeb3 *web3 = m_web3;
    const auto onEntry = [this](QState *a_state, std::function<void()> a_action) {
        connect(a_state, &QState::entered, this, std::move(a_action));
    };

    for (QState *state : {m.initialState, m.nodeDetection, m.nodeNotDetected, m.nodeConnection, m.nodeNotConnected,
                          m.mempoolTxHashEmpty, m.ledgerTxHashEmpty})
        onEntry(state, [this, state]() { logEntered(state); });

    // Each arrival at initialState ends the running command, through the busy command states'
    // transition to commandIdle.
    onEntry(m.initialState, [this]() { emit waitingCommand(); });
    onEntry(m.nodeDetection, [web3]() { web3->nodeDetectedRequest(); });
    onEntry(m.nodeNotDetected, [this]() {
        // Retries after the delay only if the machine is still in nodeNotDetected from this same
        // entry.
        afterInState(m_machine->nodeNotDetected, m_delays.nodeDetectionRetry, [this]() { emit repeatNodeDetection(); });
    });
    onEntry(m.nodeConnection, [web3]() { web3->nodeConnectionRequest(); });
    onEntry(m.nodeNotConnected, [this]() {
        afterInState(m_machine->nodeNotConnected, m_delays.nodeConnectionRetry,
                     [this]() { emit repeatNodeConnection(); });
    });
    onEntry(m.getWallets, [web3]() { web3->walletsRequest(); });
    onEntry(m.getNetworks, [web3]() { web3->networksRequest(); });
    onEntry(m.getDataWallet, [this]() { walletDataRequest(); });
    // Both fee states send the same request. Which one is active decides where sigFeeReceived
    // leads and whether onFeeData() passes the data on.
    for (QState *state : {m.getFee, m.getFeeIsolated})
        onEntry(state, [this]() { m_web3->getFeeRequest(m_networkName); });
    onEntry(m.getNetId, [this]() { m_web3->getNetIdRequest(m_networkName); });
    onEntry(m.checkTransactionCertificate, [web3]() { web3->getCertificates(); });
    onEntry(m.createTransactionCertificate, [web3]() {
        web3->createCertificate(QStringLiteral("sig_dil"), certificateName(QStringLiteral("private")));
    });
    onEntry(m.condTxCreate, [this]() {
        m_web3->condTxCreateRequest(m_walletName, m_networkName, m_certificateName, m_tokenName, m_value, m_unit,
                                    m_fee);
    });
    onEntry(m.mempoolTxHashRequest, [this]() {
        // The first mempool query waits m_delays.mempoolRequest after the transaction is created.
        // Every return from mempoolTxHashEmpty waits again before the next query.
        afterInState(m_machine->mempoolTxHashRequest, m_delays.mempoolRequest,
                     [this]() { m_web3->getMempoolTxHashRequest(m_txCondHash, m_networkName); });
    });
    onEntry(m.mempoolTxHashEmpty, [this]() {
        afterInState(m_machine->mempoolTxHashEmpty, m_delays.mempoolRetry, [this]() { emit repeatReadMempool(); });
    });
    onEntry(m.ledgerTxHashRequest, [this]() { m_web3->getLedgerTxHashRequest(m_txCondHash, m_networkName); });
    onEntry(m.ledgerTxHashEmpty, [this]() {
        afterInState(m_machine->ledgerTxHashEmpty, m_delays.ledgerRetry, [this]() { emit repeatReadLedger(); });
    });
    onEntry(m.getListKeys, [this]() { m_web3->getListKeysRequest(m_networkName); });
    onEntry(m.getOrderList,
            [this]() { m_web3->getOrdersListRequest(m_networkName, m_tokenName, m_minPrice, m_maxPrice, m_unit); });
    onEntry(m.getNodeConnectionData, [this]() { m_web3->nodeDumpRequest(m_networkName); });
    onEntry(m.waitingForCorrectId, []() { qDebug().noquote() << "Entered \"waitingForCorrectId\" state"; });
    onEntry(m.waitingAndReconnecting, [this]() {
        qDebug().noquote() << "Entered \"waitingAndReconnecting\" state";
        afterInState(m_machine->waitingAndReconnecting, m_delays.waitingRetry, [this]() {
            qDebug().noquote() << "repeat waiting for correct id";
            // Emitted on the machine, whose sigRestartWaiting is connected to web3's connection
            // request.
            emit m_machine->sigRestartWaiting();
        });
    });
}

void QelNode::logEntered(const QState *a_state) const
{
    qDebug().noquote() << LOG_PREFIX << "&" + a_state->objectName() + ", &QState::entered";
}

void QelNode::afterInState(QState *a_state, int a_ms, std::function<void()> a_action)
{
    // Counts how many times each state has been armed. A timer acts only if its state is still
    // active and has not been left and re-entered since. Example: entered with count 3, then left
    // and re-entered (count 4) before the delay ends; the first timer sees 4 and does nothing, and
    // only the second one acts.
    const quint64 entry = ++m_entries[a_state];
    QTimer::singleShot(a_ms, this, [this, a_state, entry, action = std::move(a_action)]() {
        if (a_state->active() && m_entries.value(a_state) == entry)
            action();
    });
}

bool QelNode::acceptRequest(const char *a_slot) const
{
    // Requests are taken only in initialState; anything else is logged and dropped, not queued.
    if (m_machine->initialState->active())
        return true;
    qDebug().noquote() << LOG_PREFIX << a_slot << ": another request is in progress, ignored";
    return false;
}

void QelNode::onClientError(int a_code, const QString &a_message)
{
    // Sent for every error, before the filter below, so the waiting step leaves even when sigError
    // is held back.
    emit errorDetected();
    // Transport failures of Connect and of the status request are handled by the machine.
    if (a_code == 100000 + 110 || a_message == QLatin1String("Wrong reply connect") ||
        a_message == QLatin1String("Wrong reply status"))
        return;
    emit sigError(a_code, a_message);
}

// In the transaction flow the fee arrives through sigFee instead. The data is passed on only to a
// fee-only request.
void QelNode::onFeeData(const QJsonObject &a_data)
{
    // A fee missing from the data comes as the client's error, after this.
    if (m_machine->getFeeIsolated->active())
        emit sigFeeReceivedData(a_data);
}

void QelNode::onNodeDump(const QList<QMap<QString, QString>> &a_list)
{
    // A missing node or an unusable port becomes an error, which returns getNodeConnectionData to
    // initialState.
    if (!m_nodeInfo.serverDataFromList(a_list)) {
        onClientError(ErrorNodeNotFound,
                      QStringLiteral("Node \"%1\" not found in the node dump").arg(m_nodeInfo.nodeAddress));
        return;
    }
    emit sigNodeDumpReceived();
    // Sends the stored flow parameters along with the node's address and port. The hash is the one
    // from the last conditional transaction created here, if any.
    emit sigConnectByOrder(m_networkName, m_txCondHash, m_tokenName, m_srvUid, m_nodeInfo.ipAddress, m_nodeInfo.port);
}

void QelNode::startCheckingNodeRequest()
{
    qDebug().noquote() << LOG_PREFIX << "void QelNode::startCheckingNodeRequest()";
    const NodeConnectStateMachine &m = *m_machine;
    // Lets a restarted interface catch up with the flow. When idle it starts detection; while
    // connecting it repeats the connection; while the ledger is polled it re-announces the mempool
    // hit. Other states get nothing.
    if (m.initialState->active()) {
        qDebug().noquote() << LOG_PREFIX << " uiStartNodeDetection()";
        emit uiStartNodeDetection();
    } else if (m.nodeConnection->active()) {
        qDebug().noquote() << LOG_PREFIX << " emit sigRepeatNodeDetecting after GUI restart";
        emit sigNodeDetected();
        emit sigRepeatNodeConnecting();
    } else if (m.ledgerTxHashRequest->active() || m.ledgerTxHashEmpty->active()) {
        emit sigMempoolContainHash();
    }
}

void QelNode::slotWalletsRequest()
{
    if (acceptRequest("slotWalletsRequest"))
        emit sigWalletsRequest();
}

void QelNode::slotCondTxCreateRequest(QString a_walletName, QString a_networkName, QString a_tokenName, QString a_value,
                                      QString a_unit, QString a_keyPath)
{
    if (!acceptRequest("slotCondTxCreateRequest"))
        return;
    // Stored before the signal, because the entry actions of the transaction flow read these
    // members. m_certificateName takes the key path.
    m_walletName = a_walletName;
    m_networkName = a_networkName;
    m_tokenName = a_tokenName;
    m_value = a_value;
    m_unit = a_unit;
    m_certificateName = a_keyPath;
    emit sigCondTxCreateRequest();
}

void QelNode::slotGetOrdersList(QString a_networkName, QString a_tokenName, QString a_minPrice, QString a_maxPrice,
                                QString a_unit)
{
    if (!acceptRequest("slotGetOrdersList"))
        return;
    m_networkName = a_networkName;
    m_tokenName = a_tokenName;
    m_minPrice = a_minPrice;
    m_maxPrice = a_maxPrice;
    m_unit = a_unit;
    emit sigGetOrderListRequest();
}

void QelNode::slotNodeIpReqest(QString a_srvUid, QString a_nodeAddress, QString a_orderHash, QString a_network)
{
    Q_UNUSED(a_orderHash)
    if (!acceptRequest("slotNodeIpReqest"))
        return;
    m_srvUid = a_srvUid;
    m_nodeInfo.nodeAddress = a_nodeAddress;
    // An empty network keeps the previous one.
    if (!a_network.isEmpty())
        m_networkName = a_network;
    emit sigNodeIpRequest();
}

void QelNode::slotGetNodeIpForOrderListReqest(QString a_srvUid, QJsonArray a_orderList)
{
    // Bypasses the machine; the service uid of a running flow stays as it is.
    if (m_machine->initialState->active())
        m_srvUid = a_srvUid;
    emit sigGetNodeIpRequest(a_orderList);
}

void QelNode::slotFeeRequest(QString a_networkName)
{
    if (!acceptRequest("slotFeeRequest"))
        return;
    m_networkName = a_networkName;
    emit sigFeeRequest();
}

// Not checked against the running flow. The answer's sigNetIdReceived moves getNetId on only if
// that state is active.
void QelNode::slotGetNetIdReqest(QString a_networkName) { m_web3->getNetIdRequest(a_networkName); }

void QelNode::walletDataRequest()
{
    qDebug().noquote() << LOG_PREFIX << "walletDataRequest" << m_walletsList;
    // Asks for the first wallet still in the list; parseDataWallet() removes it when its data
    // comes and calls back here. With wallets A and B: request A, store A, request B, store B; the
    // list is then empty and the collected object is emitted.
    if (!m_walletsList.isEmpty()) {
        m_web3->walletDataRequest(m_walletsList.first());
        return;
    }
    // A list that is empty from the start emits an empty object. walletListIsEmpty() returns
    // getDataWallet to initialState.
    emit sigWalletsDataReady(m_walletsData);
    emit walletListIsEmpty();
}

void QelNode::parseDataWallet(QJsonArray a_walletData)
{
    qDebug().noquote() << LOG_PREFIX << "walletDataReply" << a_walletData;
    // Replies that arrive outside getDataWallet, or after the list has run out, are ignored.
    if (!m_machine->getDataWallet->active() || m_walletsList.isEmpty())
        return;
    m_walletsData.insert(m_walletsList.takeFirst(), a_walletData);
    walletDataRequest();
}
